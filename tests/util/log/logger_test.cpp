#include "util/log/logger.h"

#include <gmock/gmock.h>

#include "util/log/log_target_base.h"
#include "util/log/log_utils.h"
#include "util/log/logging_core.h"

namespace ixel {
namespace {

using testing::ElementsAre;

// Notes what happens to it in a journal that several targets may share.
class RecordingTarget : public LogTargetBase {
public:
    RecordingTarget(std::string name, std::vector<std::string>& journal)
        : LogTargetBase("ID"), name_(std::move(name)), journal_(journal) {}

    bool SetStreamHandle(platform::UniqueFd&) override { return true; }
    bool onRegisterTarget() override { return note("registered") && name_ != "refusing"; }
    bool onUnregisterTarget() override { return note("unregistered"); }

    bool writeLog(const LogRecord& record) override {
        std::string text = std::to_string(static_cast<int>(record.level)) + " ";
        for (const char* context : record.context) {
            text += context + std::string(",");
        }
        std::array<char, 64> message{};
        getLogMessage(message, record.format, record.arguments);
        return note(text + message.data());
    }

private:
    bool note(const std::string& event) {
        journal_.push_back(name_ + " " + event);
        return true;
    }

    std::string name_;
    std::vector<std::string>& journal_;
};

class LoggerTest : public testing::Test {
protected:
    LoggingCore& core_ = *LoggingCore::getInstance();
    std::vector<std::string> journal_;
    RecordingTarget a_{"a", journal_};
    RecordingTarget b_{"b", journal_};
    Logger logger_{"ID", "S", "D", nullptr, "C"};
};

TEST_F(LoggerTest, EachCallBecomesOneRecordOrNone) {
    core_.registerTarget(&a_);
    logger_.trace("%d", 1);
    logger_.debug("%d", 2);
    logger_.info("%d", 3);
    logger_.warn(nullptr, "%d", 4);
    logger_.error("T", "%d", 5);
    logger_.fatal("T", "%d", 6);
    logger_.log(Log_Level::None, "x", "y", "%d", 7);
    EXPECT_TRUE(logger_.setSubDomain("U"));
    EXPECT_FALSE(logger_.setDomain(nullptr));
    logger_.logTrace("O", "%d", 1);
    logger_.logDebug("O", "%d", 2);
    logger_.logInfo("O", "%d", 3);
    logger_.logWarn("O", "T", "%d", 4);
    logger_.logError("O", "T", "%d", 5);
    logger_.logFatal("O", "T", "%d", 6);

    logger_.info(nullptr);
    logger_.logInfo(nullptr, "no component");
    logger_.logWarn("O", nullptr, "no tag");
    Logger("other").info("no target");
    core_.unregisterTarget(&a_);

    EXPECT_THAT(journal_,
                ElementsAre("a registered", "a 10 S,D,,C,,,1", "a 20 S,D,,C,,,2", "a 30 S,D,,C,,,3",
                            "a 40 S,D,,C,,,4", "a 50 S,D,,C,T,,5", "a 60 S,D,,C,T,,6", "a 70 S,D,,C,x,y,7",
                            "a 10 S,D,U,O,,,1", "a 20 S,D,U,O,,,2", "a 30 S,D,U,O,,,3", "a 40 S,D,U,O,T,,4",
                            "a 50 S,D,U,O,T,,5", "a 60 S,D,U,O,T,,6", "a unregistered"));
}

TEST_F(LoggerTest, EveryTargetGetsAllTheArgumentsOnceInOrderOfRegistration) {
    RecordingTarget refusing("refusing", journal_);
    EXPECT_FALSE(core_.registerTarget(nullptr));
    EXPECT_FALSE(core_.registerTarget(&refusing));
    for (RecordingTarget* target : {&b_, &a_, &b_}) {
        EXPECT_TRUE(core_.registerTarget(target));
    }
    logger_.info("%s %.1f", "text", 2.5);

    EXPECT_FALSE(core_.unregisterTarget(&refusing));
    for (RecordingTarget* target : {&b_, &a_, &refusing}) {
        EXPECT_TRUE(core_.unregisterTarget(target));
    }
    EXPECT_THAT(journal_, ElementsAre("refusing registered", "b registered", "a registered", "b registered",
                                      "b 30 S,D,,C,,,text 2.5", "a 30 S,D,,C,,,text 2.5", "b unregistered",
                                      "a unregistered"));
}

TEST_F(LoggerTest, ATargetUnderTwoIdentifiersHearsOnlyOfLeavingTheLast) {
    core_.registerTarget(&a_);
    a_.setIdentifier("second");
    core_.registerTarget(&a_);
    core_.unregisterTarget(&a_);
    EXPECT_THAT(journal_, ElementsAre("a registered", "a registered"));

    a_.setIdentifier("ID");
    core_.unregisterTarget(&a_);
    EXPECT_EQ(journal_.back(), "a unregistered");
}

TEST_F(LoggerTest, SessionIdsHaveFiveDigits) {
    EXPECT_THAT(LoggingCore::generateSessionId(), testing::MatchesRegex("[1-9][0-9]{4}"));
}

}  // namespace
}  // namespace ixel
