#include "nbtav/property.h"

#include <utility>

#include "util/text/string_utils.h"

namespace {

// Also what ends the expansion of a value that holds its own token.
constexpr int kMaxTokens = 32;

}  // namespace

NBProperty::NBProperty(Map properties) : properties_(std::move(properties)) {}

NBProperty::~NBProperty() = default;

NBProperty::Map::const_iterator NBProperty::find(const std::string& key) const {
    const auto found = properties_.find(key);
    if (found != properties_.end() || !ignoreCase_) return found;
    return properties_.find(StringUtils::ToLower(key));
}

bool NBProperty::getProperty(const std::string& key, std::string& value) const {
    const auto found = find(key);
    if (found == properties_.end()) return false;
    value = found->second;
    return true;
}

const std::string& NBProperty::getProperty(const std::string& key) const {
    static const std::string kAbsent;
    const auto found = find(key);
    return found == properties_.end() ? kAbsent : found->second;
}

std::string NBProperty::getExpandedProperty(const std::string& key) const {
    return expand(getProperty(key));
}

void NBProperty::setProperty(const std::string& key, const std::string& value) {
    properties_.insert_or_assign(ignoreCase_ ? StringUtils::ToLower(key) : key, value);
}

void NBProperty::mergeProperties(const NBProperty& other) {
    mergeProperties(other.properties_);
}

void NBProperty::mergeProperties(const Map& properties) {
    for (const auto& [key, value] : properties) {
        setProperty(key, value);
    }
}

NBProperty::Map NBProperty::getAllProperties() const {
    return properties_;
}

NBProperty::Map* NBProperty::getPropertyMap() {
    return &properties_;
}

bool NBProperty::expand(std::string& text) const {
    bool allKnown = true;
    size_t from = 0;
    std::string value;
    for (int pass = 0; pass < kMaxTokens; ++pass) {
        const size_t open = text.find('[', from);
        const size_t close = text.find(']', open);
        if (close == std::string::npos) break;

        if (!getProperty(text.substr(open + 1, close - open - 1), value)) {
            allKnown = false;
            from = open + 1;
            continue;
        }
        if (value == kErrorValue) return false;
        text.replace(open, close - open + 1, value);
        from = 0;
    }
    return allKnown;
}

std::string NBProperty::expand(const std::string& text) const {
    std::string expanded = text;
    expand(expanded);
    return expanded;
}

void NBProperty::expand() {
    expand(properties_);
}

void NBProperty::expand(Map& values) const {
    for (auto& [key, value] : values) {
        expand(value);
    }
}

std::string NBProperty::getInstallLanguage() const {
    std::string language = "en_US";
    getProperty("InstallLang", language);
    return language;
}

void NBProperty::setIgnoreCase(bool ignoreCase) {
    if (std::exchange(ignoreCase_, ignoreCase) == ignoreCase) return;
    if (ignoreCase) mergeProperties(std::exchange(properties_, {}));
}

bool NBProperty::removeProperty(const std::string& key) {
    // `key` may be a string of the very entry that goes.
    const std::string lowerCase = StringUtils::ToLower(key);
    size_t erased = properties_.erase(key);
    if (ignoreCase_) erased += properties_.erase(lowerCase);
    return erased != 0;
}
