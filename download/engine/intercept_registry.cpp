#include "download/engine/intercept_registry.h"

namespace dav {

void InterceptRegistry::addDLEIntercept(InterceptType type, IDleIntercept& handler) {
    const std::lock_guard lock(handlersMutex_);
    handlers_[type].push_back(&handler);
}

bool InterceptRegistry::notifyIntercepts(InterceptType type, const IDleIntercept::Payload& payload) {
    using Result = IDleIntercept::Result;
    const std::shared_lock registered(handlersMutex_);
    const auto handlers = handlers_.find(type);
    if (handlers == handlers_.end()) return true;

    std::unique_lock oneAtATime(deliveryMutex_, std::defer_lock);
    if (type != InterceptType::INTERCEPT_SEGMENT_CHECK) oneAtATime.lock();

    Result result = Result::Accepted;
    for (IDleIntercept* handler : handlers->second) {
        result = handler->execute(type, payload);
        if (result == Result::Rejected) break;
    }
    return result == Result::Accepted;
}

}  // namespace dav
