#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <deque>

#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "tests/support/small_volume.h"
#include "util/process/process_utils.h"

namespace IXELUtils {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;
using testing::Optional;
using testing::Pair;

class RunningProcessesTest : public test::ScratchRootTest {
protected:
    RunningProcessesTest() { mkfifo(at("silence").c_str(), 0600); }

    // A program that lasts as long as its standard input.
    std::string install(const std::string& relativePath) {
        test::writeFile(at(relativePath), test::readFile("/bin/cat"), 0755);
        return at(relativePath);
    }

    std::string installScript(const std::string& relativePath) {
        test::writeFile(at(relativePath), "#!/bin/sh\nread line\n", 0755);
        return at(relativePath);
    }

    // Returns once the program runs, in the root folder and with `heldFile` open.
    test::ChildProcess& start(const std::string& program, const std::string& heldFile = "/dev/null") {
        test::ChildProcess& child = children_.emplace_back([&] {
            dup2(open(at("silence").c_str(), O_RDWR), STDIN_FILENO);
            open(heldFile.c_str(), O_RDONLY);
            return chdir(root().c_str()) + execl(program.c_str(), "cat", nullptr);
        });
        EXPECT_TRUE(test::eventually([&] {
            std::string startPath;
            return getProcessNameFromPID(child.pid(), startPath) && startPath == program;
        }));
        return child;
    }

    static std::optional<ProcessUtils::ProcessInfo> listed(pid_t id) {
        std::vector<ProcessUtils::ProcessInfo> processes;
        EXPECT_TRUE(ProcessUtils::GetRunningProcesses(processes));
        const auto found = std::ranges::find(processes, id, &ProcessUtils::ProcessInfo::processId);
        return found == processes.end() ? std::nullopt : std::optional(*found);
    }

    // Twenty characters that no other test uses.
    const std::string name_ = "Painter-" + fs::path(root()).filename().string();
    std::string failedName_;
    std::deque<test::ChildProcess> children_;
};

TEST_F(RunningProcessesTest, ListsLongNamesInFullEvenOfADeletedProgramOrAScript) {
    ASSERT_EQ(name_.size(), 20u);
    const std::string program = install("bin/" + name_);
    const pid_t id = start(program).pid();
    fs::remove(program);
    EXPECT_THAT(listed(id), Optional(FieldsAre(id, name_, name_, program)));

    const pid_t script = start(installScript(name_)).pid();
    EXPECT_THAT(listed(script), Optional(FieldsAre(script, name_, name_, fs::canonical("/bin/sh"))));

    std::vector<std::pair<std::string, std::string>> names;
    EXPECT_TRUE(GetRunningApplicationNamePairs(names));
    EXPECT_THAT(names, Contains(Pair(name_.substr(0, 15), name_.substr(0, 15))));
}

TEST_F(RunningProcessesTest, ListsAnApplicationUnderItsBundleName) {
    test::writeFile(at("A.app/Contents/Info.plist"),
                    "<plist><dict><key>CFBundleName</key><string>Fine Paint</string></dict></plist>");
    test::writeFile(at("B.app/Contents/Info.plist"), "<plist><dict/></plist>");
    const std::string named = install("A.app/Contents/MacOS/a");
    const std::string unnamedScript = installScript("B.app/Contents/MacOS/b");
    fs::create_symlink(named, at("shortcut"));

    const pid_t a = start(at("shortcut")).pid();
    const pid_t b = start(unnamedScript).pid();
    EXPECT_THAT(listed(a), Optional(FieldsAre(a, "a", "Fine Paint", named)));
    EXPECT_THAT(listed(b), Optional(FieldsAre(b, "b", "b", unnamedScript)));
}

TEST_F(RunningProcessesTest, IsNotStalledByABundleDescriptionThatIsAPipe) {
    const std::string program = install("A.app/Contents/MacOS/a");
    mkfifo(at("A.app/Contents/Info.plist").c_str(), 0644);
    EXPECT_TRUE(listed(start(program).pid()));
}

TEST_F(RunningProcessesTest, LeavesZombiesOut) {
    const pid_t id = start(install(name_)).pid();
    kill(id, SIGKILL);
    siginfo_t end;
    ASSERT_EQ(waitid(P_PID, id, &end, WEXITED | WNOWAIT), 0);

    std::string startPath = "old";
    EXPECT_FALSE(listed(id));
    EXPECT_FALSE(getProcessNameFromPID(id, startPath));
    EXPECT_EQ(startPath, "");
}

TEST_F(RunningProcessesTest, AnUnreadableTableIsAFailure) {
    const test::SmallVolume emptyTable("/proc", 4096);
    if (!emptyTable) GTEST_SKIP() << "needs the right to mount";

    std::vector<ProcessUtils::ProcessInfo> processes(1);
    std::vector<std::pair<std::string, std::string>> names;
    EXPECT_FALSE(ProcessUtils::GetRunningProcesses(processes));
    EXPECT_TRUE(processes.empty());
    EXPECT_FALSE(GetRunningApplicationNamePairs(names));
    EXPECT_EQ(ProcessUtils::KillAllProcessInstancesEx(name_, failedName_, root(), false, ""), -1);
}

TEST_F(RunningProcessesTest, CountsByNamePatternBundleFolderAndUser) {
    start(install("one/" + name_));
    start(install("two/" + name_));
    start(install(name_ + ".app/Contents/MacOS/helper"));
    const std::string otherCase = "pAINTER" + name_.substr(7);

    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(otherCase, false, ""), 2);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(name_.substr(1), false, ""), 0);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount("[AB]INTER" + name_.substr(7), true, ""), 2);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(name_ + ".app", false, ""), 1);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(otherCase + ".app", false, ""), 0);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCountForGivenPath(name_, at("two"), false, ""), 1);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(name_, false, "someone else"), 0);
    EXPECT_EQ(ProcessUtils::GetUserProcessInstancesCount(name_, false), 2);
}

