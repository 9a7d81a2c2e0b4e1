#pragma once

#include "util/log/host_log.h"

namespace NB {

inline constexpr HostLog kApplicationLog("ApplicationManager");

}  // namespace NB
