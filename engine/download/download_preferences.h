#pragma once

#include "download/engine/dle_types.h"
#include "nbtav/property.h"

namespace NB {

// The proxy credentials and identifying headers of every request that is made for a product.
DLEPrefStruct downloadPreferencesFrom(const NBProperty& properties);

// `timings` with the time limits that the host has set in place of theirs.
DLETimings downloadTimings(DLETimings timings = {});

}  // namespace NB
