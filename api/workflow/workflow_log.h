#pragma once

#include "util/log/host_log.h"

inline constexpr NB::HostLog kWorkflowLog("WorkFlowManager");
