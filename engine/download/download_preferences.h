#pragma once

#include "download/engine/dle_types.h"
#include "nbtav/property.h"

namespace NB {

// The proxy credentials and identifying headers of every request that is made for a product.
DLEPrefStruct downloadPreferencesFrom(const NBProperty& properties);

}  // namespace NB
