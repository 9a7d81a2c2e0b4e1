/*
 * Tries a table of changes, copies and reads on paths that reach root's private folder through a
 * link owned by an ordinary user. The test runs as root, so file modes would stop none of them and
 * only the refusal to pass the link can. After each attempt the private folder is compared with a
 * snapshot taken at the start, and the two items outside it, a source and a destination, are
 * checked as well.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "platform/attribute_file.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/item_changes.h"
#include "platform/path_walk.h"
#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The items of root's private folder, their modes, owners and times with them.
std::map<std::string, std::string> stateOf(const std::string& folder) {
    // Keyed by the path relative to the folder, so an item that is added, removed or renamed makes
    // two snapshots differ just as a changed one does.
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The status is that of a link itself, while is_regular_file below follows it: secret/link
        // is recorded with its own mode and owner and with the content of secret/file.
        const auto status = linkStatus(entry.path());
        state[entry.path().lexically_relative(folder)] =
            std::to_string(status->st_mode) + " " + std::to_string(status->st_uid) + " " +
            std::to_string(status->st_mtim.tv_nsec) + " " +
            (entry.is_regular_file() ? test::readFile(entry.path()) : "");
    }
    return state;
}

// An ordinary user's folder with her link to root's private folder, which holds a file, a folder and a link.
class LinksAbove : public test::ScratchRootTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        const uid_t user = userNamed("nobody").value().uid;
        test::writeFile(at("secret/file"), "root's", 0600);
        test::writeFile(at("secret/folder/inner"), "root's", 0600);
        // The target is relative and so names the file beside the link, inside the private folder.
        fs::create_symlink("file", at("secret/link"));
        chmod(at("secret").c_str(), 0700);
        test::writeFile(at("mine"), "new");
        fs::create_directories(at("hers"));
        ASSERT_EQ(chown(at("hers").c_str(), user, user), 0);
        fs::create_symlink(at("secret"), at("hers/link"));
        // lchown gives her the link itself; chown would follow it and hand her root's folder, and
        // the link would stay root's.
        ASSERT_EQ(lchown(at("hers/link").c_str(), user, user), 0);
    }
};

TEST_F(LinksAbove, NoChangeByPathPassesAnotherUsersLink) {
    const std::string mine = at("mine");
    const std::string out = at("out");
    // Each change gets a path that leads to the private folder and tells whether it claims to have
    // succeeded.
    const struct {
        const char* name;
        std::function<bool(const std::string& in)> change;
    } cases[] = {
        {"removeTree", [](const std::string& in) { return removeTree(in + "/folder"); }},
        {"removeItem", [](const std::string& in) { return removeItem(in + "/file"); }},
        {"removeFolder", [](const std::string& in) { return removeFolder(in + "/folder"); }},
        {"createFolder",
         [](const std::string& in) { return createFolder(in + "/new", 0755, Permissions::FromParent); }},
        {"createFolders",
         [](const std::string& in) { return createFolders(in + "/new/deeper", 0755, Permissions::Default); }},
        {"createLink", [](const std::string& in) { return createLink("file", in + "/new"); }},
        {"renameReplacing", [&](const std::string& in) { return renameReplacing(mine, in + "/file"); }},
        {"renameWithoutReplacing",
         [&](const std::string& in) { return renameWithoutReplacing(in + "/file", out); }},
        {"exchangeItems", [&](const std::string& in) { return exchangeItems(mine, in + "/file"); }},
        {"changeOwner", [](const std::string& in) { return changeOwner(in + "/file", 65534, 65534); }},
        {"changeOwnerBelow",
         [](const std::string& in) {
             // Its result is not looked at; the false below satisfies the check on the return
             // value, so this case is judged by the snapshot alone.
             changeOwnerBelow(in + "/folder", 65534, 65534);
             return false;
         }},
        {"openToChange", [](const std::string& in) { return openToChange(in + "/file").has_value(); }},
        {"copyFile", [&](const std::string& in) { return copyFile(in + "/file", out); }},
        {"copyItem", [&](const std::string& in) { return copyItem(mine, in + "/new"); }},
        {"replaceWithCopy", [&](const std::string& in) { return replaceWithCopy(mine, in + "/file"); }},
        {"mergeFolder", [&](const std::string& in) { return mergeFolder(in + "/folder", out); }},
        {"writeFileAtomically",
         [](const std::string& in) { return writeFileAtomically(in + "/file", "new"); }},
        {"replaceWithLink", [](const std::string& in) { return replaceWithLink(in + "/file", "/"); }},
        {"readRegularFile", [](const std::string& in) { return readRegularFile(in + "/file").has_value(); }},
        {"applyAttributeFile",
         [](const std::string& in) {
             // The length 4 is given because the literal starts with a null byte, which would
             // otherwise end the string at once. With the 22 null bytes after it the content is 26
             // bytes long.
             const std::string bytes = std::string("\0\5\x16\7", 4) + std::string(22, '\0');
             std::ignore = applyAttributeFile(bytes, in + "/file");
             return false;
         }},
    };
    // Taken once for all cases, since a refused change must leave nothing behind for the next one.
    const auto before = stateOf(at("secret"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spellings lead to the same folder. The second goes on through the link into folder
        // and back up, so a ".." after the link must not get a change past the refusal either.
        for (const std::string& in : {at("hers/link"), at("hers/link/folder/..")}) {
            EXPECT_FALSE(c.change(in));
            EXPECT_EQ(stateOf(at("secret")), before);
            // A rename, copy or merge out of the private folder would have made this.
            EXPECT_FALSE(fs::exists(out));
            // A rename or exchange would have taken the source away or put root's content in its
            // place.
            EXPECT_EQ(test::readFile(mine), "new");
        }
    }
}

}  // namespace
}  // namespace platform
