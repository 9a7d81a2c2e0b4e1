/*
 * Drives download handles through start, pause, resume, close and destruction while a scripted
 * server stalls, refuses or corrupts chosen requests, and checks result codes, status, errors and
 * what is left on disk. The fixture publishes one file of eight segments; holding the request for
 * the last one keeps a run going long enough to act on it. Tests that go on after such a fault
 * replace the script before they resume or run again, so that the repeated request meets the new
 * one. A derived fixture uses hour-long waits, so that a close which fails to break one off shows
 * up as a hang.
 */
#include <algorithm>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "pdm_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tinyproxy.h"

namespace kelvo::PackageDownloadManager {
namespace {

using namespace std::chrono_literals;
using enum PDMWorkflowStatus;
using enum PDMResult;
using test::HttpReply;
using test::HttpRequest;

PDMWorkflowStatus statusOf(const AssetDownloadHandle& handle) {
    PDMProgressStruct progress;
    EXPECT_EQ(handle.getCurrentProgress(progress), Success);
    return progress.workflowStatus;
}

PDMErrorStruct errorOf(const AssetDownloadHandle& handle) {
    PDMErrorStruct error;
    EXPECT_EQ(handle.getCurrentError(error), Success);
    return error;
}

// Compares what this process's descriptors refer to with the path by file identity, not by name.
// With an error code passed in, a descriptor that was closed between listing and comparison counts
// as no match instead of raising an exception.
bool isOpen(const std::string& path) {
    std::error_code closedMeanwhile;
    return std::ranges::any_of(std::filesystem::directory_iterator("/proc/self/fd"),
                               [&](const auto& descriptor) {
                                   return std::filesystem::equivalent(descriptor, path, closedMeanwhile);
                               });
}

class WorkflowControlTest : public PDMTest {
protected:
    // With eight segments the last one begins at 7 * kSmallestSegment. Both isLastSegment and the
    // percentage in closeBeforeLastSegment depend on this count.
    WorkflowControlTest() { publish("file", test::randomBytes(8 * kSmallestSegment)); }

    PDMInputStruct package() const { return fromManifestData(server_.url(), manifestOf(assetOf("file"))); }

    // The predicate is a plain function pointer, so the script can keep a copy of it after this
    // call has returned. Requests that it turns down get their normal reply.
    void stall(bool (*applies)(const HttpRequest&)) {
        server_.script([applies](const HttpRequest& request, HttpReply& reply) {
            if (applies(request)) reply.fault = HttpReply::Fault::Stall;
        });
    }

    bool reachesStall() const {
        return test::eventually([this] { return server_.stalled() > 0; });
    }

    // Leaves "out" as the next run expects it.
    void closeBeforeLastSegment() {
        // With the last segment held back the run cannot finish, so the close below meets it while
        // seven segments are done and one is outstanding.
        stall(isLastSegment);
        start(handle_, package());
        // Seven of eight segments are 87.5 percent, cut to 87. The download fills the range from 5
        // to 100, so 87 * 95 / 100 gives 82, and adding 5 gives 87.
        constexpr int kSevenOfEightSegments = 5 + 87 * 95 / 100;
        for (PDMSnapshot now; now.progress.percent != kSevenOfEightSegments;) {
            // Passing in the progress seen last makes the call wait for the next change instead of
            // returning the same state again. A failed assertion leaves just this helper, which is
            // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
            now = handle_.waitForChange(now.progress, 1min);
            ASSERT_EQ(now.progress.workflowStatus, Running);
        }
        EXPECT_EQ(handle_.closeWorkflow(), Success);
        EXPECT_EQ(statusOf(handle_), Closed);
        std::filesystem::remove(at("out/validation.xml"));
    }

    // Needed between runs within one test, because a file left in the folder changes what the next
    // run does: it may be kept, or it may stop the download.
    void emptyOutput() const {
        std::filesystem::remove_all(at("out"));
        std::filesystem::create_directory(at("out"));
    }

    static bool isSizeRequest(const HttpRequest& request) { return request.method == "HEAD"; }
    // A request without a range, such as one for the whole file, does not count as the last
    // segment. The predicates are static so that they convert to the function pointer that stall
    // takes.
    static bool isLastSegment(const HttpRequest& request) {
        return request.range && request.range->first == 7 * kSmallestSegment;
    }

