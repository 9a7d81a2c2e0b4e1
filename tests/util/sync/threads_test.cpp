#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/processes.h"
#include "util/sync/critical_section.h"
#include "util/sync/event.h"
#include "util/sync/native_thread.h"

namespace IXELUtils {
namespace {

using namespace EventUtils;

TEST(Threads, ANamedSectionExcludesOthersButNotItsHolder) {
    struct Counter {
        NativeCriticalSection section{"counter"};
        int value = 0;
    } counter;
    const auto count = [](void* argument) {
        auto& shared = *static_cast<Counter*>(argument);
        for (int round = 0; round < 10'000; ++round) {
            const AutoAcquireCriticalSection outer(shared.section);
            { const AutoAcquireCriticalSection inner(shared.section); }
            ++shared.value;
        }
    };

    NativeThread thread;
    EXPECT_FALSE(thread.createNativeThread(nullptr, nullptr));
    ASSERT_TRUE(thread.createNativeThread(count, &counter));
    count(&counter);
    int result = -1;
    EXPECT_TRUE(thread.waitForFinish(&result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(thread.waitForFinish());
    EXPECT_EQ(counter.value, 20'000);
}

TEST(Threads, AnEventReleasesOneWaitHoweverOftenItWasSet) {
    IXEL_Event_t event = CreateEvnt();
    SetEvnt(event);
    SetEvnt(event);
    EXPECT_EQ(WaitforEvent(event, 0), WaitResult::Signalled);
    EXPECT_EQ(WaitforEvent(event, 0), WaitResult::TimedOut);
    EXPECT_EQ(WaitforEvent(event, -2), WaitResult::Failed);

    NativeThread setter;
    ASSERT_TRUE(setter.createNativeThread([](void* handle) { SetEvnt(*static_cast<IXEL_Event_t*>(handle)); },
                                          &event));
    EXPECT_EQ(WaitforEvent(event, kWaitForever), WaitResult::Signalled);
    EXPECT_TRUE(setter.waitForFinish());

    EXPECT_EQ(DestroyEvent(std::move(event)), 0);
    EXPECT_EQ(WaitforEvent(nullptr, 0), WaitResult::Failed);
}

// The state of a thread of this process as the kernel reports it: 'S' while it sleeps in a wait.
char stateOf(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end + 2 < line.size() ? line[end + 2] : '?';
}

TEST(Threads, AWaitWithAnyLongTimeoutLastsUntilTheEvent) {
    for (const long long timeout : {LLONG_MAX, 9'300'000'000'000LL, 1'000'000'000'000LL}) {
        IXEL_Event_t event = CreateEvnt();
        std::atomic<pid_t> waiterId = 0;
        std::atomic<bool> done = false;
        WaitResult result = WaitResult::Failed;
        std::thread waiter([&] {
            waiterId = gettid();
            result = WaitforEvent(event, timeout);
            done = true;
        });
        ASSERT_TRUE(test::eventually([&] { return done || (waiterId != 0 && stateOf(waiterId) == 'S'); }));
        SetEvnt(event);
        waiter.join();
        EXPECT_EQ(result, WaitResult::Signalled) << timeout;
    }
}

}  // namespace
}  // namespace IXELUtils
