// The handle's operations, in and out of order.

#include <random>
#include <span>

#include "download_fixture.h"
#include "tests/support/tinyproxy.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using enum dle_status;
using enum IDleIntercept::InterceptType;
using Result = IDleIntercept::Result;

class ControlTest : public ScriptedDownloadTest {
protected:
    void startAndStall(Download& download) {
        stallAt(kSegment);
        ASSERT_EQ(download->start(), Success);
        ASSERT_TRUE(eventually([&] { return download.bytesWritten() == kSegment && server_.stalled() > 0; }));
    }

    void answerHeadsWith(int status) {
        server_.script([status](const HttpRequest& request, HttpReply& reply) {
            if (request.method == "HEAD") reply = {.status = status};
        });
    }
};

TEST_F(ControlTest, EachCallAnswersForTheStateItMeets) {
    DAVFileDownloader fresh;
    uint64_t size = 0;
    bool ranges = false;
    EXPECT_THAT((std::array{fresh.start(), fresh.pause(), fresh.resume(), fresh.stop(),
                            fresh.setPreferences({}), fresh.getRemoteFileSize(size, ranges)}),
                Each(NotInitialized));
    EXPECT_EQ(fresh.init(input("")), InitializationFailed);
    DLEErrorStruct error;
    fresh.fetchErrorState(error);
    EXPECT_THAT(error, FailedWith(-10, 0));

    Download download(input(url_));
    EXPECT_EQ(download->init(input(url_)), AlreadyInitialized);
    EXPECT_EQ(download->pause(), NothingToDo);
    EXPECT_EQ(download->stop(), NothingToDo);
    startAndStall(download);
    EXPECT_EQ(download->start(), AlreadyInitialized);
    EXPECT_EQ(download->setPreferences({}), RefusedWhileRunning);
    EXPECT_EQ(download->resume(), Success);
    EXPECT_EQ(download->pause(), Success);
    EXPECT_EQ(download->pause(), NothingToDo);
    EXPECT_EQ(download->setPreferences({}), Success)
        << "with another segment size, which must not take effect";

    server_.script(nullptr);
    EXPECT_EQ(download->resume(), Success);
    EXPECT_THAT(download.outcome(), Completed());
    EXPECT_EQ(download->start(), InitializationFailed);
    EXPECT_EQ(download->stop(), Success);
    EXPECT_TRUE(takeOutput()) << "the finished file outlives a stop, and its folder with it";
}

TEST_F(ControlTest, NotificationsTellTheStory) {
    std::vector<IDleIntercept::InterceptType> types;
    std::vector<std::string> texts;
    DLEQueueStatus queues;
    DLEInputStruct request = input(url_, kSegment, 5);
    request.targetFileName = "";
    Download download(request, kQuickRetries, [&](auto type, const auto& payload) {
        if (type == INTERCEPT_SEGMENT_CHECK) return Result::Accepted;
        types.push_back(type);
        if (const auto* text = std::get_if<std::string_view>(&payload)) texts.emplace_back(*text);
        if (const auto* status = std::get_if<DLEQueueStatus>(&payload)) queues = *status;
        return Result::Accepted;
    });
    ASSERT_THAT(download.run(), Completed());

    EXPECT_THAT(std::span(types).first(2), ElementsAre(INTERCEPT_INFO, INTERCEPT_STARTED));
    EXPECT_THAT(std::span(types).last(3),
                ElementsAre(INTERCEPT_THREAD_STATUS, INTERCEPT_COMPLETE, INTERCEPT_PROGRESS));
    EXPECT_THAT(types, Contains(INTERCEPT_SEGMENT_WRITTEN).Times(6));
    EXPECT_THAT(texts, ElementsAre(StartsWith("The value of ETAG for the file is \""), at("out/file")));
    EXPECT_EQ(queues.activeThreads, 3u) << "half of five, rounded up";
}