    // Declared before the handle and therefore destroyed after it, so the server is still there
    // while the handle ends its workflow.
    test::ScriptedServer server_{at("www")};
    AssetDownloadHandle handle_{kQuickRetries};
};

TEST_F(WorkflowControlTest, RefusesIncompleteRequests) {
    PDMInputStruct withoutFolder = package();
    withoutFolder.operationLocation.clear();
    for (const PDMInputStruct& input : {singleFile(""), fromManifestData(server_.url(), ""), withoutFolder}) {
        EXPECT_EQ(handle_.initialize(input), InvalidRequest);
    }
    // None of the refused inputs may leave the handle half initialized, so each operation still
    // has to report that there is nothing to work on.
    for (const auto operation : {&AssetDownloadHandle::startWorkflow, &AssetDownloadHandle::pauseWorkflow,
                                 &AssetDownloadHandle::resumeWorkflow, &AssetDownloadHandle::closeWorkflow}) {
        EXPECT_EQ((handle_.*operation)(), NotInitialized);
    }

    // The missing folder does not trouble initialize; it is startWorkflow that fails on it. A
    // close is still accepted after the failed start and leaves the status Closed.
    std::filesystem::remove(at("out"));
    EXPECT_EQ(handle_.initialize(package()), Success);
    EXPECT_EQ(handle_.startWorkflow(), Failure);
    EXPECT_EQ(handle_.closeWorkflow(), Success);
    EXPECT_EQ(statusOf(handle_), Closed);
}

TEST_F(WorkflowControlTest, AnUnknownTypeCompletesWithoutDoingAnything) {
    PDMInputStruct input = singleFile(server_.url("file"));
    // The value 3 stands for no type that the workflow knows. Such a run ends as Complete with
    // percent at -1, not as an error, and sends no request.
    input.workflowType = PDMWorkflowType{3};

    EXPECT_EQ(run(input).progress, (PDMProgressStruct{.percent = -1, .workflowStatus = Complete}));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WorkflowControlTest, AllowsOnlyItsOwnTransitions) {
    // Keeps the workflow from completing while the calls below are checked against the states
    // Running and PausedByClient.
    stall(isLastSegment);
    start(handle_, package());
    EXPECT_EQ(statusOf(handle_), Running);
    EXPECT_EQ(handle_.startWorkflow(), AlreadyStarted);
    EXPECT_EQ(handle_.resumeWorkflow(), Failure);

    // Waits until the transfer has got as far as the held request, so that the pause interrupts a
    // download in progress and not its preparation.
    ASSERT_TRUE(reachesStall());
    EXPECT_EQ(handle_.pauseWorkflow(), Success);
    EXPECT_EQ(statusOf(handle_), PausedByClient);
    EXPECT_EQ(handle_.pauseWorkflow(), Failure);
    EXPECT_EQ(handle_.startWorkflow(), AlreadyStarted);

    // The script has to go before the resume, or the renewed request for the last segment would
    // stall as well.
    server_.script(nullptr);
    server_.release();
    EXPECT_EQ(handle_.resumeWorkflow(), Success);
    EXPECT_THAT(outcomeOf(handle_), Completed());
    EXPECT_TRUE(arrived("file"));

    // Closing a finished workflow succeeds but does not turn Complete into Closed. The same handle
    // can then be started again without another initialize.
    EXPECT_EQ(handle_.closeWorkflow(), Success);
    EXPECT_EQ(statusOf(handle_), Complete);
    EXPECT_EQ(handle_.startWorkflow(), Success);
    EXPECT_THAT(outcomeOf(handle_), Completed());
}

TEST_F(WorkflowControlTest, AClosedDownloadIsContinuedByTheNextRun) {
    ASSERT_NO_FATAL_FAILURE(closeBeforeLastSegment());
    // Content requests for the file fail unless they ask for the last segment. The run can
    // therefore complete only if it takes the first seven segments from what the closed run left
    // behind.
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.target == "/file" && request.wantsContent() && !isLastSegment(request)) {
            reply = {.status = 500};
        }
    });
    EXPECT_THAT(run(package()), Completed());
    EXPECT_TRUE(arrived("file"));
}

