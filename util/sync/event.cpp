#include "util/sync/event.h"

#include <chrono>
#include <new>
#include <optional>
#include <utility>

#include "util/log/log_hook.h"

namespace IXELUtils {
namespace {

constexpr LogHook kLog("IXELEvents");

using Clock = std::chrono::steady_clock;

// Nothing for a wait without limit, and for one that ends beyond what the clock can count, such as the
// largest number taken for "forever".
std::optional<Clock::time_point> deadlineAfter(long long milliseconds) {
    const auto now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (milliseconds == kWaitForever || milliseconds >= room.count()) return std::nullopt;
    return now + std::chrono::milliseconds(milliseconds);
}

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
    if (const auto deadline = deadlineAfter(milliseconds)) {
        changed_.wait_until(lock, *deadline, isSignalled);
    } else {
        changed_.wait(lock, isSignalled);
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
