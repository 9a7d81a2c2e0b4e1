// Downloads from well-behaved peers, and what the requests look like.

#include <latch>
#include <set>

#include "download_fixture.h"
#include "tests/support/nginx.h"
#include "tests/support/tinyproxy.h"

namespace test {
namespace {

using namespace testing;
using enum IDleIntercept::InterceptType;
using TransferTest = DownloadTest;
using RequestTest = ScriptedDownloadTest;

TEST_F(TransferTest, FilesOfEverySizeArriveByEveryRoute) {
    const Nginx nginx(served_);
    const ScopedVariable trust("SSL_CERT_FILE", nginx.certificateFile());
    for (const size_t size : {0u, 1u, 2u, kSegment, 4 * kSegment, 20 * kSegment + 777}) {
        publish(size);
        for (const std::string& url : {nginx.url("file"), nginx.url("no-ranges/file"), nginx.httpsUrl("file"),
                                       nginx.httpsUrl("no-ranges/file")}) {
            for (const bool singleStream : {false, true}) {
                SCOPED_TRACE(Message()
                             << size << " bytes from " << url << ", single stream " << singleStream);
                DLEInputStruct request = input(url);
                request.preferences.singleStream = singleStream;
                Download download(request, kQuickRetries, validator());
                EXPECT_THAT(download.run(), Completed());
                EXPECT_EQ(download.bytesWritten(), size);
                EXPECT_TRUE(takeOutput());
            }
        }
    }
}

TEST_F(TransferTest, AnUntrustedCertificateFailsHoweverTheSchemeIsWritten) {
    const Nginx nginx(served_);
    const std::string capitals = "HTTPS" + nginx.httpsUrl("file").substr(5);
    for (const std::string& url : {nginx.httpsUrl("file"), capitals}) {
        const DLEErrorStruct error = Download(input(url)).run();
        EXPECT_EQ(error.errorCode, DLEErrorCode::Http);
        EXPECT_FALSE(error.resumable);
    }
    EXPECT_THAT(nginx.requests(), IsEmpty());

    const ScopedVariable trust("SSL_CERT_FILE", nginx.certificateFile());
    EXPECT_THAT(Download(input(capitals)).run(), Completed());
}

TEST_F(TransferTest, FetchesAPartOfAFile) {
    const Nginx nginx(served_);
    const auto fetch = [&](const std::string& path, uint64_t start, uint64_t bytes) {
        DLEInputStruct request = input(nginx.url(path));
        request.preferences.downloadStartAddress = start;
        request.preferences.bytesToDownload = bytes;
        return Download(request).run();
    };
    EXPECT_THAT(fetch("file", 100, 0), Completed());
    EXPECT_TRUE(takeOutput(content_.substr(100)));
    EXPECT_THAT(fetch("file", 7, kSegment + 1), Completed());
    EXPECT_TRUE(takeOutput(content_.substr(7, kSegment + 1)));
    EXPECT_THAT(fetch("no-ranges/file", 0, content_.size()), Completed());
    EXPECT_TRUE(takeOutput());

    EXPECT_THAT(fetch("file", content_.size(), 0), FailedWith(-10, 0));
    EXPECT_THAT(fetch("file", 1, content_.size()), FailedWith(-10, 0));
    EXPECT_THAT(fetch("file", 2, UINT64_MAX), FailedWith(-10, 0));
    EXPECT_THAT(fetch("no-ranges/file", 100, 0), FailedWith(-15, 0));
}

TEST_F(TransferTest, OffsetsReachBeyondFourGibibytes) {
    constexpr uint64_t kStart = (uint64_t{1} << 32) + 5;
    std::filesystem::resize_file(served_ + "/file", kStart);
    writeFile(at("tail"), content_);
    shell("cat " + shellWord(at("tail")) + " >> " + shellWord(served_ + "/file"));
    const Nginx nginx(served_);

    DLEInputStruct request = input(nginx.url("file"));
    request.preferences.downloadStartAddress = kStart;
    EXPECT_THAT(Download(request).run(), Completed());
    EXPECT_TRUE(takeOutput());
}

TEST_F(TransferTest, EachThreadKeepsItsConnection) {
    publish(40 * kSegment);
    const Nginx nginx(served_);
    DLEInputStruct request = input(nginx.url("file"), kSegment, 2);
    request.adaptiveThreadCount = false;
    ASSERT_THAT(Download(request).run(), Completed());

    std::set<int> connections;
    for (const Nginx::Request& answered : nginx.requests()) {
        connections.insert(answered.connection);
    }
    EXPECT_LE(connections.size(), 3u) << "one for the size and one for each thread";
}

TEST_F(TransferTest, FollowsRedirectsOnlyToHttpAndOnlySoFar) {
    const Nginx secure(served_);
    const Nginx nginx(served_, "location = /moved { return 302 " + secure.httpsUrl("file") + "; }" +
                                   "location = /loop { return 302 /loop; }" +
                                   "location = /local { return 302 file://" + served_ + "/file; }");
    const Tinyproxy proxy;
    const ScopedVariable trust("SSL_CERT_FILE", secure.certificateFile());
    const ScopedVariable secureProxy("https_proxy", proxy.url());

    EXPECT_THAT(Download(input(nginx.url("moved"))).run(), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_THAT(proxy.log(), AllOf(HasSubstr("CONNECT 127.0.0.1"), Not(HasSubstr("/moved"))));
    EXPECT_THAT(Download(input(nginx.url("loop"))).run(), FailedWith(-40, -2));
    const DLEErrorStruct local = Download(input(nginx.url("local"))).run();
    EXPECT_THAT(local, FailedWith(-10, 0));
    EXPECT_THAT(local.message,
                AllOf(HasSubstr(nginx.url("local")), HasSubstr("file://" + served_ + "/file")));
}

TEST_F(TransferTest, AProxyWantsTheRightPassword) {
    const Nginx nginx(served_);
    const Tinyproxy proxy("ann", "secret");
    const ScopedVariable trust("SSL_CERT_FILE", nginx.certificateFile());
    const ScopedVariable plainProxy("http_proxy", proxy.url());
    const ScopedVariable secureProxy("https_proxy", proxy.url());

    for (const std::string& url : {nginx.url("file"), nginx.httpsUrl("file")}) {
        for (const bool singleStream : {false, true}) {
            SCOPED_TRACE(Message() << url << ", single stream " << singleStream);
            DLEInputStruct request = input(url);
            DLEPrefStruct& preferences = request.preferences;
            preferences.singleStream = singleStream;
            Download download(request);
            const auto tryAgain = [&] {
                EXPECT_EQ(download->setPreferences(preferences), dle_status::Success);
                if (!singleStream) return download.run();
                EXPECT_EQ(download->resume(), dle_status::Success);
                return download.outcome();
            };

            EXPECT_THAT(download.run(), AllOf(FailedWith(-8, 407), Field(&DLEErrorStruct::resumable, true)));
            preferences.proxyUserName = "ann";
            preferences.proxyPassword = "wrong";
            EXPECT_THAT(tryAgain(), FailedWith(-8, 407));
            preferences.proxyUserName = "";
            preferences.proxyPassword = "secret";
            EXPECT_THAT(tryAgain(), Completed());
            EXPECT_TRUE(takeOutput());
        }
    }

    const ScopedVariable exception("no_proxy", "127.0.0.1");
    EXPECT_THAT(Download(input(nginx.url("file"))).run(), Completed());
}

TEST_F(RequestTest, AStreamNeedsNoLength) {
    DLEInputStruct request = input(url_);
    request.preferences.singleStream = true;
    for (const auto framing : {HttpReply::Framing::Chunked, HttpReply::Framing::UntilClose}) {
        spoil(kAlways, [=](HttpReply& reply) { reply.framing = framing; });
        for (const size_t size : {0u, 1u, kSegment, kSegment + 1, 40 * kSegment + 777}) {
            publish(size);
            EXPECT_THAT(Download(request, kQuickRetries, validator()).run(), Completed()) << size;
            EXPECT_TRUE(takeOutput()) << size;
        }
    }
}

TEST_F(RequestTest, AServersOwn401IsNotBlamedOnTheProxy) {
    const Tinyproxy proxy("ann", "secret");
    const ScopedVariable plainProxy("http_proxy", proxy.url());
    server_.script([](const HttpRequest&, HttpReply& reply) {
        reply = {.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"shop\""}}};
    });
    DLEInputStruct request = input(url_);
    request.preferences.proxyUserName = "ann";
    request.preferences.proxyPassword = "secret";
    EXPECT_THAT(Download(request).run(), FailedWith(-7, 401));
}

TEST_F(RequestTest, CarriesItsHeadersAndNoOthers) {
    DLEInputStruct request = input(server_.url("file?a b=%2F%26%zz&é"));
    request.referer = "somewhere";
    request.preferences.singleStream = true;
    request.preferences.extraHeaders = {{"X-Api-Key", "k"}, {"X-Evil", "1\r\nX-Injected: 1"}, {"X\nY", "1"}};
    ASSERT_THAT(Download(request).run(), Completed());
    request.preferences.extraHeaders = {{"user-agent", "mine"}};
    Download(request).run();

    const std::vector<HttpRequest> sent = server_.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/file?a%20b=%2F%26%25zz&%C3%A9");
    EXPECT_THAT(sent[0].headers, ElementsAre(Pair("cookie", ""), Key("host"),
                                             Pair("user-agent", "Brightvale"), Pair("x-api-key", "k")));
    EXPECT_EQ(sent[1].headers.at("user-agent"), "mine");
}

TEST_F(RequestTest, SendsCookiesBackButNotOnToAnotherServer) {
    ScriptedServer mirror(served_);
    writeFile(served_ + "/jar/file", "");
    server_.script([&](const HttpRequest& request, HttpReply& reply) {
        if (request.method == "HEAD") {
            reply.headers.insert({{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2; Path=/jar"}});
        } else {
            reply = {.status = 307, .headers = {{"Location", mirror.url("file")}}, .body = "moved"};
        }
    });
    ASSERT_THAT(Download(input(server_.url("jar/file"))).run(), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_EQ(server_.requests().back().headers.at("cookie"), "a=1;b=2;");
    EXPECT_THAT(mirror.requests().back().headers, Not(Contains(Key("cookie"))));
}

TEST_F(RequestTest, ACookieBelongsToTheServerThatSetIt) {
    ScriptedServer mirror(served_);
    // Cookies tell hosts apart, not ports.
    std::string mirrorUrl = mirror.url("tin/file");
    mirrorUrl.replace(mirrorUrl.find("127.0.0.1"), 9, "localhost");
    writeFile(served_ + "/tin/file", content_);
    mirror.script([](const HttpRequest&, HttpReply& reply) { reply.headers.insert({"Set-Cookie", "m=1"}); });
    server_.script([&, moved = false](const HttpRequest&, HttpReply& reply) mutable {
        if (!std::exchange(moved, true)) reply = {.status = 307, .headers = {{"Location", mirrorUrl}}};
    });
    DLEInputStruct request = input(server_.url("tin/file"));
    request.preferences.singleStream = true;
    ASSERT_THAT(Download(request).run(), Completed());
    ASSERT_TRUE(takeOutput());
    ASSERT_EQ(mirror.requests().size(), 1u);

    ASSERT_THAT(Download(request).run(), Completed());
    ASSERT_TRUE(takeOutput());
    EXPECT_EQ(server_.requests().back().headers.at("cookie"), "");
    request.serverURL = mirrorUrl;
    ASSERT_THAT(Download(request).run(), Completed());
    EXPECT_EQ(mirror.requests().back().headers.at("cookie"), "m=1;");
    EXPECT_TRUE(takeOutput());
}

TEST_F(RequestTest, SegmentsAreCheckedSideBySide) {
    publish(3 * kSegment);
    std::latch allInside(3);
    DLEInputStruct request = input(url_);
    request.adaptiveThreadCount = false;
    Download download(request, kQuickRetries, [&](auto type, const auto&) {
        if (type == INTERCEPT_SEGMENT_CHECK) allInside.arrive_and_wait();
        return IDleIntercept::Result::Accepted;
    });
    EXPECT_THAT(download.run(), Completed());
}

TEST_F(RequestTest, ASlowWriterHoldsTheDownloadBack) {
    publish(30 * kSegment);
    std::atomic<int> unwritten = 0;
    std::atomic<int> most = 0;
    DLEInputStruct request = input(url_, kSegment, 2);
    request.adaptiveThreadCount = false;
    Download download(request, kQuickRetries, [&](auto type, const auto&) {
        if (type == INTERCEPT_SEGMENT_CHECK) ++unwritten;
        if (type == INTERCEPT_SEGMENT_WRITTEN) {
            eventually([&] { return unwritten >= 4 || most >= 4; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            most = std::max<int>(most, unwritten--);
        }
        return IDleIntercept::Result::Accepted;
    });
    EXPECT_THAT(download.run(), Completed());
    EXPECT_EQ(most, 4) << "two buffers for each thread";
}

}  // namespace
}  // namespace test
