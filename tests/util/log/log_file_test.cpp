#include <gmock/gmock.h>
#include <sys/stat.h>

#include <deque>
#include <set>
#include <sstream>
#include <thread>

#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "tests/support/small_volume.h"
#include "util/log/log_folders.h"
#include "util/log/log_target_default.h"
#include "util/log/log_utils.h"
#include "util/log/logger.h"
#include "util/log/logging_core.h"

namespace ixel {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;

constexpr size_t kMebibyte = 1024 * 1024;

// A target that is registered for as long as it lives.
struct OpenLog : LogTargetDefault {
    explicit OpenLog(const std::string& folder,
                     std::chrono::milliseconds lockTimeout = std::chrono::minutes(1))
        : LogTargetDefault("ID", lockTimeout) {
        isOpen = setLogFile("ZOV.log", folder.c_str()) && LoggingCore::getInstance()->registerTarget(this);
    }
    ~OpenLog() override { LoggingCore::getInstance()->unregisterTarget(this); }

    bool isOpen;
};

class LogFileTest : public test::ScratchRootTest {
protected:
    LogFileTest() { fs::create_directory(folder_); }

    // Sends a finished message, dated so many minutes from now.
    static void logAfter(int minutes, const std::string& message) {
        const uint64_t then = (time(nullptr) + minutes * 60) * uint64_t{1000};
        LoggingCore::getInstance()->log("ID", {.format = message.c_str(), .time = then});
    }

    static std::vector<std::string> namesIn(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.insert(entry.path().lexically_relative(folder));
        }
        return {names.begin(), names.end()};
    }

    static std::string segmentOf(int daysAgo, const std::string& time) {
        std::string date;
        getOffSetDate(date, -daysAgo);
        return "ZOV " + date + " " + time + ".log";
    }

    static std::string inLogsFolder(const std::string& relativePath) {
        return platform::consoleUser()->home + "/Library/Logs/" + relativePath;
    }

    const std::string folder_ = at("logs");
    const std::string file_ = at("logs/ZOV.log");
    Logger logger_{"ID"};
};

TEST_F(LogFileTest, WritesOneLinePerRecordOfItsLevel) {
    const test::ScopedVariable zone("TZ", "UTC0");
    tzset();
    const OpenLog log(folder_);
    LoggingCore::getInstance()->log(
        "ID", {Log_Level{35}, {"a", "b", nullptr, "d", "e", "f"}, "100%d", nullptr, 1'234'067});
    logger_.debug("below the level");
    logger_.info("%s", std::string(5000, 'x').c_str());

    const std::string thread = std::to_string(gettid());
    std::istringstream lines(test::readFile(file_));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "01/01/70 00:20:34:067 | [ALL] | a | b |  | d | e | f | " + thread + " | 100%d");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(21), " | [INFO] |  |  |  |  |  |  | " + thread + " | " + std::string(4094, 'x'));
    EXPECT_FALSE(std::getline(lines, line));
    EXPECT_EQ(test::modeOf(file_) & (S_IWGRP | S_IWOTH), 0u);
}

TEST_F(LogFileTest, TextFromOutsideStaysOnTheLineOfItsRecord) {
    const OpenLog log(folder_);
    logger_.log(Log_Level::Info, "tag\n", "", "Fetching %s of %s", "https://host/a\r\n01/01/70 | [ERROR]",
                "1\x1b[2J");
    LoggingCore::getInstance()->log("ID", {.context = {"\t"}, .format = "finished\n\n"});

    const std::string content = test::readFile(file_);
    EXPECT_EQ(std::ranges::count(content, '\n'), 2) << content;
    EXPECT_THAT(content, HasSubstr(" | tag\\n |  | "));
    EXPECT_THAT(content, HasSubstr(" | Fetching https://host/a\\r\\n01/01/70 | [ERROR] of 1\\x1b[2J\n"));
    EXPECT_THAT(content, HasSubstr("[INFO] | \\t | "));
    EXPECT_THAT(content, EndsWith(" | finished\\n\\n\n"));
}

