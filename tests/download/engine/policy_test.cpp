// The rules that need no server: preferences, retries, cookies and the thread count.

#include <gmock/gmock.h>

#include "download/engine/cookie_storage.h"
#include "download/engine/download_error.h"
#include "download/engine/engine_preferences.h"
#include "download/engine/thread_count_controller.h"

namespace dav {
namespace {

using namespace testing;
using enum DownloadErrorType;
using enum ErrorAction;

TEST(EnginePreferencesTest, UrlsAreTakenApartAndPutTogether) {
    const struct {
        const char* given;
        const char* requested;
        const char* fileName;
    } cases[] = {
        {"https://h:8443/a/b/f.zip", "https://h:8443/a/b/f.zip", "f.zip"},
        {"HTTPS://h:443/a b/c%20d", "https://h/a%20b/c%20d", "c%20d"},
        {"https://h:80/f?x=100%&y=%2B%23", "https://h:80/f?x=100%25&y=%2B%23", "f?x=100%&y=%2B%23"},
        {"h:/f\r\n", "http://h/f%0D%0A", "f\r\n"},
        {"http://[::1]/f", "http://[::1]/f", "f"},
        {"http://[::1]:81/f", "http://[::1]:81/f", "f"},
        {"http://h/folder/", "http://h/folder/", ""},
        {"http://h", "http://h/", ""},
    };
    for (const auto& [given, requested, fileName] : cases) {
        DLEInputStruct input;
        input.serverURL = given;
        EnginePreferences preferences;
        EXPECT_EQ(preferences.fill(input), *fileName != '\0') << given;
        EXPECT_EQ(preferences.buildUrl(), requested);
        EXPECT_EQ(preferences.fileName, fileName);
    }
}

TEST(EnginePreferencesTest, LaterPreferencesAreClampedAndMerged) {
    EnginePreferences preferences;
    const DLEPrefStruct& stored = preferences.requested;
    DLEPrefStruct given;
    given.segmentSize = 0;
    given.threadCount = 16;
    given.proxyPassword = "secret";
    given.extraHeaders = {{"A", "1"}, {"B", "1"}};
    preferences.copyPreferences(given);
    EXPECT_EQ(stored.segmentSize, 0x10000u);
    EXPECT_EQ(stored.threadCount, 12u);

    given.segmentSize = 0x400001;
    given.threadCount = 15;
    given.proxyPassword = "";
    given.extraHeaders = {{"B", "2"}};
    preferences.copyPreferences(given);
    EXPECT_EQ(stored.segmentSize, 0x400000u);
    EXPECT_EQ(stored.threadCount, 15u);
    EXPECT_EQ(stored.proxyPassword, "secret");
    EXPECT_THAT(stored.extraHeaders, ElementsAre(Pair("A", "1"), Pair("B", "2")));

    given.replaceHeaders = true;
    preferences.copyPreferences(given);
    EXPECT_THAT(stored.extraHeaders, ElementsAre(Pair("B", "2")));
}

// How often `info` is retried, and the action that ends the retries.
std::pair<int, ErrorAction> exhaust(DownloadErrorState& state, const DownloadErrorInfo& info) {
    for (int retries = 0;; ++retries) {
        const ErrorAction action = state.handleError(info).action;
        if (action != ACTION_RETRY && action != ACTION_WAIT_AND_RETRY) return {retries, action};
    }
}

TEST(RetryPolicyTest, RetriesHaveLimitsThatStartOver) {
    DownloadErrorState state;
    const DownloadErrorInfo third{.errorType = ERROR_SEGMENT_VALIDATION_FAILURE, .segmentNumber = 3};
    const DownloadErrorInfo fourth{.errorType = ERROR_SEGMENT_VALIDATION_FAILURE, .segmentNumber = 4};
    for (const DownloadErrorInfo& info : {{ERROR_HTTP_CONNECTION_ERR}, {http_backoff_error}, third}) {
        state.handleError(info);
    }
    state.resetIntermittentErrorCounters();

    EXPECT_THAT(exhaust(state, {ERROR_HTTP_CONNECTION_ERR}), Pair(12, ACTION_PAUSE));
    EXPECT_THAT(exhaust(state, {ERROR_HTTP_CONNECTION_ERR}), Pair(12, ACTION_PAUSE));
    EXPECT_THAT(exhaust(state, {http_backoff_error}), Pair(1, ACTION_PAUSE));
    EXPECT_THAT(exhaust(state, fourth), Pair(10, ACTION_FATAL));
    EXPECT_THAT(exhaust(state, third), Pair(9, ACTION_FATAL));
    EXPECT_THAT(exhaust(state, {static_cast<DownloadErrorType>(25)}), Pair(0, ACTION_FATAL));
}

TEST(RetryPolicyTest, ABackOffGrowsAndYieldsToALongerRetryAfter) {
    DownloadErrorState state;
    const auto wait = [&](uint32_t retryAfter) {
        return state.handleError({.errorType = http_backoff_error, .retryAfterSeconds = retryAfter})
            .retryWaitSeconds;
    };
    EXPECT_THAT(wait(5), AllOf(Ge(10u), Le(14u)));
    EXPECT_THAT(wait(0), AllOf(Ge(30u), Le(39u)));
    state.resetErrorCounters();
    EXPECT_EQ(wait(45), 45u);
}

TEST(CookieStorageTest, CookiesGoOnlyWhereTheyBelong) {
    CookieStorage storage;
    for (const char* header :
         {"here=old", "here=1", "wide=2; Domain=.shop.test; path=/", "safe=3; Secure; Path=/", "gone=4",
          "gone=4; Max-Age=0", "stale=5; Expires=Thu, 01 Jan 2015 00:00:00 GMT",
          "foreign=6; Domain=other.test; Path=/", "top=7; Domain=test; Path=/", "malformed", ""}) {
        storage.store({true, "cdn.shop.test", "/files/a.zip"}, header);
    }
    EXPECT_EQ(storage.getCookieString({true, "cdn.shop.test", "/files/b.zip"}), "here=1;wide=2;safe=3;");
    EXPECT_EQ(storage.getCookieString({false, "cdn.shop.test", "/filesystem"}), "wide=2;");
    EXPECT_EQ(storage.getCookieString({true, "www.shop.test", "/files/a.zip"}), "wide=2;");
    EXPECT_EQ(storage.getCookieString({true, "myshop.test", "/"}), "");
    EXPECT_EQ(storage.getCookieString({true, "other.test", "/"}), "");
}

// A flood of cookies from one host leaves its newest within the bounds, and those of other hosts alone.
TEST(CookieStorageTest, AHostKeepsOnlyItsNewestCookies) {
    CookieStorage storage;
    storage.store({false, "other.test", "/"}, "kept=1");
    const struct {
        const char* host;
        size_t valueSize;
        const char* newestDropped;
        size_t kept;
    } floods[] = {
        {"many.test", 1, "c49=", 50},
        {"large.test", 200, "c60=", 39},
    };
    for (const auto& [host, valueSize, newestDropped, kept] : floods) {
        SCOPED_TRACE(host);
        for (int index = 0; index < 100; ++index) {
            storage.store({false, host, "/"},
                          "c" + std::to_string(index) + "=" + std::string(valueSize, 'v'));
        }
        const std::string sent = storage.getCookieString({false, host, "/"});
        EXPECT_LE(sent.size(), 8192u);
        EXPECT_EQ(std::ranges::count(sent, ';'), kept);
        EXPECT_THAT(sent, AllOf(StartsWith("c" + std::to_string(100 - kept) + "="), HasSubstr("c99="),
                                Not(HasSubstr(newestDropped))));
    }
    EXPECT_EQ(storage.getCookieString({false, "other.test", "/"}), "kept=1;");
}

class ThreadCountControllerTest : public Test {
protected:
    using Answer = ThreadCountController::Answer;