TEST_F(RunningProcessesTest, EndsOnlyWhatPassesEveryFilter) {
    test::ChildProcess& target = start(install("one/" + name_));
    test::ChildProcess& twin = start(install("two/" + name_));
    test::ChildProcess& neighbour = start(install("one/neighbour"));
    const auto killAll = [&](const std::string& name, const std::string& prefix, const std::string& user) {
        return ProcessUtils::KillAllProcessInstancesEx(name, failedName_, prefix, false, user);
    };

    EXPECT_EQ(killAll("p" + name_.substr(1), at("one/"), ""), 0);
    EXPECT_EQ(killAll(name_, at("one/"), "someone else"), 0);
    ASSERT_EQ(killAll(name_, at("one/"), ""), 1);
    EXPECT_EQ(target.wait(), 128 + SIGKILL);

    // Ending by SIGTERM shows that they had survived until now.
    ProcessUtils::QuitAllProcessInstances("", at("one/"), true, "");
    ProcessUtils::QuitAllProcessInstances(name_, root(), false, "");
    EXPECT_EQ(neighbour.wait(), 128 + SIGTERM);
    EXPECT_EQ(twin.wait(), 128 + SIGTERM);
}

TEST_F(RunningProcessesTest, AnEmptyNameEndsNothing) {
    install(name_);
    start(name_);
    // The prefix keeps a fault here away from the machine's other processes.
    EXPECT_EQ(ProcessUtils::KillAllProcessInstancesEx("", failedName_, name_, false, ""), 0);
    EXPECT_EQ(ProcessUtils::GetProcessInstancesCount(name_, false, ""), 1);
}

TEST_F(RunningProcessesTest, FindsTheHoldersOfAFile) {
    const std::string program = install("program");
    test::writeFile(at("held"), "x");
    test::writeFile(at("free"), "x");
    start(program, at("held"));
    start(program, at("held"));

    std::vector<std::string> holders = {"earlier"};
    EXPECT_FALSE(ProcessUtils::GetPathsOfProcessesUsingFileAtPath(at("free"), holders));
    EXPECT_TRUE(ProcessUtils::GetPathsOfProcessesUsingFileAtPath(at("held"), holders));
    EXPECT_THAT(holders, ElementsAre("earlier", program, program));
}

TEST_F(RunningProcessesTest, FindsOpenRunningAndMappedFilesBelowAFolder) {
    for (const char* file : {"my földer/.deep/open", "my földer/mapped", "my földer/idle/free"}) {
        test::writeFile(at(file), "x");
    }
    const std::string program = install("my földer/program");
    start(program, at("my földer/.deep/open"));
    void* mapping = mmap(nullptr, 1, PROT_READ, MAP_PRIVATE,
                         platform::UniqueFd(open(at("my földer/mapped").c_str(), O_RDONLY)).get(), 0);
    std::string self;
    ASSERT_TRUE(getProcessNameFromPID(getpid(), self));

    ProcessUtils::HolderMap holders;
    EXPECT_FALSE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(at("missing"), holders, false));
    EXPECT_FALSE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(at("my földer/idle"), holders, false));
    EXPECT_TRUE(ProcessUtils::GetListOfProcessesUsingFilesAtPath(at("my földer"), holders));
    EXPECT_THAT(holders, IsEmpty());

    EXPECT_TRUE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(at("my földer"), holders, true));
    EXPECT_EQ(holders.size(), 1u);

    holders.clear();
    EXPECT_TRUE(ProcessUtils::GetPathOfProcessesUsingFilesAtPath(at("my földer"), holders, false));
    EXPECT_THAT(holders, ElementsAre(Pair(at("my földer/.deep/open"), program),
                                     Pair(at("my földer/mapped"), self), Pair(program, program)));
    munmap(mapping, 1);
}

}  // namespace
}  // namespace IXELUtils