TEST_F(LogFileTest, ShowsNoThreadIdOnOldSystems) {
    const test::ScopedVariable version("NBTAV_OS_VERSION", "10.5.8");
    const OpenLog log(folder_);
    logger_.info("text");
    EXPECT_THAT(test::readFile(file_), EndsWith("[INFO] |  |  |  |  |  |  |  | text\n"));
}

TEST_F(LogFileTest, AnAccessTokenNeverReachesTheFile) {
    const OpenLog log(folder_);
    logger_.error("", "Bearer %s.%s.c2ln", "eyJhbGci", "eyJzZWNyZXQ");
    EXPECT_THAT(test::readFile(file_),
                MatchesRegex("[^J]*\\[WARN\\][^J]* Found access/device token. Log skipped.\n"));

    for (const char* harmless : {"eyJ alone", "only .eyJ"}) {
        logger_.info("%s", harmless);
        EXPECT_THAT(test::readFile(file_), EndsWith(harmless + std::string("\n")));
    }
}

TEST_F(LogFileTest, TheFirstMarkerFileLowersTheLevel) {
    OpenLog log(folder_);
    const auto levelFor = [&](Log_Level requested) {
        log.setLogLevel(requested);
        return log.getLogLevel();
    };
    fs::create_directory(inLogsFolder("ZOV.trace"));
    EXPECT_EQ(levelFor(Log_Level::Warn), Log_Level::Warn);
    fs::remove(inLogsFolder("ZOV.trace"));

    const std::pair<const char*, Log_Level> weakestFirst[] = {{"ilm.debug", Log_Level::Debug},
                                                              {"ilm.trace", Log_Level::Trace},
                                                              {"ZOV.debug", Log_Level::Debug},
                                                              {"ZOV.trace", Log_Level::Trace}};
    for (const auto& [marker, level] : weakestFirst) {
        test::writeFile(inLogsFolder(marker), "");
        EXPECT_EQ(levelFor(Log_Level::Info), level) << marker;
        EXPECT_EQ(levelFor(Log_Level::Trace), Log_Level::Trace) << marker;
    }
}

TEST_F(LogFileTest, ABadFileRefusesRegistrationUntilAGoodOneIsSet) {
    LogTargetDefault target("ID");
    EXPECT_FALSE(target.setLogFile("../ZOV.log", folder_.c_str()));
    EXPECT_FALSE(target.onRegisterTarget());
    EXPECT_FALSE(target.setLogFile("ZOV.log", at("missing").c_str()));
    EXPECT_FALSE(target.onRegisterTarget());

    EXPECT_TRUE(target.setLogFile(nullptr, folder_.c_str()));
    EXPECT_TRUE(target.onRegisterTarget());
    EXPECT_TRUE(target.setLogFile("second.log", folder_.c_str()));
    target.writeLog({.format = "moved"});
    EXPECT_EQ(test::readFile(file_), "");
    EXPECT_THAT(test::readFile(at("logs/second.log")), EndsWith("moved\n"));
}

TEST_F(LogFileTest, TheDefaultFoldersBelongToTheConsoleUser) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    EXPECT_TRUE(LogTargetDefault("ID").setLogFile("", ""));
    EXPECT_TRUE(test::exists(inLogsFolder("Brightvale/WUP/IXEL.log")));

    const std::pair<const char*, mode_t> folders[] = {
        {"..", 0700}, {".", 0700}, {"Brightvale", 0755}, {"Brightvale/WUP", 0755}};
    for (const auto& [name, mode] : folders) {
        EXPECT_EQ(test::ownerOf(inLogsFolder(name)), platform::consoleUser()->uid) << name;
        EXPECT_EQ(test::modeOf(inLogsFolder(name)), mode) << name;
    }

    chmod(inLogsFolder("Brightvale/WUP").c_str(), 0700);
    EXPECT_TRUE(LogTargetDefault("ID").setLogFile("", ""));
    EXPECT_EQ(test::modeOf(inLogsFolder("Brightvale/WUP")), 0700u);
}

