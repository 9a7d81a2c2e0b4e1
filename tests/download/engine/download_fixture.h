#pragma once

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "download/engine/dav_library.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "tests/support/scripted_server.h"

namespace test {

inline constexpr uint32_t kSegment = 64 << 10;
inline constexpr DLETimings kQuickRetries{.retryDelay = std::chrono::milliseconds(1),
                                          .backoffSecond = std::chrono::milliseconds(1)};

// An initialised downloader with a handler for every notification.
class Download final : public IDleIntercept {
public:
    using Observer = std::function<Result(InterceptType, const Payload&)>;

    explicit Download(const DLEInputStruct& input, const DLETimings& timings = kQuickRetries,
                      Observer observer = nullptr);
    ~Download() { downloader_.close(); }

    DAVFileDownloader* operator->() { return &downloader_; }

    // Waits for the next error or for the completion, which has the code None.
    DLEErrorStruct outcome();

    // `start`, and its error or the outcome.
    DLEErrorStruct run();

    DLEErrorStruct errorState() const;
    uint64_t bytesWritten() const { return bytesWritten_; }

private:
    Result execute(InterceptType type, const Payload& payload) override;

    Observer observer_;
    std::atomic<uint64_t> bytesWritten_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<DLEErrorStruct> outcomes_;
    DAVFileDownloader downloader_;
};

MATCHER(Completed, "") {
    return arg.errorCode == DLEErrorCode::None;
}

MATCHER_P2(FailedWith, code, extendedCode, "") {
    return static_cast<int>(arg.errorCode) == code && arg.extendedErrorCode == extendedCode;
}

// Serves ROOT/served, and downloads to ROOT/out/file.
class DownloadTest : public ScratchRootTest {
protected:
    DownloadTest() { publish(5 * kSegment + 123); }

    // Replaces the served "file" and `content_`.
    void publish(size_t size, unsigned seed = 1);

    DLEInputStruct input(const std::string& url, uint32_t segmentSize = kSegment, uint32_t threads = 0) const;

    // Compares each segment with `content_`, as a validator would.
    Download::Observer validator(uint32_t segmentSize = kSegment) const;

    // Whether the output folder holds `expected` as "file" and nothing else. Empties it.
    testing::AssertionResult takeOutput(const std::string& expected) const;
    testing::AssertionResult takeOutput() const { return takeOutput(content_); }

    std::vector<std::string> outputNames() const;

    std::string content_;
    const std::string served_ = at("served");
    const std::string partialFile_ = at("out/file.kemdownload");
    const std::string resumeFile_ = at("out/file.kemdownload.kemd");
};

class ScriptedDownloadTest : public DownloadTest {
protected:
    // Applies `fault` to the next `count` requests for content.
    void spoil(int count, std::function<void(HttpReply&)> fault);
    static constexpr int kAlways = 1'000'000;

    // Lets the bytes before `offset` through, and stalls there and in every later range.
    void stallAt(uint64_t offset);

    // Where the ranges began that were asked for under that name. It tells one run's requests from the late
    // ones of the run before.
    std::vector<uint64_t> rangeStarts(const std::string& userAgent = "Brightvale") const;

    ScriptedServer server_{served_};
    const std::string url_ = server_.url("file");
};

}  // namespace test

void PrintTo(const DLEErrorStruct& error, std::ostream* out);
