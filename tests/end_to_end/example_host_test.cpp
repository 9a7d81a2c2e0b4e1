#include <csignal>

#include "tests/host/end_to_end_test.h"
#include "tests/host/running_program.h"

namespace test {
namespace {

using testing::HasSubstr;

// The example waits for an application to be closed, and the test is its user.
class ExampleHostTest : public EndToEndTest {
protected:
    void SetUp() override {
        product_.members["ConflictingProcesses"] = editor_.conflictJson();
        writeFile(at("request.xml"), onMedia(product_).xml());
        writeFile(at("output"), "");
        ASSERT_EQ(pipe(keyboard_), 0);
        host_.emplace([&] {
            dup2(keyboard_[0], STDIN_FILENO);
            if (!freopen(at("output").c_str(), "a", stderr)) return EXIT_FAILURE;
            dup2(STDERR_FILENO, STDOUT_FILENO);
            return execl(NBTAV_EXAMPLE_HOST, "nbtav-host", "install", at("request.xml").c_str(), nullptr);
        });
        ASSERT_TRUE(eventually([&] { return output().find("Retry? [Y/n]") != std::string::npos; }))
            << output();
    }

    void TearDown() override {
        close(keyboard_[0]);
        close(keyboard_[1]);
    }

    std::string output() const { return readFile(at("output")); }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
    RunningProgram editor_{newFolder()};
    int keyboard_[2] = {-1, -1};
    std::optional<ChildProcess> host_;
};

TEST_F(ExampleHostTest, ExplainsTheWaitAndRetries) {
    EXPECT_THAT(output(), HasSubstr("some applications must be closed first (status 131)"));
    EXPECT_THAT(output(), HasSubstr("Busy Editor"));
    editor_.quit();
    ASSERT_EQ(write(keyboard_[1], "y\n", 2), 2);
    EXPECT_EQ(host_->wait(), EXIT_SUCCESS);
    EXPECT_TRUE(isInstalled(product_));
}

TEST_F(ExampleHostTest, CancelsOnInterrupt) {
    kill(host_->pid(), SIGINT);
    EXPECT_EQ(host_->wait(), EXIT_FAILURE);
    EXPECT_THAT(output(), HasSubstr("cancelled (status 129)"));
    EXPECT_THAT(leftovers(), testing::UnorderedElementsAre("output", "request.xml"));
}

}  // namespace
}  // namespace test