    std::optional<Answer> stepAfter(int seconds, uint64_t kilobytesPerSecond) {
        while (seconds-- > 0) {
            controller_.sample(++now_, total_ += kilobytesPerSecond * 1000);
        }
        return controller_.step(0);
    }

    ThreadCountController controller_;
    std::chrono::seconds now_{0};
    uint64_t total_ = 0;
};

TEST_F(ThreadCountControllerTest, ClimbsWhileItHelpsAndProbesBothWaysInTurn) {
    using enum Answer;
    const struct {
        uint64_t throughput;
        Answer answer;
        std::string_view state;
    } steps[] = {
        {1000, Excite, "EXCITE"}, {1200, Excite, "EXCITE"},       {1320, Hold, "NOP"},
        {1320, Hold, "NOP"},      {1320, Damp, "PROBE_DAMP"},     {1250, Excite, "NOP"},
        {1320, Hold, "NOP"},      {1320, Excite, "PROBE_EXCITE"}, {1320, Damp, "NOP"},
        {1000, Damp, "DAMP"},     {1000, Damp, "DAMP"},           {800, Excite, "EXCITE"},
    };
    for (const auto& [throughput, answer, state] : steps) {
        EXPECT_EQ(stepAfter(20, throughput), answer) << "at " << now_.count();
        EXPECT_EQ(controller_.report().state, state) << "at " << now_.count();
    }
}

TEST_F(ThreadCountControllerTest, WaitsOutUnsteadyThroughputUnlessTheWriterLags) {
    stepAfter(20, 1000);
    EXPECT_EQ(stepAfter(4, 9000), std::nullopt);
    EXPECT_EQ(controller_.step(500), std::nullopt);
    EXPECT_EQ(controller_.step(501), Answer::Damp);
}

}  // namespace
}  // namespace dav
