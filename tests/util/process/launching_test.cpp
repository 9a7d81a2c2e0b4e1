#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>

#include "platform/handles.h"
#include "platform/io.h"
#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/host_streams.h"
#include "tests/support/log_capture.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "util/process/process_utils.h"

namespace IXELUtils {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr unsigned long kUnwritten = 777;

class LaunchingTest : public test::ScratchRootTest {
protected:
    LaunchingTest() {
        test::writeFile(reportFile_, "");
        chmod(reportFile_.c_str(), 0666);
    }

    std::string script(const std::string& relativePath, const std::string& body) {
        test::writeFile(at(relativePath), "#!/bin/sh\n" + body + "\n", 0755);
        return at(relativePath);
    }

    // A script that reports one line.
    std::string reporter(const std::string& relativePath, const std::string& words) {
        return script(relativePath, "echo " + words + " >> " + test::shellWord(reportFile_));
    }

    std::string awaitReport() {
        EXPECT_TRUE(test::eventually([&] { return test::readFile(reportFile_).ends_with('\n'); }));
        return test::readFile(reportFile_);
    }

    std::string reportingBundle() {
        test::writeFile(at("Applications/Paint.app/Contents/Info.plist"),
                        "<plist><dict><key>CFBundleExecutable</key><string>painter</string></dict></plist>");
        reporter("Applications/Paint.app/Contents/MacOS/painter", "painter \"$@\"");
        return at("Applications/Paint.app");
    }

    bool run(const std::string& path, const std::vector<std::string>& arguments = {}) {
        return ProcessUtils::LaunchProcess(path, arguments, processId_, true, status_, false, &log_);
    }

    bool runDeElevated(const std::string& path) {
        return ProcessUtils::LaunchProcessDeElevated(path, {}, processId_, true, status_, false, &log_);
    }

    const std::string reportFile_ = at("report");
    test::LogCapture log_;
    unsigned long processId_ = kUnwritten;
    unsigned long status_ = kUnwritten;
};

TEST_F(LaunchingTest, ReportsHowTheProgramEnded) {
    EXPECT_TRUE(run(script("exit", "exit $2"), {"%s", "3"}));
    EXPECT_EQ(status_, 3u);
    EXPECT_EQ(processId_, kUnwritten);
    EXPECT_THAT(log_.lines(), ElementsAre("20 ProcessUtils: Launch Process at path " + at("exit"),
                                          "20 ProcessUtils: Launch Process With Arg 0 : %s",
                                          "20 ProcessUtils: Launch Process With Arg 1 : 3",
                                          "30 ProcessUtils: Launch Process With Task "));

    EXPECT_TRUE(run(script("die", "kill -KILL $$")));
    EXPECT_EQ(status_, 128u + SIGKILL);
}

TEST_F(LaunchingTest, FailsForWhatCannotRun) {
    EXPECT_FALSE(run(""));
    EXPECT_FALSE(run(at("missing")));
    EXPECT_THAT(log_.lines(), IsEmpty());

    test::writeFile(at("not executable"), "#!/bin/sh\n", 0644);
    test::writeFile(at("no format"), "true\n", 0755);
    test::writeFile(at("no interpreter"), "#!/no/such/shell\n", 0755);
    for (const std::string& path : {at("not executable"), at("no format"), at("no interpreter"), root()}) {
        EXPECT_FALSE(run(path)) << path;
        EXPECT_FALSE(ProcessUtils::LaunchProcess(path, {}, processId_, false, status_, true)) << path;
    }
    EXPECT_EQ(status_, kUnwritten);
}

TEST_F(LaunchingTest, NeverWaitsForAnApplicationBroughtToTheFront) {
    EXPECT_TRUE(ProcessUtils::LaunchProcess(reportingBundle(), {"a"}, processId_, true, status_, true));
    EXPECT_EQ(status_, kUnwritten);
    EXPECT_EQ(awaitReport(), "painter a\n");
}

TEST_F(LaunchingTest, OpensAnApplicationByName) {
    reportingBundle();
    EXPECT_FALSE(ProcessUtils::LaunchAppViaOpen("Draw", {}));
    EXPECT_TRUE(ProcessUtils::LaunchAppViaOpen("Paint", {"A", "B"}));
    EXPECT_EQ(awaitReport(), "painter A B\n");
}

TEST_F(LaunchingTest, OpensAUrlOnlyWhenTheOpenerStarts) {
    const test::ScopedVariable path("PATH", at("bin"));
    EXPECT_FALSE(ProcessUtils::OpenURL("https://kelvo.invalid/"));

    reporter("bin/xdg-open", "$# \"$1\"");
    EXPECT_FALSE(ProcessUtils::OpenURL("--manual"));
    EXPECT_TRUE(ProcessUtils::OpenURL("https://kelvo.invalid/?a=1 2&b=$(id)"));
    EXPECT_EQ(awaitReport(), "1 https://kelvo.invalid/?a=1 2&b=$(id)\n");
}

TEST_F(LaunchingTest, DeElevatedChildKeepsNothingOfRoot) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    const platform::User user = *platform::consoleUser();

    EXPECT_TRUE(
        runDeElevated(reporter("ids", "$(grep -E '^(Uid|Gid|Groups|CapPrm):' /proc/$$/status) $HOME")));
    const auto fourTimes = [](unsigned id) {
        const std::string text = " " + std::to_string(id);
        return text + text + text + text;
    };
    EXPECT_EQ(awaitReport(), "Uid:" + fourTimes(user.uid) + " Gid:" + fourTimes(user.gid) + " Groups: " +
                                 std::to_string(user.gid) + " CapPrm: 0000000000000000 " + user.home + "\n");
    EXPECT_EQ(geteuid(), platform::kRootUser);
}

