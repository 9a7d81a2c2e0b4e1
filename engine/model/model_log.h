#pragma once

#include "util/log/host_log.h"

namespace NB {

inline constexpr HostLog kModelLog("ProductInfo");

}  // namespace NB
