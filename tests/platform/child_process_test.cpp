#include "platform/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

using ChildProcessTest = test::ScratchRootTest;

ChildResult runScript(const std::string& script) {
    return run({"/bin/sh", {"-c", script}, Streams::CaptureOutput});
}

TEST_F(ChildProcessTest, PassesArgumentsAsTheyAreAndCapturesMoreThanAPipeHolds) {
    const ChildResult echoed =
        run({*findProgram("printf"), {"[%s]", "a b", "", "$(id);*"}, Streams::CaptureOutput});
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.output, "[a b][][$(id);*]");

    EXPECT_EQ(runScript("head -c 1000000 /dev/zero; echo unwanted >&2; cat").output.size(), 1000000u);
}

TEST_F(ChildProcessTest, EndsWithTheProgramThoughWhatItLeftRunningKeepsItsOutput) {
    const ChildResult result = runScript("sleep infinity & echo $!");
    ASSERT_TRUE(result.succeeded());
    kill(std::stoi(result.output), SIGKILL);
}

TEST_F(ChildProcessTest, ReportsTheEndEvenToAHostThatIgnoresAndBlocksSignals) {
    test::ChildProcess host([] {
        signal(SIGCHLD, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        return runScript("exit 3").status == 3 && runScript("kill -TERM $$").status == 128 + SIGTERM ? 0 : 1;
    });
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(ChildProcessTest, WorksInAHostWithoutStandardStreams) {
    test::ChildProcess host([] {
        closefrom(STDIN_FILENO);
        return runScript("echo heard").output == "heard\n" && run({"/bin/true"}).succeeded() ? 0 : 1;
    });
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(ChildProcessTest, HandsOnNoDescriptorOfTheHost) {
    const UniqueFd inheritable(open("/dev/null", O_RDONLY));
    EXPECT_EQ(runScript("ls /proc/$$/fd; true").output, "0\n1\n2\n");
}

TEST_F(ChildProcessTest, LeavesADetachedProgramRunningAndNothingToReap) {
    const std::string script =
        "until [ -e \"$0/go\" ] || [ ! -d \"$0\" ]; do sleep 0.01; done; : > \"$0/done\"";
    ASSERT_EQ(spawn({"/bin/sh", {"-c", script, root()}, Streams::Discard}).launch, Launch::Started);
    EXPECT_EQ(spawn({at("missing")}).launch, Launch::CannotStart);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

    test::writeFile(at("go"), "");
    EXPECT_TRUE(test::eventually([&] { return test::exists(at("done")); }));
}

TEST_F(ChildProcessTest, FindsOnlyExecutableFilesInAbsoluteFolders) {
    test::writeFile(at("plain/tool"), "", 0644);
    test::writeFile(at("folder/tool/file"), "");
    test::writeFile(at("relative/tool"), "", 0755);
    test::writeFile(at("bin/tool"), "", 0755);
    const std::string relative = std::filesystem::relative(at("relative"));
    const test::ScopedVariable path("PATH", at("plain:") + at("folder:") + relative + "::" + at("bin"));

    EXPECT_EQ(findProgram("tool"), at("bin/tool"));
    EXPECT_EQ(findProgram("other"), std::nullopt);
}

}  // namespace
}  // namespace platform
