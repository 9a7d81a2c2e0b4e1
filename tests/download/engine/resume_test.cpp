// Carrying a download over to a later run.

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "download_fixture.h"
#include "tests/support/nginx.h"

namespace test {
namespace {

using namespace std::string_literals;
using namespace testing;

std::string counter(uint32_t count) {
    const std::string digits = std::to_string(count);
    return std::string(20 - digits.size(), ' ') + digits + "\n";
}

class ResumeTest : public ScriptedDownloadTest {
protected:
    // Leaves the files of a download that got through its first two segments.
    void downloadTwoSegments() {
        stallAt(2 * kSegment);
        Download download(input(url_));
        ASSERT_EQ(download->start(), dle_status::Success);
        ASSERT_TRUE(eventually([&] { return download.bytesWritten() == 2 * kSegment; }));
        download->close();
        server_.script(nullptr);
    }

    // Runs the download to its end, and answers where the ranges that this took began.
    std::vector<uint64_t> finish() {
        DLEInputStruct request = input(url_);
        request.userAgent = "run " + std::to_string(++runs_);
        Download download(request);
        EXPECT_THAT(download.run(), Completed());
        EXPECT_EQ(download.bytesWritten(), content_.size());
        EXPECT_TRUE(takeOutput());
        return rangeStarts(request.userAgent);
    }

    void overwrite(const std::string& path, size_t offset, const std::string& bytes) {
        writeFile(path, readFile(path).replace(offset, bytes.size(), bytes));
    }

    int runs_ = 0;
};

TEST_F(ResumeTest, TheResumeFileHasItsFormat) {
    server_.script([](const HttpRequest& request, HttpReply& reply) {
        reply.headers.find("ETag")->second = "\"v1\"";
        if (request.wantsContent() && request.range->first != kSegment) reply.fault = HttpReply::Fault::Stall;
    });
    Download download(input(url_));
    ASSERT_EQ(download->start(), dle_status::Success);
    ASSERT_TRUE(eventually([&] { return download.bytesWritten() == kSegment; }));
    download->close();

    EXPECT_EQ(readFile(resumeFile_),
              "Kelvo_Download_001\n" + std::string(20, '\0') + counter(kSegment) + std::string(4 * 21, '\0') +
                  "<headers>@START@DOWNLOAD_START_ADDRESS{|}0@END@@START@ETAG{|}\"v1\"@END@"
                  "@START@FILE_SIZE{|}327803@END@@START@NO_Of_BYTES_TO_DOWNLOAD{|}327803@END@"
                  "@START@SEGMENT_SIZE{|}65536@END@@START@SERVER_PATH{|}" +
                  url_ + "@END@</headers>");

    server_.script(
        [](const HttpRequest&, HttpReply& reply) { reply.headers.find("ETag")->second = "\"v1\""; });
    EXPECT_THAT(finish(), AllOf(Contains(0), Not(Contains(kSegment))));
}

TEST_F(ResumeTest, CountersSayWhereEachSegmentGoesOn) {
    downloadTwoSegments();
    writeFile(partialFile_, content_);
    overwrite(resumeFile_, 18 + 2 * 21,
              counter(1000) + counter(kSegment + 1) + "no number at all    \n" + counter(123));
    EXPECT_THAT(finish(), UnorderedElementsAre(2 * kSegment + 1000, 3 * kSegment, 4 * kSegment));

    downloadTwoSegments();
    writeFile(partialFile_, content_);
    overwrite(resumeFile_, 18 + 2 * 21,
              counter(kSegment) + counter(kSegment) + counter(kSegment) + counter(123));
    EXPECT_THAT(finish(), IsEmpty());
}

TEST_F(ResumeTest, DoubtfulFilesAreNotTrusted) {
    const auto replaceInResumeFile = [&](const std::string& from, const std::string& to) {
        return [=, this] { overwrite(resumeFile_, readFile(resumeFile_).find(from), to); };
    };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"new content", [&] { publish(content_.size(), 2); }},
        {"short file", [&] { std::filesystem::resize_file(partialFile_, kSegment); }},
        {"no file", [&] { std::filesystem::remove(partialFile_); }},
        {"magic", replaceInResumeFile("Kelvo", "Kelva")},
        {"cut headers", replaceInResumeFile("</headers>", "\0"s)},
        {"address", replaceInResumeFile("/file@", "/fill@")},
        {"size", replaceInResumeFile("FILE_SIZE{|}3", "FILE_SIZE{|}4")},
        {"segment size", replaceInResumeFile("65536@", "65537@")},
        {"overlong headers", replaceInResumeFile("</headers>", std::string(1 << 20, ' ') + "</headers>")},
        {"start", replaceInResumeFile("ADDRESS{|}0", "ADDRESS{|}1")},
        {"rewritten by a stream",
         [&] {
             DLEInputStruct request = input(url_);
             request.preferences.singleStream = true;
             stallAt(0);
             Download(request)->start();
             server_.script(nullptr);
             // A stream that ends removes what it wrote, which a crash would leave.
             std::ofstream(partialFile_, std::ios::app).close();
             std::filesystem::resize_file(partialFile_, content_.size());
         }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        downloadTwoSegments();
        damage();
        EXPECT_THAT(finish(), IsSupersetOf({0u, kSegment}));
    }
}

TEST_F(ResumeTest, OnlyTheHeadersOfALongResumeFileAreRead) {
    const auto mostMemory = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return uint64_t(usage.ru_maxrss) << 10;
    };
    constexpr uint64_t kLength = 256 << 20;
    downloadTwoSegments();
    std::filesystem::resize_file(resumeFile_, kLength);
    const uint64_t before = mostMemory();
    EXPECT_THAT(finish(), AllOf(Not(Contains(0)), Not(Contains(kSegment))));
    EXPECT_LT(mostMemory() - before, kLength / 4);
}

