#pragma once

#include <initializer_list>

#include "nbtav/property.h"

namespace NB {

// `properties` less those keys in any letter case, which is how a product's bag will read them.
inline NBProperty::Map withoutKeys(NBProperty::Map properties, std::initializer_list<const char*> keys) {
    NBProperty bag(std::move(properties));
    bag.setIgnoreCase(true);
    for (const char* key : keys) {
        bag.removeProperty(key);
    }
    return bag.getAllProperties();
}

}  // namespace NB
