#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace IXELUtils {

enum class WaitResult : int { Signalled = 0, TimedOut = 1, Failed = 2 };

inline constexpr long long kWaitForever = -1;

// An auto-reset event: setting it releases one wait, now or later. It starts out not signalled.
class IXELEventsIntl {
public:
    void SetEvntIntl();
    void ResetEvntIntl();
    WaitResult WaitforEvntIntl(long long milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

using IXEL_Event_t = std::unique_ptr<IXELEventsIntl>;

// The same through handles. A null handle is logged and fails.
namespace EventUtils {

IXEL_Event_t CreateEvnt();
void SetEvnt(const IXEL_Event_t& event);
WaitResult WaitforEvent(const IXEL_Event_t& event, long long milliseconds);

// 0, or -1 for a null handle.
int DestroyEvent(IXEL_Event_t event);

}  // namespace EventUtils

}  // namespace IXELUtils