TEST_F(ResumeTest, AServerWithoutETagsIsResumedToo) {
    const auto script = [&](bool stalls) {
        server_.script([stalls](const HttpRequest& request, HttpReply& reply) {
            reply.headers.erase("ETag");
            if (stalls && request.wantsContent() && request.range->first > 0) {
                reply.fault = HttpReply::Fault::Stall;
            }
        });
    };
    script(true);
    {
        Download download(input(url_));
        ASSERT_EQ(download->start(), dle_status::Success);
        ASSERT_TRUE(eventually([&] { return download.bytesWritten() == kSegment; }));
    }
    script(false);
    EXPECT_THAT(finish(), Not(Contains(0)));
}

using KillTest = DownloadTest;

TEST_F(KillTest, ANewRunFetchesOnlyWhatIsMissing) {
    constexpr uint32_t kLarge = 1 << 20;
    publish(3 * kLarge);
    // The second segment slows to a crawl past its middle for as long as the marker is there.
    const Nginx nginx(served_,
                      "set $gate $http_range; if (-f " + at("marker") + ") { set $gate slow-$http_range; }" +
                          "if ($gate ~ ^slow-bytes=1048576-) { set $limit_rate 1k; } limit_rate_after 600k;");
    writeFile(at("marker"), "");
    const DLEInputStruct request = input(nginx.url("file"), kLarge, 1);

    ChildProcess first([&] { return static_cast<int>(Download(request).run().errorCode); });
    ASSERT_TRUE(eventually([&] {
        const std::string counters = exists(resumeFile_) ? readFile(resumeFile_) : "";
        return counters.size() > 60 && counters[59] == '\n';
    }));
    ASSERT_EQ(first.kill(), 128 + SIGKILL);
    const uint64_t kept = kLarge + std::stoul(readFile(resumeFile_).substr(39, 20));
    std::filesystem::remove(at("marker"));

    const auto fetched = [&] {
        uint64_t bytes = 0;
        int secondRun = 0;
        int heads = 0;
        for (const Nginx::Request& answered : nginx.requests()) {
            if (answered.method == "HEAD" && ++heads == 2) secondRun = answered.connection;
            if (secondRun != 0 && answered.connection > secondRun) bytes += answered.bodyBytes;
        }
        return bytes;
    };
    EXPECT_THAT(Download(request, kQuickRetries, validator(kLarge)).run(), Completed());
    EXPECT_TRUE(takeOutput());
    EXPECT_TRUE(eventually([&] { return fetched() >= content_.size() - kept; }));
    EXPECT_EQ(fetched(), content_.size() - kept);
}

}  // namespace
}  // namespace test
