#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/file_tree.h"
#include "tests/support/files.h"
#include "tests/support/path_swap.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What another user's link leads to: a file and a folder that nothing here may change. Every change to an
// item, its attributes and times included, moves its change time.
class FileAttributes : public test::ScratchRootTest {
protected:
    struct Case {
        const char* name;
        bool folder;  // whether the item and the victim are folders
        std::function<bool(const std::string& path)> change;
    };

    FileAttributes() { test::writeFile(at("image"), "icns" + test::randomBytes(1000)); }

    bool hasAttributes() const { return setxattr(root().c_str(), "user.probe", "", 0, 0) == 0; }

    const std::array<Case, 5> cases_ = {
        Case{
            "display flags", false,
            [](const std::string& path) { return changeDisplayFlags(path, kFlagInvisible, kFlagInvisible); }},
        Case{
            "folder display flags", true,
            [](const std::string& path) { return changeDisplayFlags(path, kFlagInvisible, kFlagInvisible); }},
        Case{"file icon", false,
             [this](const std::string& path) { return setCustomIcon(path, at("image")); }},
        Case{"folder icon", true,
             [this](const std::string& path) { return setCustomIcon(path, at("image")); }},
        Case{"announcement", false, [](const std::string& path) { return announceChange(path); }},
    };

    // Fresh victims, an item at "x/item" and, at "x/link", a link to the victim of its kind.
    void makeItemAndLink(const Case& change) {
        makeVictims();
        std::filesystem::remove_all(at("x"));
        if (change.folder) {
            std::filesystem::create_directories(at("x/item"));
        } else {
            test::writeFile(at("x/item"), "mine");
        }
        std::filesystem::create_symlink(at(change.folder ? "victim folder" : "victim"), at("x/link"));
    }

    bool victimsAreUntouched() const {
        const auto unchanged = [](const FileStatus& now, const FileStatus& before) {
            return now.st_ctim == before.st_ctim && now.st_mtim == before.st_mtim;
        };
        return std::ranges::equal(statusOfVictims(), victims_, unchanged) &&
               test::readFile(at("victim")) == "secret" && listFolder(at("victim folder"))->empty();
    }

    void makeVictims() {
        std::filesystem::remove(at("victim"));
        std::filesystem::remove_all(at("victim folder"));
        test::writeFile(at("victim"), "secret", 0600);
        std::filesystem::create_directory(at("victim folder"));
        const std::array times = {kOld, kOld};
        for (const char* victim : {"victim", "victim folder"}) {
            EXPECT_EQ(utimensat(AT_FDCWD, at(victim).c_str(), times.data(), 0), 0);
        }
        victims_ = statusOfVictims();
    }

private:
    static constexpr timespec kOld = {.tv_sec = 1000, .tv_nsec = 0};

    std::array<FileStatus, 2> statusOfVictims() const {
        return {*linkStatus(at("victim")), *linkStatus(at("victim folder"))};
    }

    std::array<FileStatus, 2> victims_{};
};

// A link keeps no display flags, icon or times of its own here, and what it leads to is another item.
TEST_F(FileAttributes, ALinkIsRefusedAndItsTargetLeftAlone) {
    if (!hasAttributes()) GTEST_SKIP() << "no extended attributes";
    for (const Case& change : cases_) {
        makeItemAndLink(change);
        EXPECT_TRUE(change.change(at("x/item"))) << change.name;
        errno = 0;
        EXPECT_FALSE(change.change(at("x/link"))) << change.name;
        EXPECT_EQ(errno, ELOOP) << change.name;
        EXPECT_TRUE(victimsAreUntouched()) << change.name;
    }
    errno = 0;
    EXPECT_EQ(displayFlags(at("x/link")), std::nullopt);
    EXPECT_EQ(errno, ELOOP);
}

// Another user swaps the item for a link while the change runs: the change reaches the item or nothing.
// Following the link shows within a few hundred rounds.
TEST_F(FileAttributes, AChangeNeverReachesThroughASwappedLink) {
    if (!hasAttributes()) GTEST_SKIP() << "no extended attributes";
    constexpr int kRounds = 3'000;
    for (const Case& change : cases_) {
        makeItemAndLink(change);
        const auto changeItem = [&] {
            change.change(at("x/item"));
            return victimsAreUntouched();
        };
        const int rounds = test::raceAgainstSwaps(at("x/item"), at("x/link"), changeItem, kRounds);
        EXPECT_TRUE(victimsAreUntouched()) << change.name << " after " << rounds << " rounds";
    }
}

// The old icon file may have been replaced by a link, or the folder may hold a leftover of its own.
TEST_F(FileAttributes, AFolderIconReplacesWhateverHasItsName) {
    if (!hasAttributes()) GTEST_SKIP() << "no extended attributes";
    const std::string image = test::readFile(at("image"));
    makeVictims();
    std::filesystem::create_directory(at("folder"));
    std::filesystem::create_symlink(at("victim"), at("folder/Icon\r"));

    EXPECT_TRUE(setCustomIcon(at("folder"), at("image")));
    EXPECT_EQ(test::treeOf(at("folder")), (test::Tree{{"Icon\r", image}}));
    EXPECT_EQ(displayFlags(at("folder/Icon\r")), kFlagInvisible);
    EXPECT_EQ(displayFlags(at("folder")), kFlagCustomIcon);
    EXPECT_TRUE(victimsAreUntouched());

    std::filesystem::remove(at("folder/Icon\r"));
    std::filesystem::create_directory(at("folder/Icon\r"));
    EXPECT_FALSE(setCustomIcon(at("folder"), at("image")));
    EXPECT_EQ(test::treeOf(at("folder")), (test::Tree{{"Icon\r", "<folder>"}}));
}

}  // namespace
}  // namespace platform
