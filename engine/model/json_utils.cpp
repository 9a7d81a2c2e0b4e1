#include "engine/model/json_utils.h"

#include <json/reader.h>

#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "util/text/string_utils.h"

namespace JSONUtils {
namespace {

constexpr int kDecimals = 3;

bool has(MapOptions options, MapOptions option) {
    return (static_cast<unsigned>(options) & static_cast<unsigned>(option)) != 0;
}

std::string textOfScalar(const Json::Value& value) {
    switch (value.type()) {
    case Json::intValue:
        return std::to_string(value.asInt64());
    case Json::uintValue:
        return std::to_string(value.asUInt64());
    case Json::realValue: {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << std::fixed << std::setprecision(kDecimals) << value.asDouble();
        return text.str();
    }
    default:
        return value.asString();
    }
}

std::string textOf(const Json::Value& value, bool allowComposite) {
    std::string text;
    jsonGetValue(value, text, {}, allowComposite);
    return text;
}

void appendItems(const Json::Value& composite, std::string& out) {
    for (auto item = composite.begin(); item != composite.end(); ++item) {
        std::string text = textOf(*item, true);
        if (composite.isObject()) {
            text = text.empty() ? item.name() : item.name() + "=" + text;
        } else if (text.empty()) {
            continue;
        }
        out += out.empty() ? text : "{|}" + text;
    }
}

}  // namespace

bool parse(std::string_view text, Json::Value& document) {
    Json::CharReaderBuilder builder;
    builder["allowTrailingCommas"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &document, nullptr);
    } catch (const Json::Exception&) {
        return false;  // nested too deeply
    }
}

const Json::Value& getJsonValueFromPath(const Json::Value& root, const std::string& path) {
    const Json::Value* value = &root;
    for (const std::string& name : StringUtils::SplitStrings(path, ".")) {
        if (!value->isObject()) break;
        if (!name.empty()) value = &(*value)[name];
    }
    return *value;
}

bool jsonGetValue(const Json::Value& value, std::string& out, const std::string& path, bool allowComposite) {
    const Json::Value& found = getJsonValueFromPath(value, path);
    if (found.isArray() || found.isObject()) {
        if (allowComposite) appendItems(found, out);
        return false;
    }
    out = textOfScalar(found);
    return true;
}

bool jsonGetMap(const Json::Value& root, std::map<std::string, std::string>& out, const std::string& path,
                MapOptions options) {
    const Json::Value& object = getJsonValueFromPath(root, path);
    if (!object.isObject()) return false;

    std::string prefix;
    if (has(options, MapOptions::PrefixWithPath)) prefix = path == "." ? path : path + ".";

    bool found = false;
    for (auto member = object.begin(); member != object.end(); ++member) {
        std::string text;
        if (!jsonGetValue(*member, text, {}, has(options, MapOptions::AllowComposite))) continue;
        out[prefix + member.name()] = text;
        found = true;
    }
    return found;
}

bool jsonGetArray(const Json::Value& root, std::vector<std::string>& out, const std::string& path,
                  bool allowComposite) {
    const size_t before = out.size();
    for (const Json::Value& element : getArrayFromPath(root, path)) {
        if (std::string text = textOf(element, allowComposite); !text.empty()) out.push_back(std::move(text));
    }
    return out.size() > before;
}

const Json::Value& getArrayFromPath(const Json::Value& root, const std::string& path) {
    static const Json::Value kEmpty(Json::arrayValue);
    const Json::Value& found = getJsonValueFromPath(root, path);
    return found.isArray() ? found : kEmpty;
}

std::map<std::string, std::string> scalarsOf(const Json::Value& root, const std::string& path,
                                             MapOptions options) {
    std::map<std::string, std::string> scalars;
    jsonGetMap(root, scalars, path, options);
    return scalars;
}

}  // namespace JSONUtils
