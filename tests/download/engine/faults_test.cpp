// Misbehaving servers and disks: the right bytes or an error, never success with wrong bytes.

#include "download_fixture.h"
#include "tests/support/small_volume.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using enum IDleIntercept::InterceptType;
using Fault = HttpReply::Fault;
using Framing = HttpReply::Framing;
using Result = IDleIntercept::Result;
using FaultTest = ScriptedDownloadTest;

// Ends the connection after `bytes` of the body. The framing decides whether the client can tell:
// a missing length or last chunk shows the cut, but with UntilClose it looks like the normal end.
auto cutAfter(size_t bytes, Framing framing = Framing::ContentLength) {
    return [=](HttpReply& reply) {
        reply.fault = Fault::Close;
        reply.faultAfter = bytes;
        reply.framing = framing;
    };
}

// Assigns a whole new reply, so the served body and headers are dropped along with the old status.
auto answer(int status) {
    return [=](HttpReply& reply) { reply = {.status = status}; };
}

auto sendRaw(std::string text) {
    return [=](HttpReply& reply) { reply.raw = text; };
}

// Needs a reply that already has a Content-Range, because the result of find() is used unchecked.
// Apply it to answers to range requests only.
auto contentRange(std::string value) {
    return [=](HttpReply& reply) { reply.headers.find("Content-Range")->second = value; };
}

// Flips one bit and keeps the length, so the transfer itself looks fine and only a validator can
// object. The body must not be empty.
void corrupt(HttpReply& reply) {
    reply.body[0] ^= 1;
}

// Makes the reply what a server without range support would send: status 200 and all of `content`,
// whatever was asked for.
void ignoreRanges(const std::string& content, HttpReply& reply) {
    reply.status = 200;
    reply.headers.erase("Content-Range");
    reply.body = content;
}

TEST_F(FaultTest, PassingFaultsAreRetriedAndLastingOnesReported) {
    const struct {
        const char* name;
        std::function<void(HttpReply&)> fault;
        int code;
        int extendedCode;
    } cases[] = {
        {"no reply", [](HttpReply& reply) { reply.fault = Fault::Close; }, -45, -4},
        {"half a head", sendRaw("HTTP/1.1 206 Partial Content\r\nServer: x\r\n"), -45, -4},
        {"no body", cutAfter(0), -45, -4},
        {"no last chunk", cutAfter(0, Framing::Chunked), -45, -4},
        {"short of the range", [](HttpReply& reply) { reply.body.clear(); }, -45, -4},
        {"no HTTP", sendRaw("hello there\r\n\r\n"), -40, -1},
        {"408", answer(408), -45, 408},
        {"503", answer(503), -40, 503},
        {"504", answer(504), -40, 504},
    };
    for (const auto& [name, fault, code, extendedCode] : cases) {
        SCOPED_TRACE(name);
        // Eight bad replies are within what the retries absorb, and the file still has to come out
        // whole.
        spoil(8, fault);
        EXPECT_THAT(Download(input(url_)).run(), Completed());
        EXPECT_TRUE(takeOutput());

        // Now the fault outlasts the retries. The error must be resumable, and the same Download
        // has to finish once the script is gone. takeOutput() empties the folder, so the next row
        // starts without leftovers.
        spoil(kAlways, fault);
        Download download(input(url_));
        EXPECT_THAT(download.run(),
                    AllOf(FailedWith(code, extendedCode), Field(&DLEErrorStruct::resumable, true)));
        server_.script(nullptr);
        EXPECT_EQ(download->resume(), dle_status::Success);
        EXPECT_THAT(download.outcome(), Completed());
        EXPECT_TRUE(takeOutput());
    }
}