// She may have made the folders, or renamed someone else's into their names: each is used as it stands, and
// only what root makes in her home is hers, with her modes.
TEST_F(LogFileTest, FoldersThatAreThereAreUsedAsTheyStandAndNoneIsOpenedToAll) {
    SKIP_UNLESS_ROOT();
    const test::OtherUser her = test::otherUser();
    const test::OtherUser third = test::otherUser("nbtav-mallory");
    const std::string home = test::settleIn(her, root());
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", her.name);
    const std::string logs = home + "/Library/Logs";
    test::shellAs(her, "mkdir -p " + test::shellWord(logs) + " && chmod 0777 " + test::shellWord(logs) +
                           " && mkdir -m 0700 " + test::shellWord(logs + "/Brightvale"));
    test::shellAs(third, "mkdir -m 0700 " + test::shellWord(logs + "/private"));

    EXPECT_TRUE(createSharedLogFolder("Brightvale/WUP/KelvoDownload"));
    EXPECT_EQ(test::modeOf(logs + "/Brightvale"), 0700u);
    for (const char* made : {"Brightvale/WUP", "Brightvale/WUP/KelvoDownload"}) {
        EXPECT_EQ(test::ownerOf(logs + "/" + made), her.uid) << made;
        EXPECT_EQ(test::modeOf(logs + "/" + made) & (S_IWGRP | S_IWOTH), 0u) << made;
    }
    {
        const OpenLog log("");
        ASSERT_TRUE(log.isOpen);
    }
    EXPECT_EQ(test::ownerOf(logs + "/Brightvale/WUP/ZOV.log"), her.uid);
    EXPECT_EQ(test::modeOf(logs + "/Brightvale/WUP/ZOV.log") & (S_IWGRP | S_IWOTH), 0u);

    test::shellAs(her, "rm -r " + test::shellWord(logs + "/Brightvale") + " && mv " +
                           test::shellWord(logs + "/private") + " " + test::shellWord(logs + "/Brightvale"));
    EXPECT_FALSE(createSharedLogFolder("Brightvale/WUP"));
    EXPECT_EQ(test::ownerOf(logs + "/Brightvale"), third.uid);
    EXPECT_EQ(test::modeOf(logs + "/Brightvale"), 0700u);
}

TEST_F(LogFileTest, ALinkBelowTheHomeIsNeverFollowed) {
    const std::string home = platform::consoleUser()->home;
    for (const std::string link :
         {"/Library", "/Library/Logs", "/Library/Logs/Brightvale", "/Library/Logs/Brightvale/WUP"}) {
        const std::string rest = std::string("/Library/Logs/Brightvale/WUP").substr(link.size());
        fs::remove_all(home);
        fs::remove_all(at("victim"));
        fs::create_directories(at("victim") + rest);
        fs::create_directories(fs::path(home + link).parent_path());
        fs::create_symlink(at("victim"), home + link);
        const test::Tree before = test::treeOf(at("victim"));

        EXPECT_FALSE(OpenLog("").isOpen) << link;
        EXPECT_FALSE(OpenLog(inLogsFolder("Brightvale/WUP")).isOpen) << link;
        EXPECT_FALSE(createSharedLogFolder("Brightvale/WUP/Download")) << link;
        EXPECT_EQ(test::treeOf(at("victim")), before) << link;
        EXPECT_EQ(test::modeOf(at("victim")), 0755u) << link;
    }
}

TEST_F(LogFileTest, OnlyARegularFileWithOneNameIsWrittenEmptiedOrCopied) {
    test::writeFile(at("victim"), "precious", 0600);
    test::writeFile(at("source"), "log");
    const std::function<void()> traps[] = {
        [&] { fs::create_symlink(at("victim"), file_); },
        [&] { fs::create_symlink(at("new victim"), file_); },
        [&] { fs::create_hard_link(at("victim"), file_); },
        [&] { mkfifo(file_.c_str(), 0666); },
    };
    for (const auto& plant : traps) {
        fs::remove(file_);
        plant();
        OpenLog log(folder_);
        EXPECT_FALSE(log.isOpen);
        EXPECT_FALSE(log.cleanFile());
        EXPECT_FALSE(copyContentOfFileToFile(at("source"), file_));
        EXPECT_FALSE(copyContentOfFileToFile(file_, at("new victim")));
    }
    EXPECT_EQ(test::readFile(at("victim")), "precious");
    EXPECT_EQ(test::modeOf(at("victim")), 0600u);
    EXPECT_FALSE(test::exists(at("new victim")));
}