TEST_F(LaunchingTest, DeElevatedLaunchesNothingWithoutAConsoleUser) {
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "no such user");
    EXPECT_FALSE(runDeElevated(reporter("program", "ran")));
    EXPECT_EQ(log_.lines().size(), 1u);
    EXPECT_EQ(test::readFile(reportFile_), "");
}

TEST_F(LaunchingTest, RootThatCannotDropItsIdsLaunchesNothing) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    const std::string program = reporter("program", "ran");

    test::ChildProcess host([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        EXPECT_EQ(syscall(SYS_capset, &header, none), 0);

        EXPECT_FALSE(runDeElevated(program));
        EXPECT_THAT(log_.text(),
                    HasSubstr("40 ProcessUtils: Can not change the effective user ID of process.\n"
                              "50 ProcessUtils: Launching the Process failed.\n"));
        return HasFailure();
    });
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(test::readFile(reportFile_), "");
}

TEST_F(LaunchingTest, RootRefusesAProgramOfAnotherUserInOneLine) {
    SKIP_UNLESS_ROOT();
    const test::OtherUser eve = test::otherUser();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    const std::string program = reporter("program", "ran");
    ASSERT_EQ(chown(program.c_str(), eve.uid, eve.gid), 0);

    EXPECT_FALSE(run(program));
    EXPECT_FALSE(ProcessUtils::LaunchAppViaOpen(program, {}, &log_));
    const std::string refusal = "40 ProcessUtils: Not running the program '" + program + "' of " + eve.name +
                                " (uid " + std::to_string(eve.uid) +
                                "), who is neither root nor at the console";
    EXPECT_EQ(std::ranges::count(log_.lines(), refusal), 2);
    EXPECT_EQ(status_, kUnwritten);
    EXPECT_EQ(test::readFile(reportFile_), "");
}

TEST_F(LaunchingTest, HostThatIsNotRootLaunchesAsItself) {
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "root");
    const uid_t self = geteuid() == platform::kRootUser ? platform::userNamed("nobody")->uid : geteuid();
    const std::string program = reporter("program", "$(id -u)");

    test::ChildProcess host([&] { return setuid(self) == 0 && runDeElevated(program) ? 0 : 1; });
    ASSERT_EQ(host.wait(), 0);
    EXPECT_EQ(awaitReport(), std::to_string(self) + "\n");
}

// The product, launched for her as a session launches it, is hers: she may trace it and read what it holds.
TEST_F(LaunchingTest, LaunchedProgramHoldsNothingOfRootsForHerToTake) {
    SKIP_UNLESS_ROOT();
    const test::OtherUser eve = test::otherUser();
    const std::string home = test::settleIn(eve, root());
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", eve.name);
    const test::ScopedVariable proxy("https_proxy", "http://root:proxy-secret@127.0.0.1:1/");
    const test::ScopedVariable key("NBTAV_API_KEY", "key-secret");
    const test::ScopedVariable locale("LANG", "C.UTF-8");
    const std::string product =
        script("Applications/Paint.app/Contents/MacOS/painter",
               "echo $$ >> " + test::shellWord(reportFile_) + "; exec sleep infinity");

    // What root types at the host's terminal.
    int typed[2];
    ASSERT_EQ(pipe2(typed, O_CLOEXEC), 0);
    const platform::UniqueFd reader(typed[0]), writer(typed[1]);
    {
        const test::ReplacedStream input(STDIN_FILENO, reader.get());
        ASSERT_TRUE(ProcessUtils::LaunchProcessDeElevated(product, {}, processId_, false, status_, true));
    }
    const std::string pid = awaitReport().substr(0, awaitReport().size() - 1);
    const platform::ScopeGuard end([&] { kill(std::stoi(pid), SIGKILL); });
    ASSERT_TRUE(platform::writeAll(writer.get(), "typed by root\n"));

    // Her commands, with PID for the product's process.
    const auto asHer = [&](std::string command) {
        for (size_t at = command.find("PID"); at != std::string::npos; at = command.find("PID", at)) {
            command.replace(at, 3, pid);
        }
        return test::shellAs(eve, command);
    };
    EXPECT_EQ(asHer("perl -e 'my $fd = syscall(438, syscall(434, PID, 0), 0, 0); "
                    "open(my $in, \"<&=\", $fd) or die; print scalar(<$in>) // \"\"'"),
              "");
    EXPECT_EQ(asHer("ls /proc/PID/fd"), "0\n1\n2\n");
    EXPECT_EQ(asHer("readlink /proc/PID/cwd"), home + "\n");
    EXPECT_EQ(asHer("awk '{ print $6 == PID ? \"own session\" : \"root'\\''s\", $7 }' /proc/PID/stat"),
              "own session 0\n");
    EXPECT_EQ(asHer("tr '\\0' '\\n' < /proc/PID/environ | grep -v '^LC_\\|^LANGUAGE=' | sort"),
              "HOME=" + home + "\nLANG=C.UTF-8\nLOGNAME=" + eve.name +
                  "\nPATH=/usr/local/bin:/usr/bin:/bin\nPWD=" + home +
                  "\nSHELL=/usr/sbin/nologin\nUSER=" + eve.name + "\n");
}

TEST_F(LaunchingTest, LogsWhatAProgramRunWithHerRightsWrites) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    EXPECT_TRUE(runDeElevated(script("speaks", "echo said; echo \"complained\" >&2")));
    EXPECT_THAT(log_.lines(),
                testing::IsSupersetOf({"30 ProcessUtils: Program '" + at("speaks") + "' wrote: said",
                                       "30 ProcessUtils: Program '" + at("speaks") + "' wrote: complained"}));
}

}  // namespace
}  // namespace IXELUtils