// After a power cut the resume file can count bytes that never reached the disk.
TEST_F(WorkflowControlTest, DamageInWhatAnEarlierRunLeftIsFetchedAgain) {
    ASSERT_NO_FATAL_FAILURE(closeBeforeLastSegment());
    std::string partial = test::readFile(at("out/file.kemdownload"));
    // This offset is the first byte of the second segment, which the closed run had already
    // counted as done. Flipping one bit is certain to change the byte, so the digest of that
    // segment no longer fits.
    partial[kSmallestSegment] ^= 1;
    test::writeFile(at("out/file.kemdownload"), partial);

    server_.script(nullptr);
    EXPECT_THAT(run(package()), Completed());
    EXPECT_TRUE(arrived("file"));
}

TEST_F(WorkflowControlTest, AStopEndsTheWaitForAChange) {
    PDMProgressStruct now;
    // The handle has not been initialized, so nothing will change its progress and the stop alone
    // can end the wait of one hour.
    ASSERT_EQ(handle_.getCurrentProgress(now), Success);
    std::stop_source stop;
    std::future<PDMSnapshot> waited =
        std::async(std::launch::async, [&] { return handle_.waitForChange(now, 1h, stop.get_token()); });
    // A timeout here shows that the call is really waiting. Without this check a call that
    // returned at once would pass the test too.
    ASSERT_EQ(waited.wait_for(100ms), std::future_status::timeout);

    stop.request_stop();
    ASSERT_EQ(waited.wait_for(1min), std::future_status::ready);
    EXPECT_EQ(waited.get().progress.workflowStatus, now.workflowStatus);
}

TEST_F(WorkflowControlTest, NewProxyCredentialsGetAPausedDownloadThrough) {
    const test::Tinyproxy proxy("user", "secret");
    const test::ScopedVariable variable("http_proxy", proxy.url());
    // The first is refused in mid-transfer, the second while it asks for the size.
    for (const PDMInputStruct& input : {package(), singleFile(server_.url("file"))}) {
        emptyOutput();
        // A new handle for each input, so that the second one does not start with the credentials
        // given to the first.
        AssetDownloadHandle handle(kQuickRetries);
        start(handle, input);
        ASSERT_THAT(outcomeOf(handle), PausedWith("P:-8,PS:407,G:-8"));

        DLEPrefStruct preference;
        preference.proxyUserName = "user";
        preference.proxyPassword = "secret";
        EXPECT_EQ(handle.setDownloadPreference(preference), Success);
        EXPECT_EQ(handle.resumeWorkflow(), Success);
        // The error must be gone by the time resumeWorkflow returns, not just at the end of the
        // download.
        EXPECT_EQ(errorOf(handle), PDMErrorStruct{});
        EXPECT_THAT(outcomeOf(handle), Completed());
        EXPECT_TRUE(arrived("file"));
    }
}

TEST_F(WorkflowControlTest, ADownloadThatTheEngineGaveUpIsResumedAfresh) {
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        // The flipped byte spoils each answer for the last segment, so repeating the request does
        // not help and the engine gives up. The pause that follows is one that resumeWorkflow can
        // end once the server behaves.
        if (isLastSegment(request)) reply.body[0] ^= 1;
    });
    start(handle_, package());
    ASSERT_THAT(outcomeOf(handle_), PausedWith("P:-60,PS:417,G:-60"));

    server_.script(nullptr);
    EXPECT_EQ(handle_.resumeWorkflow(), Success);
    EXPECT_THAT(outcomeOf(handle_), Completed());
    EXPECT_TRUE(arrived("file"));
}

TEST_F(WorkflowControlTest, AnExistingFileIsKeptUntilTheCallerMakesRoom) {
    test::writeFile(at("out/file"), "mine");
    start(handle_, singleFile(server_.url("file")));
    // The obstacle pauses the workflow instead of failing it, so the caller can move the file away
    // and resume without starting over.
    ASSERT_THAT(outcomeOf(handle_), PausedWith("P:-190,PS:0,G:-100"));
    EXPECT_EQ(test::readFile(at("out/file")), "mine");

    std::filesystem::remove(at("out/file"));
    EXPECT_EQ(handle_.resumeWorkflow(), Success);
    EXPECT_THAT(outcomeOf(handle_), Completed());
    EXPECT_TRUE(arrived("file"));
}