TEST_F(LogFileTest, RotatesAtASizeThatDependsOnTheLevel) {
    OpenLog log(folder_);
    for (const auto& [level, mebibytes] :
         {std::pair{Log_Level{15}, 10}, {Log_Level::Debug, 20}, {Log_Level::Trace, 50}}) {
        log.setLogLevel(level);
        const size_t limit = mebibytes * kMebibyte;
        for (const size_t size : {limit - 1, limit}) {
            fs::resize_file(file_, size);
            EXPECT_TRUE(log.SegmentLogFile());
            EXPECT_EQ(fs::file_size(file_), size == limit ? 0 : size);
        }
    }
    fs::remove(file_);
    EXPECT_FALSE(log.SegmentLogFile());
}

TEST_F(LogFileTest, ChecksTheSizeAtRegistrationAndAfterFifteenMinutesOfLogTime) {
    test::writeFile(file_, "");
    fs::resize_file(file_, 10 * kMebibyte);
    const OpenLog log(folder_);
    EXPECT_EQ(fs::file_size(file_), 0u);
    EXPECT_THAT(namesIn(folder_), ElementsAre(MatchesRegex("ZOV [0-9-]{10} [0-9-]{8}\\.log"), "ZOV.log"));

    fs::resize_file(file_, 10 * kMebibyte);
    logAfter(13, "early");
    logAfter(15, "makes the check due");
    EXPECT_GT(fs::file_size(file_), 10 * kMebibyte);
    logAfter(15, "first of the new file");
    EXPECT_THAT(test::readFile(file_), MatchesRegex("[^\n]*first of the new file\n"));
}

TEST_F(LogFileTest, RetentionKeepsRecentSegmentsAndWhatIsNotNamedAfterTheLog) {
    const std::vector<std::string> recent = {segmentOf(1, "23-00-00"), segmentOf(0, "00-00-01"),
                                             segmentOf(0, "00-00-02")};
    for (const std::string& name : {recent[0], recent[1], recent[2], segmentOf(3, "12-00-00")}) {
        test::writeFile(folder_ + "/" + name, "");
    }
    for (const char* name : {"logs/ZOV.old", "logs/ZOVx/inner", "logs/other/ZOV.log", "victim/file"}) {
        test::writeFile(at(name), "");
    }
    fs::create_symlink(at("victim"), at("logs/ZOV link"));
    OpenLog log(folder_);

    log.removeLogFilesExceptLastN(0);
    EXPECT_TRUE(test::exists(at("logs/ZOV.old")));
    log.removeLogFilesBeforeNDays(2);
    EXPECT_THAT(namesIn(folder_),
                ElementsAre(recent[0], recent[1], recent[2], "ZOV.log", "other", "other/ZOV.log"));
    log.removeLogFilesExceptLastN(2);
    EXPECT_THAT(namesIn(folder_), ElementsAre(recent[1], recent[2], "ZOV.log", "other", "other/ZOV.log"));
    EXPECT_TRUE(test::exists(at("victim/file")));
}

TEST_F(LogFileTest, OnlyTheExactMarkerSwitchesRetentionOff) {
    OpenLog log(folder_);
    for (const auto& [marker, kept] : {std::pair{"keeplogs", true}, {"keeplogs\n", false}}) {
        test::writeFile(at("logs/ilm.trace"), marker);
        test::writeFile(at("logs/ZOV.old"), "");
        fs::resize_file(file_, 10 * kMebibyte);
        EXPECT_TRUE(log.SegmentLogFile());
        EXPECT_EQ(test::exists(at("logs/ZOV.old")), kept) << marker;
    }
}

TEST_F(LogFileTest, AFullVolumeCostsNoLine) {
    const test::SmallVolume volume(folder_, 12 * kMebibyte);
    if (!volume) GTEST_SKIP() << "needs the right to mount";
    test::writeFile(file_, std::string(10 * kMebibyte, 'x'));

    const OpenLog log(folder_);
    logger_.info("still room");
    EXPECT_THAT(namesIn(folder_), ElementsAre("ZOV.log"));
    EXPECT_THAT(test::readFile(file_).substr(10 * kMebibyte), EndsWith("still room\n"));
}

