#include <gtest/gtest.h>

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
    setter.waitForFinish();

    EXPECT_EQ(DestroyEvent(std::move(event)), 0);
    EXPECT_EQ(WaitforEvent(nullptr, 0), WaitResult::Failed);
}

}  // namespace
}  // namespace IXELUtils
