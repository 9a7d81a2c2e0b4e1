#include "commands/operations/folder_removals.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "commands/operations/delete_commands.h"
#include "package_test.h"
#include "tests/support/processes.h"

namespace NB {
namespace {

using enum CommandResult;
using test::exists;
using test::shell;
using test::shellWord;
using test::treeOf;
using test::writeFile;
using testing::ElementsAreArray;
using testing::IsEmpty;

class FolderRemovals : public test::CommandTest {
protected:
    void removeFile(const std::string& name) {
        add(std::make_unique<DeleteFileCommand>(FileSystemPath(at(name))));
    }
    void removeFolder(const std::string& name) {
        add(std::make_unique<DeleteDirectoryCommand>(FileSystemPath(at(name)), /*recursive=*/false));
    }

    std::vector<CommandResult> run() {
        std::vector<NBCommand*> commands;
        for (const auto& command : owned_)
            commands.push_back(command.get());
        return runRemovals(commands, [&](size_t finished) {
            EXPECT_GT(finished, told_);
            told_ = finished;
        });
    }

    size_t told_ = 0;
    std::vector<std::unique_ptr<NBCommand>> owned_;

private:
    void add(std::unique_ptr<NBCommand> command) { owned_.push_back(std::move(command)); }
};

// "b-c" sorts between "b" and "b/d" by its text, and a folder that holds many files takes long to empty: a
// folder removed before its content had finished would be kept, since it was not empty.
TEST_F(FolderRemovals, TakeAFolderAwayOnlyAfterEverythingBelowIt) {
    constexpr int kTrees = 8;
    constexpr int kFilesDeep = 200;
    for (int tree = 0; tree < kTrees; ++tree) {
        const std::string top = "t" + std::to_string(tree);
        for (int file = 0; file < kFilesDeep; ++file) {
            writeFile(at(top + "/b/d/e/" + std::to_string(file)), "");
            removeFile(top + "/b/d/e/" + std::to_string(file));
        }
        for (const char* name : {"/b/d/file", "/b-c/file", "/b/file"}) {
            writeFile(at(top + name), "");
            removeFile(top + name);
        }
        for (const char* name : {"/b/d/e", "/b/d", "/b-c", "/b", ""})
            removeFolder(top + name);
    }

    const std::vector<CommandResult> results = run();
    EXPECT_EQ(told_, results.size());
    EXPECT_THAT(results, testing::Each(Success));
    EXPECT_THAT(treeOf(root()), IsEmpty());
}

// An immutable file stays whoever asks; the others go, and the failure is the one command's.
TEST_F(FolderRemovals, AFailureIsTheCommandsOwnWithItsError) {
    for (const char* name : {"a/1", "a/kept", "a/2", "b/1"}) {
        writeFile(at(name), "");
        removeFile(name);
    }
    removeFolder("a");
    removeFolder("b");
    try {
        shell("chattr +i " + shellWord(at("a/kept")) + " 2>&1");
    } catch (const std::exception&) {
        GTEST_SKIP() << "the file system keeps no immutable flag";
    }
    const std::vector<CommandResult> results = run();
    shell("chattr -i " + shellWord(at("a/kept")));

    EXPECT_THAT(results, ElementsAreArray({Success, DeleteFileFailed, Success, Success, Success, Success}));
    EXPECT_EQ(owned_[1]->getErrorDetail()->systemError, EPERM);
    EXPECT_TRUE(exists(at("a/kept")));
    EXPECT_FALSE(exists(at("a/1")) || exists(at("b")));
}

}  // namespace
}  // namespace NB