TEST_F(FaultTest, SomeRepliesEndTheDownloadAtOnce) {
    // The `resumable` flag is false in all these rows, unlike in the test above. The served file
    // has 5 * 65536 + 123 = 327803 bytes, so the Content-Range rows differ from the right "bytes
    // 0-65535/327803" in just the range or just the total.
    const struct {
        const char* name;
        std::function<void(HttpReply&)> fault;
        int code;
        int extendedCode;
    } cases[] = {
        {"whole file", [&](HttpReply& reply) { ignoreRanges(content_, reply); }, -15, 200},
        {"204", answer(204), -15, 204},
        {"304", answer(304), -15, 304},
        {"another range", contentRange("bytes 1-65536/327803"), -15, 206},
        {"another file", contentRange("bytes 0-65535/999999"), -15, 206},
        {"no range", contentRange(""), -15, 206},
        {"401", answer(401), -7, 401},
        {"empty 404", answer(404), -4, 404},
        {"429", answer(429), -40, 429},
        {"500", answer(500), -40, 500},
    };
    for (const auto& [name, fault, code, extendedCode] : cases) {
        SCOPED_TRACE(name);
        // Only the range that starts at 0 is spoilt. The other segments get good replies, so a
        // single bad one has to be enough to end the download.
        server_.script([fault = fault](const HttpRequest& request, HttpReply& reply) {
            if (request.range && request.range->first == 0) fault(reply);
        });
        Download download(input(url_));
        EXPECT_THAT(download.run(),
                    AllOf(FailedWith(code, extendedCode), Field(&DLEErrorStruct::resumable, false)));
        // Both working files are still there after the failure, but no "file" is, so nobody can
        // mistake the remains for a result.
        EXPECT_THAT(outputNames(), ElementsAre("file.kemdownload", "file.kemdownload.kemd"));
        EXPECT_EQ(download->stop(), dle_status::Success);
    }
}

TEST_F(FaultTest, AWholeFileMayAnswerARangeThatCoversIt) {
    // 1000 bytes fit into one segment of 65536, so the range asked for is the whole file and a 200
    // brings exactly those bytes. With several segments the same reply ends in -15/200, as the
    // test above shows.
    publish(1000);
    spoil(kAlways, [&](HttpReply& reply) { ignoreRanges(content_, reply); });
    EXPECT_THAT(Download(input(url_)).run(), Completed());
    EXPECT_TRUE(takeOutput());
}

