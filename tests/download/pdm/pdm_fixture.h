#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "download/pdm/asset_download_handle.h"
#include "download/pdm/logger_bridge.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "tests/support/validation_data.h"

namespace kelvo::PackageDownloadManager {

using test::kSmallestSegment;
using testing::HasSubstr;

inline void PrintTo(const PDMErrorStruct& error, std::ostream* out) {
    *out << static_cast<int>(error.errorType) << (error.retryable ? " retryable " : " final ")
         << error.message;
}

inline std::string element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}

// `text` with the first `from` in it replaced.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

inline std::string extractAction(int number = 1) {
    return element("action", element("name", "extract") + element("sequence_no", std::to_string(number)));
}

inline std::string manifestOf(const std::string& assets) {
    return element("manifest", element("version", "1.0") + element("asset_list", assets));
}

inline constexpr DLETimings kQuickRetries{.retryDelay = std::chrono::milliseconds(1)};

// A scratch root with the folders "www", for a server, and "out", and with the log captured.
class PDMTest : public test::ScratchRootTest {
protected:
    PDMTest();
    ~PDMTest() override;

    // Puts a file and its validation data into "www".
    void publish(const std::string& name, const std::string& content);

    // The same for an archive or a disk image of `kContents`.
    void publishZip(const std::string& name);
    void publishDiskImage(const std::string& name);
    static const test::Tree kContents;

    // The `asset` element of a published file, with relative paths.
    std::string assetOf(const std::string& name, const std::string& type = "BINARY",
                        const std::string& actions = "") const;

    // One request of each type, into "out". `site` is the address of "www", with its final "/".
    PDMInputStruct fromManifestURL(const std::string& site, const std::string& manifest) const;
    PDMInputStruct fromManifestData(const std::string& site, const std::string& manifest) const;
    PDMInputStruct singleFile(const std::string& address) const;

    static void start(AssetDownloadHandle& handle, const PDMInputStruct& input);

    // Waits until the workflow no longer runs.
    static PDMSnapshot outcomeOf(const AssetDownloadHandle& handle);
    static PDMSnapshot run(const PDMInputStruct& input);

    bool arrived(const std::string& name) const;

    test::LogCapture log_;

private:
    void writeContents() const;
};

MATCHER(Completed, "") {
    *result_listener << testing::PrintToString(arg.error);
    return arg.progress.workflowStatus == PDMWorkflowStatus::Complete && arg.progress.percent == 100 &&
           arg.error == PDMErrorStruct{};
}

// The message repeats the error's type, which it must match.
MATCHER_P2(StoppedBy, status, message, "") {
    *result_listener << testing::PrintToString(arg.error);
    return arg.progress.workflowStatus == status && arg.error.message == message &&
           arg.error.retryable == (status == PDMWorkflowStatus::PausedByError) &&
           static_cast<int>(arg.error.errorType) == std::stoi(arg.error.message.substr(2));
}

inline auto FailedWith(const std::string& message) {
    return StoppedBy(PDMWorkflowStatus::Failed, message);
}

inline auto PausedWith(const std::string& message) {
    return StoppedBy(PDMWorkflowStatus::PausedByError, message);
}

}  // namespace kelvo::PackageDownloadManager
