/*
 * Checks what root may do in folders that belong to users, with one user set as the console user.
 * Changes through her hard link must leave root's file as it was, things made in her place must
 * become hers, and another user's folder must be refused. A reporter collects each refusal as
 * text, so that tests can count them and compare the wording. Set-up needs root, and it takes the
 * state of root's file before any test adds a link to it.
 */
#include "platform/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/item_changes.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Kept outside the fixture because the reporter is a plain function and has no test object to
// write to; SetUp empties it for each test.
std::vector<std::string> refusals;

void noteRefusal(std::string_view folder, const Place& place) {
    refusals.push_back(describePlace(std::string(folder), place));
}

// Everything that root's file is: mode, owners, times, attributes and content.
std::string stateOf(const std::string& path) {
    // The link count and the change time are left out on purpose of comparison: a new hard link
    // alters both without touching what the file holds.
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "missing";
    std::array<char, 1024> names{};
    // Lists attribute names, not values, and does not follow a link. A failure gives -1, which
    // counts as an empty list below.
    const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
    return std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
           std::to_string(status.st_gid) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + " " + std::string(names.data(), size > 0 ? size : 0) +
           " " + test::readFile(path);
}

// The console user's home beside root's private file.
class Places : public test::ScratchRootTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        her_ = test::otherUser();
        console_.emplace("NBTAV_CONSOLE_USER", her_.name);
        test::writeFile(at("secret/file"), "root's", 0600);
        fs::create_directories(at("Users/her/dir"));
        // The folders were made by root, so both are handed over one by one; the private file and
        // the folder around it stay root's.
        for (const char* folder : {"Users/her", "Users/her/dir"}) {
            ASSERT_EQ(chown(at(folder).c_str(), her_.uid, her_.gid), 0);
        }
        secret_ = stateOf(at("secret/file"));
        refusals.clear();
        setRefusedPlaceReporter(&noteRefusal);
    }
    // Takes the reporter away so that refusals in later tests do not end up in this list.
    void TearDown() override { setRefusedPlaceReporter(nullptr); }

    test::OtherUser her_;
    std::optional<test::ScopedVariable> console_;
    std::string secret_;
};

// She hard-links root's file under the names that root will act on, with the kernel's guard against such
// links off, as it is on systems that have none.
TEST_F(Places, NoChangeThroughHerHardLinkReachesRootsFile) {
    {
        // Lives only in this block, which ends before the changes are tried.
        const test::UnprotectedHardLinks unguarded;
        for (const char* name : {"Users/her/link", "Users/her/dir/file"}) {
            // She makes the links herself, as root would not show that an ordinary user can. Both
            // names then stand for the very inode of root's file, in folders she owns.
            test::shellAs(her_, "ln " + test::shellWord(at("secret/file")) + " " + test::shellWord(at(name)));
        }
    }
    const std::string link = at("Users/her/link");
    // Where a case opens the link first, the && keeps the empty result of a refused open from
    // being dereferenced, and the case then yields false.
    const struct {
        const char* name;
        std::function<bool()> change;
    } cases[] = {
        {"setMode", [&] { return openToChange(link) && setMode(*openToChange(link), 0666); }},
        {"setOwner", [&] { return openToChange(link) && setOwner(*openToChange(link), her_.uid, her_.gid); }},
        {"setTimesToNow", [&] { return openToChange(link) && setTimesToNow(*openToChange(link)); }},
        {"setAttribute", [&] { return openToChange(link) && setAttribute(*openToChange(link), "user.x", "y"); }},
        {"changeDisplayFlags", [&] { return changeDisplayFlags(link, kFlagInvisible, kFlagInvisible); }},
        {"announceChange", [&] { return announceChange(link); }},
        {"changeOwner", [&] { return changeOwner(link, her_.uid, her_.gid); }},
        {"changeOwnerBelow",
         [&] {
             // Meets the second link while going through the folder. It gives no result to judge,
             // so only the comparison of root's file counts.
             changeOwnerBelow(at("Users/her/dir"), her_.uid, her_.gid);
             return false;
         }},
        {"readRegularFile", [&] { return readRegularFile(link, SIZE_MAX, Links::Refuse).has_value(); }},
        {"copyFile", [&] { return copyFile(link, at("copied")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.change());
        EXPECT_EQ(stateOf(at("secret/file")), secret_);
        // The copy must not appear either, since it would carry root's private content to another
        // name.
        EXPECT_FALSE(fs::exists(at("copied")));
    }
}

TEST_F(Places, WhatRootMakesInHerPlaceIsHersAndWhatSheOwnsItChanges) {
    test::writeFile(at("mine"), "root's new", 0644);
    // The folder comes first because the copy goes into it, which also shows that a folder root
    // has just made counts as her place.
    ASSERT_TRUE(createFolder(at("Users/her/made"), 0755, Permissions::FromParent));
    ASSERT_TRUE(copyItem(at("mine"), at("Users/her/made/copy")));
    ASSERT_TRUE(writeFileAtomically(at("Users/her/written"), "text"));
    ASSERT_TRUE(createLink("written", at("Users/her/alias")));
    for (const char* name : {"made", "made/copy", "written", "alias"}) {
        EXPECT_EQ(test::ownerOf(at(std::string("Users/her/") + name)), her_.uid) << name;
    }
    // The counterpart to the hard link test: a file of hers with a single name does open for
    // change.
    const auto copy = openToChange(at("Users/her/made/copy"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(setMode(*copy, 0640));
    EXPECT_EQ(test::modeOf(at("Users/her/made/copy")), 0640u);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(Places, AFolderOfAnotherUserIsRefusedAndNamedOnce) {
    const test::OtherUser other = test::otherUser("nbtav-mallory");
    fs::create_directories(at("Users/Shared/Product"));
    // Anyone may create entries here, but the sticky bit keeps users from removing or renaming
    // those of others.
    chmod(at("Users/Shared").c_str(), 01777);
    ASSERT_EQ(chown(at("Users/Shared/Product").c_str(), other.uid, other.gid), 0);
    test::writeFile(at("mine"), "root's new");

    EXPECT_FALSE(copyItem(at("mine"), at("Users/Shared/Product/file")));
    // Read straight after the refused copy, before a later call can change errno.
    EXPECT_EQ(errno, kRefusedPlace);
    EXPECT_FALSE(createFolder(at("Users/Shared/Product/folder"), 0755, Permissions::FromParent));
    EXPECT_FALSE(renameWithoutReplacing(at("mine"), at("Users/Shared/Product/moved")));
    EXPECT_TRUE(fs::is_empty(at("Users/Shared/Product")));
    // One report for each of the three refused calls: the copy, the new folder and the rename.
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_EQ(refusals[0], "the folder '" + at("Users/Shared/Product") + "' of nbtav-mallory (uid " +
                               std::to_string(other.uid) + ")");

    // The shared folder itself is the console user's place: what goes in is hers.
    EXPECT_TRUE(copyItem(at("mine"), at("Users/Shared/file")));
    EXPECT_EQ(test::ownerOf(at("Users/Shared/file")), her_.uid);
}

}  // namespace
}  // namespace platform
