#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/exceptions.h"
#include "tests/support/log_capture.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

// The layers of the library, whose failures reach the host.
constexpr const char* kLayers[] = {"api", "commands", "db", "download", "engine", "platform", "util"};

// The one place that makes a failure from its status and reason.
constexpr const char* kFailureItself = "engine/core/exceptions.h";

std::string withoutComment(const std::string& line) {
    const size_t comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

// "file:line: text" for every line that makes a failure other than through `failure`, which would leave its
// reason out of the log or its logged line out of the host's report.
std::vector<std::string> failuresMadeByHand() {
    const std::regex made(R"(\bCException\s*[({])");
    std::vector<std::string> found;
    for (const char* layer : kLayers) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(NBTAV_SOURCE_DIR) / layer)) {
            const std::string extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            const std::string name = fs::relative(entry.path(), NBTAV_SOURCE_DIR).string();
            if (name == kFailureItself) continue;

            std::ifstream source(entry.path());
            std::string line;
            for (int number = 1; std::getline(source, line); ++number) {
                if (std::regex_search(withoutComment(line), made)) {
                    found.push_back(name + ":" + std::to_string(number) + ": " + line);
                }
            }
        }
    }
    return found;
}

TEST(Failures, LeaveEveryFunctionThroughFailure) {
    EXPECT_THAT(failuresMadeByHand(), IsEmpty());
}

TEST(Failures, CarryTheLineThatTheyLog) {
    LogCapture log;
    NB::setHostLogFunction(LogCapture::function);
    const std::shared_ptr<void> restore(nullptr, [](void*) { NB::setHostLogFunction(nullptr); });
    const NB::HostLog channel("Test");
    const NB::CException failed =
        NB::failure(channel, NBTAV_ERROR_EXTRACT, "Failed to extract '%s' (%d)", std::string("a\nb"), 7);
    EXPECT_EQ(failed.code(), NBTAV_ERROR_EXTRACT);
    EXPECT_EQ(failed.reason(), "Failed to extract 'a\\nb' (7)");
    EXPECT_THAT(log.lines(), ElementsAre("60 Test: Failed to extract 'a\\nb' (7)"));

    const NB::CException expected =
        NB::failure(channel, ixel::Log_Level::Info, NBTAV_ERROR_NOTHING_TO_DO, "Nothing for %s", "SMPL");
    EXPECT_EQ(expected.reason(), "Nothing for SMPL");
    EXPECT_EQ(log.lines().back(), "30 Test: Nothing for SMPL");
}

}  // namespace
}  // namespace test