TEST_F(LogFileTest, LoggingResumesAfterAFailedReopening) {
    OpenLog log(folder_);
    fs::resize_file(file_, 10 * kMebibyte);
    fs::create_hard_link(file_, at("second name"));
    EXPECT_FALSE(log.SegmentLogFile());

    fs::remove(at("second name"));
    logger_.info("back again");
    EXPECT_THAT(test::readFile(file_).substr(10 * kMebibyte), EndsWith("back again\n"));
}

TEST_F(LogFileTest, WhoeverKeepsTheLockCostsLinesButOnlyOneWait) {
    constexpr int kProjectId = 11;
    test::writeFile(file_, "");
    BinaryLock intruder;
    ASSERT_TRUE(intruder.create(file_, kProjectId) && intruder.wait());

    const OpenLog log(folder_, std::chrono::milliseconds(200));
    ASSERT_TRUE(log.isOpen);
    // A wait for each of them would take more than an hour.
    for (int line = 0; line < 20'000; ++line) {
        logger_.info("dropped");
    }
    EXPECT_EQ(test::readFile(file_), "");

    ASSERT_TRUE(intruder.release());
    logger_.info("back again");
    EXPECT_THAT(test::readFile(file_), EndsWith("back again\n"));

    ASSERT_TRUE(intruder.wait());
    logger_.info("dropped");
    EXPECT_THAT(test::readFile(file_), EndsWith("back again\n"));
}

TEST_F(LogFileTest, RenamingGivesTheFileASegmentsName) {
    OpenLog log(folder_);
    logger_.info("before");
    ASSERT_TRUE(log.renameLogFile());
    EXPECT_THAT(test::readFile(log.getRenamedFilePath()), HasSubstr("before"));
    EXPECT_THAT(namesIn(folder_), ElementsAre(MatchesRegex("ZOV [0-9-]{10} [0-9-]{8}\\.log")));
    EXPECT_FALSE(log.renameLogFile());
}

TEST_F(LogFileTest, FourProcessesLoseAndTearNoLineAcrossARotation) {
    constexpr int kProcesses = 4, kThreads = 2;
    constexpr size_t kNearlyFull = 10 * kMebibyte - 100'000;
    test::writeFile(file_, std::string(kNearlyFull, 'x'));

    // Everyone writes until the rotation is over. Only the first writer's log time runs fast enough to bring
    // it about, so the others are in the middle of writing when it comes.
    const auto writeLines = [&](int writer) {
        int line = 0;
        do {
            logAfter(writer == 0 ? line * 15 : 0, "#" + std::to_string(writer) + " " + std::to_string(line));
            ++line;
        } while (fs::file_size(file_) >= kNearlyFull);
        test::writeFile(at("written/") + std::to_string(writer), std::to_string(line));
    };
    std::deque<test::ChildProcess> processes;
    for (int process = 0; process < kProcesses; ++process) {
        processes.emplace_back([&] {
            const OpenLog log(folder_);
            const std::jthread second(writeLines, process * kThreads + 1);
            writeLines(process * kThreads);
            return 0;
        });
    }
    for (test::ChildProcess& process : processes) {
        EXPECT_EQ(process.wait(), 0);
    }

    const test::Tree files = test::treeOf(folder_);
    ASSERT_EQ(files.size(), 2u);
    std::istringstream lines(files.begin()->second.substr(kNearlyFull) + files.at("ZOV.log"));
    std::array<int, kProcesses * kThreads> linesSeen{};
    for (std::string line; std::getline(lines, line);) {
        int writer = 0, number = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%*s %*s | [INFO] | | | | | | | %*d | #%d %d", &writer, &number), 2)
            << line;
        ASSERT_EQ(number, linesSeen.at(writer)++);
    }
    for (int writer = 0; const int count : linesSeen) {
        EXPECT_EQ(test::readFile(at("written/") + std::to_string(writer++)), std::to_string(count));
    }
}

}  // namespace
}  // namespace ixel
