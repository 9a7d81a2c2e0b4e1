/*
 * Checks that work folders and the private folders in them are handled by descriptor rather than
 * by path. The fixture opens one work folder, and each test creates a private folder through its
 * descriptor, then plants links, renames folders or swaps items to see that reading and removal
 * stay with the folder that was opened.
 */
#include "platform/work_folder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class WorkFolders : public test::ScratchRootTest {
protected:
    void SetUp() override {
        fs::create_directories(at("work"));
        chmod(at("work").c_str(), 0755);
        work_ = openWorkFolder(at("work"), false);
        ASSERT_TRUE(work_);
    }

    WorkFolder work_;
};

// What lies in the folder cannot lead a reader out of it: not a link, wherever it is on the way, and not
// "..".
TEST_F(WorkFolders, AnItemBelowIsReachedOnlyThroughRealFoldersInside) {
    PrivateFolder folder = createPrivateFolderAt(work_.fd.get(), "job");
    ASSERT_TRUE(folder);
    test::writeFile(at("work/job/in/list"), "inside");
    test::writeFile(at("outside/list"), "outside");
    fs::create_symlink(at("outside"), at("work/job/away"));
    fs::create_symlink(at("outside/list"), at("work/job/in/linked"));

    // The error tells where the walk stopped: ENOTDIR for a link on the way, ELOOP for a link as
    // the last part, EXDEV for a path that climbs out, even one that comes straight back in. A
    // leading slash counts from the folder, not from the system's root.
    const std::pair<const char*, int> cases[] = {
        {"in/list", 0},
        {"./in//list", 0},
        {"/in/list", 0},
        {"away/list", ENOTDIR},
        {"in/linked", ELOOP},
        {"../job/in/list", EXDEV},
        {"in/../../outside/list", EXDEV},
        {"in/absent", ENOENT},
    };
    for (const auto& [path, error] : cases) {
        // Cleared so that an error left by the row before cannot pass for this one's; two rows in
        // succession expect EXDEV.
        errno = 0;
        const auto item = openBelow(folder.fd.get(), path);
        EXPECT_EQ(item ? 0 : errno, error) << path;
        EXPECT_EQ(item ? readToEnd(item->fd.get()) : std::nullopt,
                  error == 0 ? std::optional("inside") : std::nullopt)
            << path;
    }
}

TEST_F(WorkFolders, APrivateFolderIsRemovedWhereverItsWorkFolderWasRenamed) {
    PrivateFolder folder = createPrivateFolderAt(work_.fd.get(), "job");
    ASSERT_TRUE(folder);
    EXPECT_EQ(test::modeOf(at("work/job")), 0700u);
    EXPECT_FALSE(createPrivateFolderAt(work_.fd.get(), "job"));
    test::writeFile(at("work/job/deep/file"), "");

    // The descriptors follow the folder to its new name, so removal must empty "renamed" and leave
    // the new work/job alone.
    fs::rename(at("work"), at("renamed"));
    test::writeFile(at("work/job/theirs"), "kept");
    EXPECT_TRUE(removePrivateFolder(folder));
    EXPECT_FALSE(folder);
    EXPECT_EQ(test::treeOf(at("renamed")), test::Tree{});
    EXPECT_EQ(test::readFile(at("work/job/theirs")), "kept");

    // Once gone, the folder is removed, and what has taken its name is left alone.
    folder = createPrivateFolderAt(work_.fd.get(), "again");
    ASSERT_TRUE(folder);
    fs::remove(at("renamed/again"));
    test::writeFile(at("renamed/again"), "kept");
    EXPECT_TRUE(removePrivateFolder(folder));
    EXPECT_EQ(test::readFile(at("renamed/again")), "kept");
}

}  // namespace
}  // namespace platform
