#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One value of a property list, usually its top dictionary. Copies and the values taken from it share the
// document and keep it alive. Asking a value for something of another type gives nothing.
class PropertyList {
public:
    // An empty dictionary.
    PropertyList();

    // The XML or the binary format. A list of absurd size or depth is refused.
    static std::optional<PropertyList> parse(std::string_view bytes);
    static std::optional<PropertyList> read(const std::string& path);

    bool isDictionary() const;
    std::optional<std::string> asString() const;

    // The items of the array under a key.
    std::vector<PropertyList> arrayAt(const std::string& key) const;
    std::optional<std::string> stringAt(const std::string& key) const;

    // Every entry whose value is a string.
    std::map<std::string, std::string> strings() const;

    // Invalidates the values taken from under that key. False unless this is a dictionary.
    bool setString(const std::string& key, const std::string& value);

    std::optional<std::string> toXml() const;

private:
    explicit PropertyList(std::shared_ptr<void> node) : node_(std::move(node)) {}

    PropertyList part(void* node) const { return PropertyList(std::shared_ptr<void>(node_, node)); }
    std::optional<PropertyList> valueAt(const std::string& key) const;

    std::shared_ptr<void> node_;  // libplist's nodes are untyped
};

}  // namespace platform