TEST_F(ControlTest, StopDeletesThePartialFilesButNothingElse) {
    {
        Download download(input(url_));
        startAndStall(download);
        EXPECT_EQ(download->stop(), Success);
        EXPECT_FALSE(exists(at("out")));
    }
    Download download(input(url_));
    startAndStall(download);
    writeFile(at("out/file"), "somebody else's");
    EXPECT_EQ(download->stop(), Success);
    EXPECT_TRUE(takeOutput("somebody else's"));
}

TEST_F(ControlTest, ResumeChecksTheFileOnTheServer) {
    Download download(input(url_));
    startAndStall(download);
    ASSERT_EQ(download->pause(), Success);

    for (const auto& [status, code] : {std::pair{407, -8}, {503, -40}}) {
        answerHeadsWith(status);
        EXPECT_EQ(download->resume(), OperationFailed);
        EXPECT_THAT(download.errorState(),
                    AllOf(FailedWith(code, status), Field(&DLEErrorStruct::resumable, true)));
    }
    server_.script(nullptr);
    publish(content_.size(), 2);
    EXPECT_EQ(download->resume(), FileChanged);
    EXPECT_EQ(download.errorState().errorCode, DLEErrorCode::FileChanged);
    EXPECT_EQ(download.errorState().action, ErrorAction::ACTION_FILE_CHANGED);
    EXPECT_EQ(download->pause(), NothingToDo);
}

