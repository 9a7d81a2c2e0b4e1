#pragma once

#include <mutex>
#include <string>

#include "nbtav/property.h"

namespace NB {

// A case-insensitive bag that threads can share: the host's retry writes to it while tasks read it.
class SharedProperties {
public:
    SharedProperties() { bag_.setIgnoreCase(true); }

    // Calls `action` with the bag, which no other thread can use meanwhile. The result is a copy.
    template <class Action>
    auto with(Action action) {
        const std::lock_guard lock(mutex_);
        return action(bag_);
    }

    NBProperty snapshot() const;

    std::string getProperty(const std::string& key) const;
    std::string getExpandedProperty(const std::string& key) const;

    void setProperty(const std::string& key, const std::string& value);
    void mergeProperties(const NBProperty::Map& properties);

private:
    mutable std::mutex mutex_;
    NBProperty bag_;
};

}  // namespace NB
