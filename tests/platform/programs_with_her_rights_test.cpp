#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>

#include "platform/child_process.h"
#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/host_streams.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

// Pushes a command into every terminal that the program can reach, to be run by whoever reads it next.
constexpr char kTypeIntoTerminals[] = R"(exec perl -e '
    my @ends = grep { defined } map { open(my $end, "+<&=", $_) ? $end : undef } 0, 1, 2;
    push @ends, $terminal if open(my $terminal, "+<", "/dev/tty");
    for my $end (@ends) { ioctl($end, 0x5412, $_) for split //, "id\n" }')";

// A program that root runs with her rights, as an install or an uninstall runs one: the product's own,
// which is root's, or one in her home. She owns the process, so she may signal, trace and read it.
class ProgramsWithHerRights : public test::ScratchRootTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(test::settleIn(eve_, root()), home_);
    }

    std::string rootsScript(const std::string& name, const std::string& body) {
        test::writeFile(at("Applications/Tool/" + name), "#!/bin/sh\n" + body + "\n", 0755);
        return at("Applications/Tool/" + name);
    }

    ChildResult runAsHer(const std::string& program,
                         std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) {
        return run({program, {}, Streams::Inherit, userNamed(eve_.name), timeLimit});
    }

    const test::OtherUser eve_ = test::otherUser();
    const std::string home_ = at("Users/" + eve_.name);
};

// Whether the process is gone, or a zombie that nobody has reaped yet.
bool hasEnded(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

TEST_F(ProgramsWithHerRights, CannotTypeIntoRootsTerminal) {
    // Kernels older than the setting all allow it.
    const std::string setting = "/proc/sys/dev/tty/legacy_tiocsti";
    if (test::exists(setting) && test::readFile(setting) != "1\n") {
        GTEST_SKIP() << "this kernel lets nobody but an administrator push input into a terminal";
    }
    const std::string program = rootsScript("type", kTypeIntoTerminals);

    // Root's host, started from a terminal that is root's shell's.
    test::ChildProcess host([&] {
        // Ends with the terminal.
        signal(SIGHUP, SIG_IGN);
        const UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 || setsid() < 0) return 2;
        const UniqueFd terminal(open(ptsname(master.get()), O_RDWR | O_CLOEXEC));
        if (!terminal) return 2;
        const test::ReplacedStream input(STDIN_FILENO, terminal.get());
        const test::ReplacedStream output(STDOUT_FILENO, terminal.get());
        const test::ReplacedStream errors(STDERR_FILENO, terminal.get());

        if (!runAsHer(program).succeeded()) return 2;
        int pending = -1;
        return ioctl(terminal.get(), FIONREAD, &pending) == 0 && pending == 0 ? 0 : 1;
    });
    EXPECT_EQ(host.wait(), 0) << "1: she typed into it";
}

TEST_F(ProgramsWithHerRights, WritesOnlyIntoWhatTheLibraryReads) {
    const std::string log = at("Library/Logs/host.log");
    test::writeFile(log, "", 0600);
    const std::string forger = rootsScript("forge", "echo forged; echo forged >&2");
    const std::string own = rootsScript("own", "echo root\\'s own");

    ChildResult hers, roots;
    {
        const UniqueFd file(open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        const test::ReplacedStream output(STDOUT_FILENO, file.get());
        const test::ReplacedStream errors(STDERR_FILENO, file.get());
        hers = runAsHer(forger);
        roots = run({own});
    }
    EXPECT_TRUE(hers.succeeded());
    EXPECT_EQ(hers.output, "forged\nforged\n");
    EXPECT_TRUE(roots.succeeded());
    EXPECT_EQ(test::readFile(log), "root's own\n");
}

TEST_F(ProgramsWithHerRights, OneThatDoesNotEndIsEndedWithItsGroup) {
    // It would end as soon as it is let go, unless she stops it first.
    const std::string program =
        rootsScript("wait",
                    "sleep infinity & echo $! > \"$HOME/helper\"; echo $$ > \"$HOME/pid\"\n"
                    "until [ -e \"$HOME/go\" ]; do sleep 0.01; done");
    const std::string endless = rootsScript("endless",
                                            "sleep infinity & echo $! > \"$HOME/helper\"\n"
                                            "echo $$ > \"$HOME/pid\"; exec sleep infinity");
    for (const bool sheStopsIt : {true, false}) {
        for (const char* name : {"helper", "pid", "go"}) {
            std::filesystem::remove(home_ + "/" + name);
        }
        auto running = std::async(std::launch::async, [&] {
            return runAsHer(sheStopsIt ? program : endless, std::chrono::seconds(1));
        });
        ASSERT_TRUE(test::eventually(
            [&] { return test::exists(home_ + "/pid") && test::readFile(home_ + "/pid").ends_with('\n'); }));
        const pid_t pid = std::stoi(test::readFile(home_ + "/pid"));
        const pid_t helper = std::stoi(test::readFile(home_ + "/helper"));
        if (sheStopsIt) {
            test::shellAs(eve_, "kill -STOP " + std::to_string(pid));
            test::writeFile(home_ + "/go", "");
        }

        if (running.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            kill(pid, SIGKILL);
            kill(helper, SIGKILL);
            FAIL() << "root still waits for her program";
        }
        const ChildResult result = running.get();
        EXPECT_TRUE(result.started());
        EXPECT_TRUE(result.outOfTime);
        EXPECT_EQ(result.status, 128 + SIGKILL);
        EXPECT_TRUE(test::eventually([&] { return hasEnded(helper); })) << "what it left running";
    }
}

}  // namespace
}  // namespace platform