TEST_F(FaultTest, ALinkThatAlwaysBreaksStillGetsThrough) {
    // The file is one segment of 2097152 bytes, and each connection yields 300000 of them. The
    // seventh request starts at 1800000 and needs only 297152, so it ends before the cut. As every
    // attempt gets further, the breaks must not add up to a failure; with cutAfter(0), where
    // nothing arrives, they do.
    publish(2 << 20);
    spoil(kAlways, cutAfter(300'000));
    EXPECT_THAT(Download(input(url_, 2 << 20)).run(), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(rangeStarts(), ElementsAre(0, 300'000, 600'000, 900'000, 1'200'000, 1'500'000, 1'800'000));
}

TEST_F(FaultTest, ACutStreamStartsOverAndLeavesNoOldTail) {
    for (const Framing framing : {Framing::ContentLength, Framing::Chunked}) {
        // The first reply carries other bytes and breaks off after 655360, twice the real size of
        // 327803. If the second attempt didn't drop what the first one wrote, the old bytes would
        // remain behind the new end and in bytesWritten().
        spoil(1, [&](HttpReply& reply) {
            reply.body = randomBytes(20 * kSegment, 7);
            cutAfter(10 * kSegment, framing)(reply);
        });
        DLEInputStruct request = input(url_);
        request.preferences.singleStream = true;
        Download download(request);
        EXPECT_THAT(download.run(), Completed());
        EXPECT_EQ(download.bytesWritten(), content_.size());
        EXPECT_TRUE(takeOutput());
    }
}

TEST_F(FaultTest, AReplyCutInItsHeadIsNoEmptyFile) {
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    // None of these heads reaches the blank line that ends a final response; the 1xx ones are
    // complete but only interim. Taking one for a finished reply without a body would produce an
    // empty file.
    for (const char* head :
         {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nContent-Le", "HTTP/1.1 100 Continue\r\n\r\n",
          "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n"}) {
        SCOPED_TRACE(head);
        spoil(1, sendRaw(head));
        EXPECT_THAT(Download(request).run(), Completed());
        EXPECT_TRUE(takeOutput());

        // The same heads now spoil the first request of a size query. The flag lives in the
        // script's own state, so exactly one reply is replaced, whatever its method.
        server_.script([&, first = true](const HttpRequest&, HttpReply& reply) mutable {
            if (std::exchange(first, false)) reply.raw = head;
        });
        uint64_t size = 0;
        bool ranges = false;
        EXPECT_EQ(Download(input(url_))->getRemoteFileSize(size, ranges), dle_status::Success);
        EXPECT_EQ(size, content_.size());
    }
}

TEST_F(FaultTest, AStreamTakesNoPartOfAFileForTheWhole) {
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    // Answers a plain stream with a 206 that holds the first `length` bytes and says so
    // truthfully: for 1000 it reads "bytes 0-999/327803". It is acceptable only if the range spans
    // the total.
    const auto partial = [&](size_t length) {
        spoil(1, [&](HttpReply& reply) {
            reply.status = 206;
            reply.headers.emplace("Content-Range", "bytes 0-" + std::to_string(length - 1) + "/" +
                                                       std::to_string(content_.size()));
            reply.body.resize(length);
        });
        return Download(request).run();
    };
    EXPECT_THAT(partial(content_.size()), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(partial(1000), FailedWith(-40, 206));

    spoil(1, answer(304));
    EXPECT_THAT(Download(request).run(), FailedWith(-40, 304));

    // Here the server has told the size, and has no ranges.
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.method == "GET") reply = {.status = 204};
    });
    EXPECT_THAT(Download(input(url_)).run(), FailedWith(-40, 204));

    // Both bodies arrive without a transfer error, one much too short and one a single byte too
    // long. Only the size learnt from the HEAD reply, which the script leaves alone, gives them
    // away.
    for (const std::string& other : {content_.substr(0, 500), content_ + "x"}) {
        server_.script([&](const HttpRequest& request, HttpReply& reply) {
            if (request.method == "GET") ignoreRanges(other, reply);
        });
        EXPECT_THAT(Download(input(url_)).run(), FailedWith(-40, 200)) << other.size() << " bytes";
        EXPECT_THAT(outputNames(), Not(Contains("file")));
    }
}

TEST_F(FaultTest, AServerWithoutRangesThatAlwaysCutsIsGivenUp) {
    for (const Framing framing : {Framing::ContentLength, Framing::UntilClose}) {
        // Each attempt gets 2 * 65536 + 5 = 131077 of 327803 bytes, and the next reply begins at
        // byte 0 again, so the attempts never add up. With UntilClose the cut looks like a proper
        // end, and the known size has to expose it.
        server_.script([&](const HttpRequest& request, HttpReply& reply) {
            ignoreRanges(content_, reply);
            if (request.wantsContent()) cutAfter(2 * kSegment + 5, framing)(reply);
        });
        EXPECT_THAT(Download(input(url_)).run(), FailedWith(-45, -4));
    }
}

TEST_F(FaultTest, AStreamOfWholeSegmentsHasNoEmptyOneToCheck) {
    // The size is an exact multiple of the segment, and the stall holds back the end of the
    // chunked body after its last byte. The downloader has then written everything without knowing
    // that the stream is over.
    publish(2 * kSegment);
    spoil(1, [](HttpReply& reply) {
        reply.framing = Framing::Chunked;
        reply.fault = Fault::Stall;
        reply.faultAfter = reply.body.size();
    });
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    // An empty third segment would be rejected here: index 2 gives offset 131072, which is not
    // below the content's size of 131072.
    Download download(request, kQuickRetries, validator());
    ASSERT_EQ(download->start(), dle_status::Success);
    ASSERT_TRUE(
        eventually([&] { return download.bytesWritten() == content_.size() && server_.stalled() == 1; }));
    server_.release();
    EXPECT_THAT(download.outcome(), Completed());
    EXPECT_TRUE(takeOutput());
    // A second request would mean that the finished stream had been fetched again.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(FaultTest, AResetPausesAndARefusalIsRetriedFirst) {
    // The reset isn't hidden by a retry, although one follow-up request would do: run() reports
    // it, and resume() then completes the file.
    spoil(1, [](HttpReply& reply) {
        reply.fault = Fault::Reset;
        reply.faultAfter = 100;
    });
    Download download(input(url_, kSegment, 1));
    EXPECT_THAT(download.run(), FailedWith(-50, 54));
    EXPECT_EQ(download->resume(), dle_status::Success);
    EXPECT_THAT(download.outcome(), Completed());
    EXPECT_TRUE(takeOutput());

    const ReservedPort closed;
    EXPECT_THAT(Download(input("http://" + closed.address() + "/file")).run(), FailedWith(-45, 61));
}

TEST_F(FaultTest, TheSizeRequestAndTheProbeGetFiveAttemptsEach) {
    // HEAD requests and all others have separate counters, which start afresh with each script.
    // Four failures leave the fifth attempt to succeed. Five failed probes cost only the knowledge
    // about ranges, while five failed HEADs cost the size and so the whole call.
    const auto ask = [&](int failingHeads, int failingProbes, bool& ranges) {
        server_.script([=](const HttpRequest& request, HttpReply& reply) mutable {
            if ((request.method == "HEAD" ? failingHeads : failingProbes)-- > 0) reply = {.status = 503};
        });
        uint64_t size = 0;
        return Download(input(url_))->getRemoteFileSize(size, ranges) == dle_status::Success &&
               size == content_.size();
    };
    bool ranges = false;
    EXPECT_TRUE(ask(4, 4, ranges));
    EXPECT_TRUE(ranges);
    EXPECT_TRUE(ask(0, 5, ranges));
    EXPECT_FALSE(ranges);
    EXPECT_FALSE(ask(5, 0, ranges));
}

TEST_F(FaultTest, ASilentServerTimesOut) {
    DLETimings timings = kQuickRetries;
    timings.silenceLimit = 20ms;
    // Every request stalls, a GET only after ten bytes, so a limit on the wait for the first byte
    // alone wouldn't end the transfer.
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        reply.fault = Fault::Stall;
        if (request.method == "GET") reply.faultAfter = 10;
    });
    DLEInputStruct request = input(url_);
    EXPECT_THAT(Download(request, timings).run(), FailedWith(-45, 60));
    request.preferences.singleStream = true;
    EXPECT_THAT(Download(request, timings).run(), FailedWith(-45, 60));
}

TEST_F(FaultTest, ADeadConnectionIsReplaced) {
    DLETimings timings = kQuickRetries;
    timings.silenceLimit = 500ms;
    timings.statusInterval = 10ms;
    // Just one connection goes silent, after 1000 bytes of its range. The download has to fetch
    // the rest over another one and must not report an error.
    spoil(1, [](HttpReply& reply) {
        reply.fault = Fault::Stall;
        reply.faultAfter = 1000;
    });
    EXPECT_THAT(Download(input(url_), timings).run(), Completed());
    EXPECT_TRUE(takeOutput());
}

TEST_F(FaultTest, TooManyDeadConnectionsPauseTheDownload) {
    publish(15 * kSegment);
    DLETimings timings = kQuickRetries;
    timings.silenceLimit = 150ms;
    timings.statusInterval = 10ms;
    // With offset 0 no range gets through: all fifteen stall before their first byte. The 503
    // expected below is the downloader's own code, as the script leaves the reply's status as it
    // is.
    stallAt(0);
    DLEInputStruct request = input(url_, kSegment, 15);
    request.adaptiveThreadCount = false;
    EXPECT_THAT(Download(request, timings).run(), FailedWith(-45, 503));
}

// A server decides neither how long a transfer takes nor how long its dead connections go on. The limits
// are the test's own, so that each row takes a few seconds.
class SlowServerTest : public FaultTest {
protected:
    SlowServerTest() {
        timings_.lowestSpeed = 1000;
        timings_.lowestSpeedWindow = 1s;
        // An hour is far beyond the minute that outcome() waits, so the silence limit can't be
        // what ends these downloads. A test that needs it sets its own.
        timings_.silenceLimit = 1h;
    }

    DLETimings timings_ = kQuickRetries;
};

// Ranges and streams must both keep to the lowest speed, 1000 over a window of one second. The
// error is the same -45/60 as for a silent server.
TEST_F(SlowServerTest, ADripInARangeOrAStreamTimesOut) {
    for (const bool singleStream : {false, true}) {
        SCOPED_TRACE(singleStream ? "stream" : "ranges");
        spoil(kAlways, [](HttpReply& reply) {
            reply.fault = Fault::Drip;
            reply.faultAfter = 10;
        });
        DLEInputStruct request = input(url_);
        request.preferences.singleStream = singleStream;
        EXPECT_THAT(Download(request, timings_).run(), FailedWith(-45, 60));
    }
}

TEST_F(SlowServerTest, ASilentSizeRequestTimesOut) {
    // Only the HEAD stalls, so the limit on slow transfers must also cover a request that has no
    // body to measure.
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.method == "HEAD") reply.fault = Fault::Stall;
    });
    EXPECT_THAT(Download(input(url_), timings_).run(), FailedWith(-45, 60));
}