TEST_F(WorkflowControlTest, ASecondRunRetriesTheStateThatFailed) {
    server_.script([](const HttpRequest&, HttpReply& reply) { reply = {.status = 403}; });
    start(handle_, package());
    ASSERT_THAT(outcomeOf(handle_), FailedWith("P:-210,PS:403,G:-40"));

    server_.script(nullptr);
    // A failed workflow accepts startWorkflow again without a new initialize, unlike a running or
    // paused one, which answers AlreadyStarted.
    EXPECT_EQ(handle_.startWorkflow(), Success);
    EXPECT_THAT(outcomeOf(handle_), Completed());
}

// Space is set aside for the size that the server names, so a wrong one must take none.
TEST_F(WorkflowControlTest, ASizeOtherThanThePublishedOneFailsBeforeTheDownload) {
    // The sizes are 1 GiB, the largest 64-bit unsigned value, which would wrap around if anything
    // were added to it, and a single byte more than was published.
    for (const std::string& size : {std::string("1073741824"), std::string("18446744073709551615"),
                                    std::to_string(8 * kSmallestSegment + 1)}) {
        server_.script([&](const HttpRequest& request, HttpReply& reply) {
            // The raw reply lets the header name a size that has nothing to do with the file on
            // the server. Just the HEAD request is answered this way.
            if (isSizeRequest(request)) reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n";
        });
        EXPECT_THAT(run(package()), FailedWith("P:-210,PS:0,G:-56")) << size;
        // The absence of a GET for the file shows that the size was compared before any content
        // was asked for.
        EXPECT_FALSE(std::ranges::any_of(server_.requests(), [](const HttpRequest& request) {
            return request.target == "/file" && request.method == "GET";
        }));
        EXPECT_FALSE(test::exists(at("out/file")));
        emptyOutput();
    }
    server_.script(nullptr);
    EXPECT_THAT(run(package()), Completed());
    EXPECT_TRUE(arrived("file"));
}

// Every wait that these closes must break off would outlast the test.
class PromptCloseTest : public WorkflowControlTest {
protected:
    void expectCloseGetsThrough() {
        EXPECT_EQ(patient_.closeWorkflow(), Success);
        EXPECT_EQ(statusOf(patient_), Closed);
    }

    AssetDownloadHandle patient_{DLETimings{.silenceLimit = 1h, .backoffSecond = 1h}};
};

TEST_F(PromptCloseTest, DuringASizeRequest) {
    stall(isSizeRequest);
    start(patient_, package());
    ASSERT_TRUE(reachesStall());
    expectCloseGetsThrough();
    EXPECT_EQ(errorOf(patient_), PDMErrorStruct{});
}

TEST_F(PromptCloseTest, DuringAnotherThreadsResume) {
    // Leaves the workflow paused by an error, with the last segment outstanding, so that another
    // thread can resume it.
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        if (isLastSegment(request)) reply = {.status = 407};
    });
    start(patient_, package());
    ASSERT_EQ(outcomeOf(patient_).progress.workflowStatus, PausedByError);

    stall(isSizeRequest);
    // The future's destructor waits for the thread, so the test cannot end before resumeWorkflow
    // has returned too. For the same reason the next check must not leave the test early: the
    // close that frees the thread would be skipped.
    const auto resumed = std::async(std::launch::async, [this] { patient_.resumeWorkflow(); });
    EXPECT_TRUE(reachesStall());
    expectCloseGetsThrough();
}

TEST_F(PromptCloseTest, DuringABackOff) {
    server_.script([](const HttpRequest&, HttpReply& reply) { reply = {.status = 503}; });
    start(patient_, package());
    // The wildcards stay outside the quoted word so that the shell expands them. The trailing "||
    // true" lets the command succeed while the log does not exist yet, and the search is simply
    // repeated.
    const std::string engineLog =
        "cat " + test::shellWord(at("Users")) + "/*/Library/Logs/*/*/*/ZOV.log 2>&1 || true";
    ASSERT_TRUE(test::eventually(
        [&] { return test::shell(engineLog).find("http_backoff_error") != std::string::npos; }));
    expectCloseGetsThrough();
}

