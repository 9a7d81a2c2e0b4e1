#include "util/sync/event.h"

#include <new>
#include <utility>

#include "util/log/log_hook.h"

namespace IXELUtils {
namespace {

constexpr LogHook kLog("IXELEvents");

}  // namespace

void IXELEventsIntl::SetEvntIntl() {
    const std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_one();
}

void IXELEventsIntl::ResetEvntIntl() {
    const std::lock_guard lock(mutex_);
    signalled_ = false;
}

WaitResult IXELEventsIntl::WaitforEvntIntl(long long milliseconds) {
    std::unique_lock lock(mutex_);
    if (!signalled_ && milliseconds < kWaitForever) return WaitResult::Failed;

    const auto isSignalled = [this] { return signalled_; };
    if (milliseconds == kWaitForever) {
        changed_.wait(lock, isSignalled);
    } else {
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled);
    }
    return std::exchange(signalled_, false) ? WaitResult::Signalled : WaitResult::TimedOut;
}

IXEL_Event_t EventUtils::CreateEvnt() {
    IXEL_Event_t event(new (std::nothrow) IXELEventsIntl);
    if (!event) kLog.warn("Failed in CreateEvnt");
    return event;
}

void EventUtils::SetEvnt(const IXEL_Event_t& event) {
    if (event) return event->SetEvntIntl();
    kLog.error("NULL IXEL_Event_t object passed in SetEvnt ");
}

WaitResult EventUtils::WaitforEvent(const IXEL_Event_t& event, long long milliseconds) {
    if (event) return event->WaitforEvntIntl(milliseconds);
    kLog.error("NULL IXEL_Event_t object passed in WaitforEvent ");
    return WaitResult::Failed;
}

int EventUtils::DestroyEvent(IXEL_Event_t event) {
    if (event) return 0;
    kLog.error("NULL IXEL_Event_t object passed in DestroyEvent ");
    return -1;
}

}  // namespace IXELUtils