TEST_F(SlowServerTest, DeadConnectionsEndTheDownloadAfterAWhileHoweverFewTheyAre) {
    // No speed is below zero, so the lowest speed can't end this one. The single connection dies
    // after 100 ms of silence, and its replacements die too, until the limit of 500 ms is up.
    timings_.lowestSpeed = 0;
    timings_.silenceLimit = 100ms;
    timings_.statusInterval = 10ms;
    timings_.deadConnectionsLimit = 500ms;
    stallAt(0);
    DLEInputStruct request = input(url_, kSegment, 1);
    request.adaptiveThreadCount = false;
    EXPECT_THAT(Download(request, timings_).run(), FailedWith(-45, 503));
    // Some five replacements fit into 500 ms. The bound leaves room for a slow machine and still
    // catches new connections made in a tight loop.
    EXPECT_LT(rangeStarts().size(), 50u);
}

TEST_F(SlowServerTest, RetriesEndAfterAWhileHoweverFewTheyAre) {
    // At 100 ms apiece, only a few retries fit into 250 ms, so the time limit has to stop them.
    // Ten or more requests would mean that the delay was not kept.
    timings_.retryDelay = 100ms;
    timings_.retryTimeLimit = 250ms;
    spoil(kAlways, [](HttpReply& reply) { reply.fault = Fault::Close; });
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    EXPECT_THAT(Download(request, timings_).run(), FailedWith(-45, -4));
    EXPECT_LT(server_.requests().size(), 10u);
}

