#include "platform/property_list.h"

#include <plist/plist.h>

#include <cstdlib>

#include "platform/handles.h"
#include "platform/io.h"
#include "platform/property_list_limits.h"

namespace platform {

PropertyList::PropertyList() : node_(plist_new_dict(), plist_free) {}

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    if (!isSafePropertyList(bytes)) return std::nullopt;
    const auto read = isBinaryPropertyList(bytes) ? plist_from_bin : plist_from_xml;
    plist_t root = nullptr;
    read(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    return PropertyList(std::shared_ptr<void>(root, plist_free));
}

std::optional<PropertyList> PropertyList::read(const std::string& path) {
    const auto bytes = readRegularFile(path, kLargestPropertyList + 1);
    return bytes ? parse(*bytes) : std::nullopt;
}

bool PropertyList::isDictionary() const {
    return plist_get_node_type(node_.get()) == PLIST_DICT;
}

std::optional<std::string> PropertyList::asString() const {
    if (plist_get_node_type(node_.get()) != PLIST_STRING) return std::nullopt;
    return plist_get_string_ptr(node_.get(), nullptr);
}

std::vector<PropertyList> PropertyList::arrayAt(const std::string& key) const {
    const auto array = valueAt(key);
    if (!array || plist_get_node_type(array->node_.get()) != PLIST_ARRAY) return {};

    std::vector<PropertyList> items;
    for (uint32_t index = 0; index < plist_array_get_size(array->node_.get()); ++index) {
        items.push_back(part(plist_array_get_item(array->node_.get(), index)));
    }
    return items;
}

std::optional<std::string> PropertyList::stringAt(const std::string& key) const {
    const auto value = valueAt(key);
    return value ? value->asString() : std::nullopt;
}

std::map<std::string, std::string> PropertyList::strings() const {
    if (!isDictionary()) return {};
    plist_dict_iter position = nullptr;
    plist_dict_new_iter(node_.get(), &position);
    const Handle<void, free> ownedPosition(position);

    std::map<std::string, std::string> strings;
    while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node_.get(), position, &key, &value);
        const Handle<char, free> ownedKey(key);
        if (!key || !value) return strings;
        if (auto text = part(value).asString()) strings.emplace(key, std::move(*text));
    }
}

bool PropertyList::setString(const std::string& key, const std::string& value) {
    if (!isDictionary()) return false;
    plist_dict_set_item(node_.get(), key.c_str(), plist_new_string(value.c_str()));
    return true;
}

std::optional<std::string> PropertyList::toXml() const {
    char* xml = nullptr;
    uint32_t size = 0;
    plist_to_xml(node_.get(), &xml, &size);
    const Handle<char, free> owned(xml);
    if (!xml) return std::nullopt;
    return std::string(xml, size);
}

std::optional<PropertyList> PropertyList::valueAt(const std::string& key) const {
    const plist_t value = isDictionary() ? plist_dict_get_item(node_.get(), key.c_str()) : nullptr;
    if (!value) return std::nullopt;
    return part(value);
}

}  // namespace platform
