/*
 * Runs the example host as a child process and judges it from outside, by its exit status, its
 * text and what it leaves below the test's root. One fixture starts an install that a running
 * editor blocks, waits in SetUp() until the host asks whether to retry, and leaves each test to
 * answer through a pipe or to send a signal. The other runs the host to its end with both output
 * streams in files, so a test can make several runs in a row. Those runs share the root, and what
 * one run installs is there for the next.
 */
#include <pwd.h>

#include <csignal>

#include "tests/host/end_to_end_test.h"
#include "tests/host/running_program.h"

namespace test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Differs from EXIT_FAILURE, which is 1, so a caller can tell a wrong command line from a request
// that failed.
constexpr int kUsageError = 2;
// SIGINT is 2, so this is 130, the status that shells give for a command ended by Ctrl-C.
constexpr int kInterrupted = 128 + SIGINT;

// Where the example writes its progress: a file, or a pipe whose reader has gone, as a pager does that Ctrl-C
// ends together with the host.
enum class Screen { File, ClosedPipe };

// The example waits for an application to be closed, and the test is its user.
class ExampleHostTest : public EndToEndTest, public testing::WithParamInterface<Screen> {
protected:
    // The order counts here: the conflict has to be in the product before onMedia() describes it,
    // and the request and both pipes have to exist before the child starts.
    void SetUp() override {
        product_.members["ConflictingProcesses"] = editor_.conflictJson();
        writeFile(at("request.xml"), onMedia(product_).xml());
        // The wait below may read this file before the child has opened it, so it exists from the
        // start, empty.
        writeFile(at("output"), "");
        ASSERT_EQ(pipe(keyboard_), 0);
        ASSERT_EQ(pipe(screen_), 0);
        host_.emplace([&] {
            dup2(keyboard_[0], STDIN_FILENO);
            if (!freopen(at("output").c_str(), "a", stderr)) return EXIT_FAILURE;
            // With File, both streams share one open file and their text lands in the order
            // written. With ClosedPipe, the file gets stderr alone, yet SetUp() looks for the
            // prompt there in both cases, so the prompt has to come on stderr.
            dup2(GetParam() == Screen::File ? STDERR_FILENO : screen_[1], STDOUT_FILENO);
            // The child inherits the reading end too. If it kept it, the pipe would still have a
            // reader after the test closes its own, and no write would ever fail.
            close(screen_[0]);
            return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", "install", at("request.xml").c_str(), nullptr);
        });
        close(screen_[1]);
        // The prompt shows that the host has met the conflict and now waits for input. The pipe
        // keeps its reader until then, so the host gets this far in both variants; from the close
        // below on, a write to the pipe fails.
        ASSERT_TRUE(eventually([&] { return output().find("Retry? [Y/n]") != std::string::npos; }))
            << output();
        close(screen_[0]);
    }

    // SetUp() has closed both ends of the screen pipe, so the keyboard's are left. An end that was
    // never opened is -1, which close() merely refuses.
    void TearDown() override {
        close(keyboard_[0]);
        close(keyboard_[1]);
    }

    std::string output() const { return readFile(at("output")); }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
    RunningProgram editor_{newFolder()};
    int keyboard_[2] = {-1, -1};
    int screen_[2] = {-1, -1};
    // Optional because the child can start only once SetUp() has made its files and pipes. As the
    // last member it is also destroyed first, before the editor it waits for.
    std::optional<ChildProcess> host_;
};

INSTANTIATE_TEST_SUITE_P(Screens, ExampleHostTest, testing::Values(Screen::File, Screen::ClosedPipe),
                         [](const auto& info) { return info.param == Screen::File ? "File" : "ClosedPipe"; });

TEST_P(ExampleHostTest, ExplainsTheWaitAndRetries) {
    EXPECT_THAT(output(), HasSubstr("some applications must be closed first (status 131)"));
    EXPECT_THAT(output(), HasSubstr("Busy Editor"));
    // The editor goes before the answer does; otherwise the retry would meet the same conflict and
    // ask again. The newline completes the line that the host reads.
    editor_.quit();
    ASSERT_EQ(write(keyboard_[1], "y\n", 2), 2);
    EXPECT_EQ(host_->wait(), EXIT_SUCCESS);
    EXPECT_TRUE(isInstalled(product_));
}

TEST_P(ExampleHostTest, CancelsOnInterrupt) {
    kill(host_->pid(), SIGINT);
    // This holds with the closed pipe as well: a host killed by SIGPIPE while it reports the
    // cancellation would not end with 130.
    EXPECT_EQ(host_->wait(), kInterrupted);
    EXPECT_THAT(output(), AllOf(HasSubstr("nbtav-host: cancelled (status 129)\n"), Not(HasSubstr("failed"))));
    // These two are the test's own files, so the cancelled install has left nothing of its own
    // below the root.
    EXPECT_THAT(leftovers(), testing::UnorderedElementsAre("output", "request.xml"));
}