// The size request and the segments alike.
TEST_F(FaultTest, ARequestWaitsAsLongAsTheServerAsksUpToTheLongestWait) {
    DLETimings timings = kQuickRetries;
    // A second of Retry-After lasts 50 ms here, which sets the least waits below: "2" gives 100
    // ms, "1000" is cut to the three seconds allowed and gives 150 ms, and "soon" is no number and
    // promises no wait at all.
    timings.backoffSecond = 50ms;
    const struct {
        const char* name;
        std::function<bool(const HttpRequest&)> isAsked;
        std::function<bool(Download&)> succeeds;
    } requests[] = {
        {"size", [](const HttpRequest& request) { return request.method == "HEAD"; },
         [](Download& download) {
             uint64_t size = 0;
             bool ranges = false;
             return download->getRemoteFileSize(size, ranges) == dle_status::Success;
         }},
        {"segment",
         [](const HttpRequest& request) {
             return request.wantsContent() && request.range && request.range->first == 0;
         },
         [&](Download& download) { return Value(download.run(), Completed()) && takeOutput(); }},
    };
    const struct {
        const char* retryAfter;
        std::chrono::steady_clock::duration least;
    } waits[] = {{"2", 100ms}, {"1000", 150ms}, {"soon", 0ms}};
    for (const auto& [name, isAsked, succeeds] : requests) {
        for (const auto& [retryAfter, least] : waits) {
            SCOPED_TRACE(std::string(name) + " " + retryAfter);
            std::vector<std::chrono::steady_clock::time_point> asked;
            // The first two matching requests are refused and the third passes, which gives three
            // times and two gaps to measure. For segments only the range from 0 counts; the others
            // run alongside and would blur the gaps.
            server_.script([&, retryAfter = retryAfter](const HttpRequest& request, HttpReply& reply) {
                if (!isAsked(request)) return;
                asked.push_back(std::chrono::steady_clock::now());
                if (asked.size() <= 2) reply = {.status = 503, .headers = {{"Retry-After", retryAfter}}};
            });
            DLEInputStruct request = input(url_);
            request.preferences.maxRetryAfterSeconds = 3;
            Download download(request, timings);
            ASSERT_TRUE(succeeds(download));
            ASSERT_EQ(asked.size(), 3u);
            EXPECT_GE(asked[1] - asked[0], least);
            EXPECT_GE(asked[2] - asked[1], least);
        }
    }
}

