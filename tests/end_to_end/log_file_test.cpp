#include "nbtav/nbtav_logger.h"
#include "tests/host/end_to_end_test.h"

namespace test {
namespace {

using LogFileTest = EndToEndTest;

TEST_F(LogFileTest, AHostCanOpenTheLibrarysOwnLogAndOpenItAgain) {
    const std::string file = at("Library/Logs/Kelvo/Installers/NBTAV.log");
    for (int round = 0; round < 2; ++round) {
        const std::unique_ptr<NBTAVLogger> logger(NBTAVLogger::getInstance());
        EXPECT_EQ(NBTAVLogger::getInstance(), logger.get());
        EXPECT_THAT(logger->getLoggerSessionId(), testing::MatchesRegex("[0-9]{5}"));
        EXPECT_TRUE(std::filesystem::remove(file));
    }
}

}  // namespace
}  // namespace test
