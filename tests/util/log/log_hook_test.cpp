#include "util/log/log_hook.h"

#include <gmock/gmock.h>

#include <cerrno>

#include "tests/support/log_capture.h"
#include "util/files/file_system_utils.h"

namespace IXELUtils {
namespace {

using testing::ElementsAre;

TEST(LogHook, AMessageReachesOnlyTheFirstDestinationThatIsSet) {
    test::LogCapture own;
    test::LogCapture logger;
    test::LogCapture function;
    constexpr LogHook log("Widget");

    SetLogger(test::LogCapture::function, &logger);
    log.to(&own).error("to %s", "own");
    log.warn("to %s, %d%%, %zu", std::string("function"), ixel::Log_Level::Debug, size_t{1} << 40);
    SetLogger(nullptr, &logger);
    log.info("to logger");
    SetLogger(nullptr, nullptr);
    log.fatal("to nobody");

    EXPECT_THAT(own.lines(), ElementsAre("50 Widget: to own"));
    EXPECT_THAT(function.lines(), ElementsAre("40 Widget: to function, 20%, 1099511627776"));
    EXPECT_THAT(logger.lines(), ElementsAre("30 Widget: to logger"));
}

// As a destination that opens a file, or fails to, would.
void changeErrno(int, const char*, const char*, const char*, const char*, const char*, ...) {
    errno = ENOENT;
}

void changeErrnoToo(FileSystemUtils::LogLevel, const char*) {
    errno = ENOENT;
}

TEST(LogHook, ALineLoggedBeforeAFailureIsReportedLeavesItsErrno) {
    constexpr LogHook log("Widget");
    SetLogger(changeErrno, nullptr);
    FileSystemUtils::SetLogFn(changeErrnoToo);

    errno = EIO;
    log.warn("Failed to write '%s'", std::string("file"));
    EXPECT_EQ(errno, EIO);
    FileSystemUtils::LogMessage(FileSystemUtils::LogLevel::Warning, "Failed to write '%s'", "file");
    EXPECT_EQ(errno, EIO);

    SetLogger(nullptr, nullptr);
    FileSystemUtils::SetLogFn(nullptr);
}

}  // namespace
}  // namespace IXELUtils