TEST_F(FaultTest, ASizeThatIsNoNumberIsABadReply) {
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.method == "HEAD") {
            // The number has 23 digits, and 64 bits hold at most 20. It must be refused and not
            // wrapped or clamped to some size, and the message has to quote it.
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n";
        }
    });
    uint64_t size = 0;
    bool ranges = false;
    Download download(input(url_));
    EXPECT_EQ(download->getRemoteFileSize(size, ranges), dle_status::OperationFailed);
    EXPECT_THAT(download.errorState(), FailedWith(-40, -1));
    EXPECT_THAT(download.errorState().message, HasSubstr("Content-Length '99999999999999999999999'"));
}

TEST_F(FaultTest, AStreamOfNoKnownSizeStopsAtItsLargestSize) {
    constexpr uint64_t kLargest = 1 << 20;
    // The body never ends and has no announced length, so `largestSize` is the only thing that can
    // stop it. The count must not pass the limit, and no part of the file may stay behind.
    server_.script([](const HttpRequest&, HttpReply& reply) {
        reply = {.body = std::string(64 << 10, 'x'),
                 .repeats = HttpReply::kEndless,
                 .framing = Framing::UntilClose};
    });
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    request.preferences.largestSize = kLargest;
    Download download(request);
    const DLEErrorStruct error = download.run();
    EXPECT_THAT(error, FailedWith(-57, 0));
    EXPECT_THAT(error.message, AllOf(HasSubstr(url_), HasSubstr(std::to_string(kLargest))));
    EXPECT_LE(download.bytesWritten(), kLargest);
    EXPECT_THAT(outputNames(), IsEmpty());

    // One byte over the limit is already too much, for a body that does end as well. resize() pads
    // the served bytes with zeros up to that length.
    server_.script([](const HttpRequest&, HttpReply& reply) { reply.body.resize(kLargest + 1); });
    EXPECT_THAT(Download(request).run(), FailedWith(-57, 0));
}

