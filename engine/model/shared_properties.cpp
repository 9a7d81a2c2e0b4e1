#include "engine/model/shared_properties.h"

namespace NB {

NBProperty SharedProperties::snapshot() const {
    const std::lock_guard lock(mutex_);
    return bag_;
}

std::string SharedProperties::getProperty(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return bag_.getProperty(key);
}

std::string SharedProperties::getExpandedProperty(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return bag_.getExpandedProperty(key);
}

void SharedProperties::setProperty(const std::string& key, const std::string& value) {
    const std::lock_guard lock(mutex_);
    bag_.setProperty(key, value);
}

void SharedProperties::mergeProperties(const NBProperty::Map& properties) {
    const std::lock_guard lock(mutex_);
    bag_.mergeProperties(properties);
}

}  // namespace NB