// The example as a command: its arguments, its exit status and what it tells.
class ExampleHostCommandTest : public EndToEndTest {
protected:
    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };

    // Runs the example to its end, with these settings added to its environment.
    Outcome run(std::vector<std::string> arguments, const std::map<std::string, std::string>& settings = {}) {
        endSession();
        const std::string folder = newFolder();
        ChildProcess host([&] {
            // Set in the child, after the fork, so the settings do not reach the test's own
            // environment or later runs.
            for (const auto& [name, value] : settings)
                setenv(name.c_str(), value.c_str(), 1);
            if (!freopen((folder + "/out").c_str(), "w", stdout)) return EXIT_FAILURE;
            if (!freopen((folder + "/err").c_str(), "w", stderr)) return EXIT_FAILURE;
            // execv() wants pointers to mutable characters and a null pointer at the end. The
            // arguments were taken by value, so their own buffers can serve.
            std::vector<char*> argv{const_cast<char*>("nbtav-host")};
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            return execv(NBTAV_EXAMPLE_HOST, argv.data());
        });
        // The files are read after the host has ended, when its buffered output has been written
        // out.
        const int status = host.wait();
        return {status, readFile(folder + "/out"), readFile(folder + "/err")};
    }

    // The request in a file of its own below the root.
    std::string requestFile(const Request& request) {
        const std::string path = at("request-" + std::to_string(++requests_) + ".xml");
        writeFile(path, request.xml());
        return path;
    }

    // The home folder goes by the name that the user database has for the effective user, not by
    // HOME, and lies below the test's root.
    std::string downloadLog() const {
        return at("Users/" + std::string(getpwuid(geteuid())->pw_name) +
                  "/Library/Logs/Brightvale/WUP/KelvoDownload/ZOV.log");
    }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
    int requests_ = 0;
};

TEST_F(ExampleHostCommandTest, ExitsWithTheStatusThatItsUsersExpect) {
    const std::string request = requestFile(onMedia(product_));
    const std::string installed = requestFile(byVersion(product_));
    const std::string anyVersion = requestFile(byBaseVersion(product_));
    const auto usage = HasSubstr("usage: nbtav-host");
    // Matches a level from 10 to 60 in brackets, then a word and a colon, such as "[20] Name: ".
    // It tells the log that -v adds from the plain messages.
    const auto logLines = testing::ContainsRegex("\\[[1-6]0\\] [A-Za-z]+: ");
    const struct {
        std::vector<std::string> arguments;
        int status;
        // A plain string in a row becomes a matcher for the whole text, so "installed\n" does not
        // accept "not installed\n".
        testing::Matcher<std::string> out;
        testing::Matcher<std::string> err;
    } cases[] = {
        {{"--help"}, EXIT_SUCCESS, usage, testing::IsEmpty()},
        {{"install", request, "--help"}, EXIT_SUCCESS, usage, testing::IsEmpty()},
        {{}, kUsageError, testing::IsEmpty(), usage},
        {{"install"}, kUsageError, testing::IsEmpty(), usage},
        {{"install", request, request}, kUsageError, testing::IsEmpty(), usage},
        {{"-q", "install", request}, kUsageError, testing::IsEmpty(), usage},
        {{"reinstall", at("missing.xml")}, kUsageError, testing::IsEmpty(), usage},
        {{"install", at("missing.xml")},
         EXIT_FAILURE,
         testing::IsEmpty(),
         HasSubstr("cannot read a request")},
        {{"status", installed}, EXIT_SUCCESS, "not installed\n", testing::IsEmpty()},
        {{"install", request, "-v"}, EXIT_SUCCESS, HasSubstr("100%"), logLines},
        {{"status", "-v", installed}, EXIT_SUCCESS, "installed\n", logLines},
        {{"uninstall", installed}, EXIT_SUCCESS, HasSubstr("100%"), testing::IsEmpty()},
        {{"uninstall", installed},
         EXIT_FAILURE,
         HasSubstr("%"),
         AllOf(HasSubstr("(status 101)"), HasSubstr("-v shows why"), Not(HasSubstr("ZOV.log")))},
        {{"uninstall", anyVersion}, EXIT_FAILURE, HasSubstr("%"), HasSubstr("(status 135)")},
        {{"launch", installed},
         EXIT_FAILURE,
         testing::IsEmpty(),
         AllOf(HasSubstr("(status 101)\nSpecified product SMPL cannot be launched as it is not installed"),
               Not(logLines))},
    };
    // The rows are one story and depend on their order: the product is absent, gets installed, is
    // reported as installed and is uninstalled. The second uninstall and the launch fail because
    // it is gone by then.
    for (const auto& [arguments, status, out, err] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, status);
        EXPECT_THAT(outcome.out, out);
        EXPECT_THAT(outcome.err, err);
    }
}

TEST_F(ExampleHostCommandTest, NamesWhatFailedAndPointsToTheDownloadLogOnlyForADownload) {
    const Request online = this->online(product_);
    // The archive goes after publishing, so the description and the validation data are still
    // served and the archive alone is missing. remove() answers false for an absent file, which
    // would expose a wrong path here.
    ASSERT_TRUE(std::filesystem::remove(site() + "/" + placeOf(product_) + "/Core.zip"));
    const Outcome download = run({"install", requestFile(online)});
    EXPECT_EQ(download.status, EXIT_FAILURE);
    EXPECT_THAT(download.err, HasSubstr("the download of Core failed: the server does not have the product"));
    EXPECT_THAT(download.err, HasSubstr("the download engine logs in " + downloadLog() + "\n"));
    EXPECT_TRUE(exists(downloadLog()));

    // A disk that fails as the package's command list is read, after its extraction.
    const Outcome extraction =
        run({"install", requestFile(onMedia(product_))}, {{"LD_PRELOAD", NBTAV_FAILING_READ},
                                                          {"NBTAV_TEST_FAILING_READ", "/Core.tavx"},
                                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    EXPECT_EQ(extraction.status, EXIT_FAILURE);
    EXPECT_THAT(extraction.err, HasSubstr("the install of Core failed: a file cannot be read or written"));
    // The log of the first run still exists, so the host has to choose the hint by the kind of
    // failure and not by whether there is a log.
    EXPECT_THAT(extraction.err, AllOf(Not(HasSubstr("download")), Not(HasSubstr("ZOV.log"))));
}

}  // namespace
}  // namespace test