TEST_F(PromptCloseTest, DuringTheCheckOfACopyWhichIsKept) {
    // A sparse file of 64 GiB, and the digests of as many zeros.
    constexpr uint64_t kSegmentSize = 16 << 20;
    constexpr uint64_t kSegments = 4096;
    test::writeFile(at("www/file"), "");
    // All segments hold the same zeros, so one digest serves for the whole list. The first 32
    // characters of the output are the MD5 in hex; the file name follows.
    const std::string digest =
        test::shell("head -c " + std::to_string(kSegmentSize) + " /dev/zero | md5sum").substr(0, 32);
    std::string segments;
    for (uint64_t number = 1; number <= kSegments; ++number) {
        segments += "<segment segmentNumber='" + std::to_string(number) + "'>" + digest + "</segment>";
    }
    test::writeFile(
        at("www/file.xml"),
        element("validationInfo", element("segmentSize", std::to_string(kSegmentSize)) +
                                      element("lastSegmentSize", std::to_string(kSegmentSize)) +
                                      element("segmentCount", std::to_string(kSegments)) +
                                      element("algorithm", "TYPE1") + element("segments", segments)));
    // Growing the empty file to 4096 * 16 MiB adds zeros without writing them, so it takes almost
    // no disk space but still has to be read in full by the check.
    std::filesystem::resize_file(at("www/file"), kSegments * kSegmentSize);
    const PDMInputStruct input = package();
    std::filesystem::rename(at("www/file"), at("out/file"));

    start(patient_, input);
    // The open descriptor is the sign that the check has begun; a close before that would test
    // nothing. The log must then lack the message of a completed check, and the copy must survive.
    ASSERT_TRUE(test::eventually([this] { return isOpen(at("out/file")); }));
    expectCloseGetsThrough();
    EXPECT_THAT(log_.text(), testing::Not(HasSubstr("already downloaded")));
    EXPECT_TRUE(test::exists(at("out/file")));
}

TEST_F(WorkflowControlTest, ClosingOrDestroyingAtAnyMomentEndsTheWorkflow) {
    std::mt19937 random(1);
    // Rounds 0 to 19 act at once, the later ones after up to 9999 microseconds. Even rounds leave
    // it to the destructor to end the workflow, odd ones close it. The fixed seed repeats the same
    // delays on each run.
    for (int round = 0; round < 60; ++round) {
        emptyOutput();
        AssetDownloadHandle handle;
        start(handle, package());
        if (round >= 20) std::this_thread::sleep_for(random() % 10'000 * 1us);
        if (round % 2 == 0) continue;

        EXPECT_EQ(handle.closeWorkflow(), Success);
        // A short download may have finished before the close, so Complete is as valid as Closed.
        EXPECT_THAT(statusOf(handle), testing::AnyOf(Closed, Complete));
        EXPECT_EQ(errorOf(handle), PDMErrorStruct{});
    }
}

TEST_F(WorkflowControlTest, PausingAndResumingAtAnyMomentLosesNothing) {
    for (unsigned round = 0; round < 15; ++round) {
        emptyOutput();
        AssetDownloadHandle handle;
        start(handle, package());
        // Results are ignored, since the other thread may already have paused or resumed. Each
        // thread ends with a resume, so the last call of all is a resume and the workflow is not
        // left paused by the client.
        const auto meddle = [&](unsigned seed) {
            std::mt19937 random(seed);
            for (int turn = 0; turn < 10; ++turn) {
                std::this_thread::sleep_for(random() % 2000 * 1us);
                handle.pauseWorkflow();
                std::this_thread::sleep_for(random() % 500 * 1us);
                handle.resumeWorkflow();
            }
        };
        // The seeds 100 to 114 do not overlap with 0 to 14 of the calling thread, so the two
        // threads follow different delays.
        std::jthread other(meddle, round + 100);
        meddle(round);
        other.join();

        ASSERT_THAT(outcomeOf(handle), Completed());
        EXPECT_TRUE(arrived("file"));
    }
}

}  // namespace
}  // namespace kelvo::PackageDownloadManager