TEST_F(FaultTest, AStreamBacksOffTwice) {
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    // Sends `count` replies with status 429 and runs the current `request`, so changes made to it
    // between the calls below take effect. A Retry-After second counts as 1 ms here, which makes
    // "60" a wait of 60 ms.
    const auto busy = [&](int count, const std::string& retryAfter) {
        spoil(count, [=](HttpReply& reply) {
            reply = {.status = 429, .headers = {{"Retry-After", retryAfter}}};
        });
        return Download(request).run();
    };
    const auto resumable = [](bool is) {
        return AllOf(FailedWith(-40, 429), Field(&DLEErrorStruct::resumable, is));
    };

    // Two refusals are retried, and the third ends the run but leaves it resumable. A wait above
    // the limit ends it at the first refusal and not resumably: 61 fails by default and passes
    // once the limit is 61. `noRetrialOnHttpErrors` refuses even a wait of one second.
    EXPECT_THAT(busy(2, "0"), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(busy(1, "Fri, 31 Dec 2100 23:59:59 GMT"), resumable(false));
    EXPECT_THAT(busy(3, "60"), resumable(true));
    EXPECT_THAT(busy(1, "61"), resumable(false));
    request.preferences.maxRetryAfterSeconds = 61;
    EXPECT_THAT(busy(1, "61"), Completed());
    request.preferences.noRetrialOnHttpErrors = true;
    EXPECT_THAT(busy(1, "1"), resumable(false));
}

TEST_F(FaultTest, ACorruptSegmentIsFetchedAgain) {
    for (const bool singleStream : {false, true}) {
        // Five replies have a wrong first byte, which the validator finds by comparing with
        // `content_`. Each rejected segment must be asked for again, in ranges as well as in a
        // stream.
        spoil(5, corrupt);
        DLEInputStruct request = input(url_);
        request.preferences.singleStream = singleStream;
        EXPECT_THAT(Download(request, kQuickRetries, validator()).run(), Completed());
        EXPECT_TRUE(takeOutput());
    }
}

TEST_F(FaultTest, ASegmentThatIsAlwaysCorruptFailsAndIsNotTrustedLater) {
    constexpr uint32_t kTwoChunks = 512 << 10;
    publish(kTwoChunks);
    spoil(kAlways, corrupt);
    {
        // The file is a single segment, so every attempt fails the same check. The block closes
        // this Download before the next one uses the same folder.
        Download download(input(url_, kTwoChunks), kQuickRetries, validator(kTwoChunks));
        EXPECT_THAT(download.run(), FailedWith(-60, 417));
        EXPECT_EQ(download->resume(), dle_status::OperationFailed);
        EXPECT_THAT(download.errorState(),
                    AllOf(FailedWith(-60, 417), Field(&DLEErrorStruct::resumable, false)));
    }
    server_.script(nullptr);
    // A new Download for the same target must not count the rejected segment as done, even if
    // remains of the first run are still there.
    EXPECT_THAT(Download(input(url_, kTwoChunks), kQuickRetries, validator(kTwoChunks)).run(), Completed());
    EXPECT_TRUE(takeOutput());
}

TEST_F(FaultTest, ASegmentRejectedAfterWritingIsFetchedAgain) {
    bool rejected = false;
    Download download(input(url_), kQuickRetries, [&](auto type, const auto& payload) {
        const bool isThird =
            type == INTERCEPT_SEGMENT_WRITTEN && std::get<DLESegmentData>(payload).index == 2;
        // The flag is touched only for segment 2: exchange() returns false the first time, which
        // rejects it, and true from then on. That segment is already on disk, so its bytes must
        // leave the count again, or bytesWritten() would end at 393339 and not 327803.
        return isThird && !std::exchange(rejected, true) ? Result::Rejected : Result::Accepted;
    });
    EXPECT_THAT(download.run(), Completed());
    EXPECT_EQ(download.bytesWritten(), content_.size());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(rangeStarts(), Contains(2 * kSegment).Times(2));
}

// Without the fixture's server: the volume must be there before any thread.
using DiskTest = DownloadTest;

TEST_F(DiskTest, AFullDiskPausesTheDownloadUntilThereIsRoom) {
    // Two segments of room are too few for the 327803 bytes of the file; ten are enough.
    SmallVolume volume(at("out"), 2 * kSegment);
    if (!volume) GTEST_SKIP() << "needs the right to mount";
    const ScriptedServer server(served_);
    const auto isFull = AllOf(FailedWith(-30, 10020), Field(&DLEErrorStruct::resumable, true));
    DLEInputStruct request = input(server.url("file"));
    {
        Download download(request);
        // This failure leaves no files, so the second run() begins anew with start() and needs no
        // resume().
        EXPECT_THAT(download.run(), isFull);
        EXPECT_THAT(outputNames(), IsEmpty());
        volume.resize(10 * kSegment);
        EXPECT_THAT(download.run(), Completed());
        EXPECT_TRUE(takeOutput());
    }
    for (const bool singleStream : {false, true}) {
        request.preferences.singleStream = singleStream;
        // Takes the reserved room away again, as a file system that reserves none would.
        Download download(request, kQuickRetries, [&](auto type, const auto&) {
            // Once the transfer has begun, the file is emptied and stretched again, and the volume
            // shrinks, so the disk fills up in the middle of writing. The last resume() can
            // complete only if it doesn't raise INTERCEPT_STARTED again, as that would take the
            // room away once more.
            if (type == INTERCEPT_STARTED) {
                const uint64_t length = std::filesystem::file_size(partialFile_);
                std::filesystem::resize_file(partialFile_, 0);
                std::filesystem::resize_file(partialFile_, length);
                volume.resize(2 * kSegment);
            }
            return Result::Accepted;
        });
        EXPECT_THAT(download.run(), isFull);
        // Resuming while the disk is still full is accepted but ends in the same error, and must
        // not spoil the later attempt that has room.
        EXPECT_EQ(download->resume(), dle_status::Success);
        EXPECT_THAT(download.outcome(), isFull);
        volume.resize(10 * kSegment);
        EXPECT_EQ(download->resume(), dle_status::Success);
        EXPECT_THAT(download.outcome(), Completed());
        EXPECT_TRUE(takeOutput());
    }
}

TEST_F(DiskTest, AReadOnlyVolumeIsClosedToTheDownload) {
    SmallVolume volume(at("out"), 10 * kSegment);
    if (!volume) GTEST_SKIP() << "needs the right to mount";
    // The volume is closed before the downloader exists, so its very first write has to fail, and
    // nothing may appear in the folder.
    volume.makeReadOnly();
    const ScriptedServer server(served_);
    Download download(input(server.url("file")));
    EXPECT_THAT(download.run(), FailedWith(-20, 13));
    EXPECT_THAT(outputNames(), IsEmpty());
}

TEST_F(FaultTest, NothingInTheWayIsOverwritten) {
    writeFile(at("out/file"), "mine");
    writeFile(at("precious"), "precious");
    // Both working names are links to a file outside the folder. Opening them for writing would
    // follow the links and destroy "precious".
    std::filesystem::create_symlink(at("precious"), partialFile_);
    std::filesystem::create_symlink(at("precious"), resumeFile_);

    Download download(input(url_));
    EXPECT_THAT(download.run(), FailedWith(-100, 0));
    EXPECT_EQ(download->resume(), dle_status::OperationFailed);
    EXPECT_FALSE(download.errorState().resumable);
    EXPECT_EQ(download->stop(), dle_status::Success);
    // The check wants "file" to be alone in the folder, so both links must be gone by now, while
    // the file they point to and the user's own "file" are unchanged.
    EXPECT_TRUE(takeOutput("mine"));
    EXPECT_EQ(readFile(at("precious")), "precious");

    DLEInputStruct request = input(url_);
    // "precious" is a regular file, so no folder can be made below it.
    request.targetDirectory = at("precious/below");
    EXPECT_THAT(Download(request).run(), FailedWith(-80, 514));
}

}  // namespace
}  // namespace test