TEST_F(ControlTest, ResumeReadsTheProxySettingsAgain) {
    const Tinyproxy proxy;
    Download download(input(url_));
    startAndStall(download);
    ASSERT_EQ(download->pause(), Success);

    const ScopedVariable setting("http_proxy", proxy.url());
    server_.script(nullptr);
    EXPECT_EQ(download->resume(), Success);
    EXPECT_THAT(download.outcome(), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(proxy.log(), HasSubstr("GET " + url_));
}

TEST_F(ControlTest, AFatalErrorOnAFileThatIsGoneDeletesTheData) {
    server_.script([gone = false](const HttpRequest& request, HttpReply& reply) mutable {
        gone = gone || request.wantsContent();
        if (gone) reply = {.status = 404};
    });
    EXPECT_THAT(Download(input(url_)).run(),
                AllOf(FailedWith(-55, 404), Field(&DLEErrorStruct::resumable, false)));
    EXPECT_FALSE(exists(at("out")));
}

TEST_F(ControlTest, CloseCutsTheCheckAfterAFatalErrorShortAndKeepsTheData) {
    server_.script([failed = false](const HttpRequest& request, HttpReply& reply) mutable {
        if (request.method == "HEAD" && failed) reply.fault = HttpReply::Fault::Stall;
        if (request.wantsContent()) reply = {.status = 500};
        failed = failed || request.wantsContent();
    });
    Download download(input(url_));
    ASSERT_EQ(download->start(), Success);
    ASSERT_TRUE(eventually([&] { return server_.stalled() == 1; }));
    download->close();
    EXPECT_THAT(outputNames(), SizeIs(2));
}

TEST_F(ControlTest, CloseEndsAnotherCallsWaitForASilentServer) {
    const auto silentAt = [](bool probe) {
        return [probe](const HttpRequest& request, HttpReply& reply) {
            const bool isProbe = request.method == "GET" && !request.wantsContent();
            if (request.method == "HEAD" ? !probe : isProbe) reply.fault = HttpReply::Fault::Stall;
        };
    };
    const struct {
        const char* name;
        bool probe;
        std::function<dle_status(Download&)> call;
    } cases[] = {
        {"start, asking the size", false, [](Download& download) { return download->start(); }},
        {"start, probing ranges", true, [](Download& download) { return download->start(); }},
        {"size request", false,
         [](Download& download) {
             uint64_t size = 0;
             bool ranges = false;
             return download->getRemoteFileSize(size, ranges);
         }},
    };
    // Longer than the test takes when the wait is cut short, and so long that it shows when it is not.
    constexpr DLETimings kPatient{.retryDelay = 1ms, .silenceLimit = 10s};
    for (const auto& [name, probe, call] : cases) {
        SCOPED_TRACE(name);
        const size_t before = server_.requests().size();
        server_.script(silentAt(probe));
        Download download(input(url_), kPatient);
        std::jthread caller([&] { EXPECT_EQ(call(download), OperationFailed); });
        ASSERT_TRUE(eventually([&] { return server_.stalled() == 1; }));
        EXPECT_EQ(download->close(), Success);
        caller.join();
        EXPECT_EQ(server_.requests().size() - before, probe ? 2u : 1u) << "nothing was asked again";
        ASSERT_TRUE(eventually([&] { return server_.stalled() == 0; }));
    }
}

TEST_F(ControlTest, ABackOffNeitherHoldsUpCloseNorOverridesAPause) {
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    spoil(kAlways, [](HttpReply& reply) { reply = {.status = 503}; });
    std::atomic<int> reportsWhileParked = 0;
    const auto countReports = [&](auto, const auto& payload) {
        const auto* thread = std::get_if<DLEThreadStatus>(&payload);
        if (thread && thread->state == DLEThreadState::Paused) ++reportsWhileParked;
        return Result::Accepted;
    };
    {
        Download download(request, {.backoffSecond = 1h, .statusInterval = 1ms}, countReports);
        ASSERT_EQ(download->start(), Success);
        ASSERT_TRUE(eventually([&] { return reportsWhileParked > 2; }));
    }

    reportsWhileParked = 0;
    Download download(request, {.backoffSecond = 10ms, .statusInterval = 1ms}, countReports);
    ASSERT_EQ(download->start(), Success);
    ASSERT_TRUE(eventually([&] { return reportsWhileParked > 2; }));
    download->pause();
    request.preferences.extraHeaders = {{"After-Pause", "yes"}};
    ASSERT_EQ(download->setPreferences(request.preferences), Success);
    const int longAfterTheBackOff = reportsWhileParked + 200;
    ASSERT_TRUE(eventually([&] { return reportsWhileParked > longAfterTheBackOff; }));
    EXPECT_THAT(server_.requests(), Each(Field(&HttpRequest::headers, Not(Contains(Key("after-pause"))))));
}

TEST_F(ControlTest, RandomCallsOnAFlakyServerNeverHangOrCorrupt) {
    constexpr uint32_t kTwoChunks = 512 << 10;
    publish(6 * kTwoChunks + 99);
    server_.script([random = std::minstd_rand(1)](const HttpRequest& request, HttpReply& reply) mutable {
        if (!request.wantsContent() || random() % 5 != 0) return;
        if (random() % 3 == 0) {
            reply.body.back() ^= 1;
        } else {
            reply.fault = random() % 4 == 0 ? HttpReply::Fault::Reset : HttpReply::Fault::Close;
            reply.faultAfter = random() % reply.body.size();
        }
    });

    std::minstd_rand random(UnitTest::GetInstance()->random_seed());
    for (int round = 0; round < 30; ++round) {
        DLEInputStruct request = input(url_, kTwoChunks, 1 + random() % 6);
        request.preferences.singleStream = random() % 4 == 0;
        Download download(request, {.retryDelay = 1ms, .statusInterval = 1ms}, validator(kTwoChunks));
        ASSERT_EQ(download->start(), Success);

        const auto meddle = [&](std::minstd_rand own) {
            for (int call = 0; call < 6; ++call) {
                std::this_thread::sleep_for(own() % 2000 * 1us);
                own() % 2 ? download->pause() : download->resume();
            }
        };
        std::jthread other(meddle, std::minstd_rand(random()));
        meddle(std::minstd_rand(random()));
        if (round % 3 == 2) {
            other.join();
            do {
                ASSERT_EQ(download->resume(), Success);
            } while (download.outcome().errorCode != DLEErrorCode::None);
        } else {
            round % 3 == 0 ? download->stop() : download->close();
        }
        if (exists(at("out/file"))) {
            ASSERT_TRUE(takeOutput()) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace test
