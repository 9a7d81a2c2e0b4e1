/*
 * Turns the downloader's callbacks into results that a test can wait for, and sets up the served
 * file, the server's faults and the checks of the output folder. Notifications reach execute(),
 * which queues errors and completions under a mutex; outcome() takes them out in order, and run()
 * starts the transfer before it waits. The published bytes in `content_` serve both the validator
 * and the output check, so a new publish() changes what both expect.
 */
#include "download_fixture.h"

#include <filesystem>

void PrintTo(const DLEErrorStruct& error, std::ostream* out) {
    *out << static_cast<int>(error.errorCode) << "/" << error.extendedErrorCode << " " << error.message;
}

namespace test {

using InterceptType = IDleIntercept::InterceptType;
using enum InterceptType;

Download::Download(const DLEInputStruct& input, const DLETimings& timings, Observer observer)
    : observer_(std::move(observer)), downloader_(timings) {
    // The values are walked as a gapless run from 1, so a type added behind
    // INTERCEPT_CONTROLLER_STATUS would get no handler.
    for (int type = 1; type <= static_cast<int>(INTERCEPT_CONTROLLER_STATUS); ++type) {
        downloader_.addIntercept(static_cast<InterceptType>(type), this);
    }
    EXPECT_EQ(downloader_.init(input), dle_status::Success);
}

IDleIntercept::Result Download::execute(InterceptType type, const Payload& payload) {
    // The observer runs outside the lock and before the outcome is queued, so its side effects are
    // done when outcome() returns.
    const Result result = observer_ ? observer_(type, payload) : Result::Accepted;
    const auto* progress = std::get_if<DLEProgress>(&payload);
    if (progress) bytesWritten_ = progress->bytesWritten;
    if (type == INTERCEPT_ERROR || (progress && progress->state == DLEDownloadState::Complete)) {
        const std::lock_guard lock(mutex_);
        outcomes_.push_back(progress ? DLEErrorStruct{} : std::get<DLEErrorStruct>(payload));
        arrived_.notify_all();
    }
    return result;
}

DLEErrorStruct Download::outcome() {
    std::unique_lock lock(mutex_);
    // The predicate also catches an outcome queued before the wait began. Each call removes one
    // entry, so after a resume() the next call reports the next ending.
    if (!arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return !outcomes_.empty(); })) {
        throw std::runtime_error("the download neither ends nor fails");
    }
    const DLEErrorStruct outcome = outcomes_.front();
    outcomes_.pop_front();
    return outcome;
}

DLEErrorStruct Download::run() {
    // When start() fails, the error is read from the downloader's state and not awaited from the
    // queue.
    if (downloader_.start() == dle_status::Success) return outcome();
    EXPECT_NE(errorState().errorCode, DLEErrorCode::None);
    return errorState();
}

DLEErrorStruct Download::errorState() const {
    DLEErrorStruct error;
    downloader_.fetchErrorState(error);
    return error;
}

// The seed picks the bytes and also the file's age in hours: seed 1 dates it one hour back, seed 2
// two.
void DownloadTest::publish(size_t size, unsigned seed) {
    content_ = randomBytes(size, seed);
    writeFile(served_ + "/file", content_);
    // Some ETags tell time only to the second.
    std::filesystem::last_write_time(
        served_ + "/file", std::filesystem::file_time_type::clock::now() - std::chrono::hours(seed));
}

DLEInputStruct DownloadTest::input(const std::string& url, uint32_t segmentSize, uint32_t threads) const {
    DLEInputStruct input;
    input.serverURL = url;
    input.targetDirectory = at("out");
    input.targetFileName = "file";
    input.preferences.segmentSize = segmentSize;
    input.preferences.threadCount = threads;
    return input;
}

Download::Observer DownloadTest::validator(uint32_t segmentSize) const {
    return [this, segmentSize](InterceptType type, const IDleIntercept::Payload& payload) {
        if (type != INTERCEPT_SEGMENT_CHECK) return IDleIntercept::Result::Accepted;
        const auto& segment = std::get<DLESegmentData>(payload);
        const size_t offset = size_t{segment.index} * segmentSize;
        // compare() clips at the end of `content_`, so a short last segment works: of 327803
        // bytes, segment 5 starts at 327680 and has to match the remaining 123.
        const bool valid =
            offset < content_.size() && content_.compare(offset, segmentSize, segment.bytes) == 0;
        return valid ? IDleIntercept::Result::Accepted : IDleIntercept::Result::Rejected;
    };
}

testing::AssertionResult DownloadTest::takeOutput(const std::string& expected) const {
    const std::vector<std::string> names = outputNames();
    const bool alone = names == std::vector<std::string>{"file"};
    const bool right = alone && readFile(at("out/file")) == expected;
    for (const std::string& name : names) {
        std::filesystem::remove(at("out/" + name));
    }
    if (!alone) return testing::AssertionFailure() << "the folder holds " << testing::PrintToString(names);
    return right ? testing::AssertionSuccess() : testing::AssertionFailure() << "wrong bytes";
}

std::vector<std::string> DownloadTest::outputNames() const {
    std::vector<std::string> names;
    // With the error code, a folder that doesn't exist gives an empty list and no exception.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(at("out"), missing)) {
        names.push_back(entry.path().filename());
    }
    std::ranges::sort(names);
    return names;
}

void ScriptedDownloadTest::spoil(int count, std::function<void(HttpReply&)> fault) {
    // The script owns its copy of `count`, and only requests for content use it up.
    server_.script([count, fault](const HttpRequest& request, HttpReply& reply) mutable {
        if (request.wantsContent() && count-- > 0) fault(reply);
    });
}

void ScriptedDownloadTest::stallAt(uint64_t offset) {
    server_.script([offset](const HttpRequest& request, HttpReply& reply) {
        const uint64_t first = request.range ? request.range->first : 0;
        if (!request.wantsContent() || first + reply.body.size() <= offset) return;
        reply.fault = HttpReply::Fault::Stall;
        // For offset 100000, the range from 65536 stalls after 34464 bytes and the one from 131072
        // after none.
        reply.faultAfter = offset - std::min(offset, first);
    });
}

std::vector<uint64_t> ScriptedDownloadTest::rangeStarts(const std::string& userAgent) const {
    std::vector<uint64_t> starts;
    for (const HttpRequest& request : server_.requests()) {
        if (request.wantsContent() && request.range && request.headers.at("user-agent") == userAgent) {
            starts.push_back(request.range->first);
        }
    }
    return starts;
}

}  // namespace test
