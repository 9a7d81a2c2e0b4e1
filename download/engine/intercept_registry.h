#pragma once

#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "download/engine/dle_intercept.h"

namespace dav {

using InterceptType = IDleIntercept::InterceptType;

// The handlers of one download. Segment checks run side by side, so that hashing scales with the download
// threads; all other notifications are delivered one at a time.
class InterceptRegistry {
public:
    void addDLEIntercept(InterceptType type, IDleIntercept& handler);

    // Whether the last handler that was called accepted, or there was none.
    bool notifyIntercepts(InterceptType type, const IDleIntercept::Payload& payload = {});

private:
    std::mutex deliveryMutex_;
    std::shared_mutex handlersMutex_;
    std::map<InterceptType, std::vector<IDleIntercept*>> handlers_;
};

}  // namespace dav
