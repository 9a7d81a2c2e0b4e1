#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/operations/attribute_commands.h"
#include "commands/operations/copy_commands.h"
#include "commands/operations/create_directory_command.h"
#include "commands/operations/delete_commands.h"
#include "commands/operations/desktop_commands.h"
#include "commands/operations/move_commands.h"
#include "package_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "platform/users.h"
#include "util/files/file_system_utils_mac.h"

namespace NB {
namespace {

namespace fs = std::filesystem;
using enum CommandResult;
using test::writeFile;

// Everything that a command could change about the items below a folder, links not followed.
std::map<std::string, std::string> stateOf(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path();
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot examine " + path);
        std::string facts = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                            std::to_string(status.st_gid) + " " + std::to_string(status.st_mtim.tv_sec) +
                            "." + std::to_string(status.st_mtim.tv_nsec);
        std::array<char, 4096> names{};
        const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
        facts += " attributes " + std::string(names.data(), size > 0 ? size : 0);
        if (S_ISREG(status.st_mode)) facts += " " + test::readFile(path);
        state[entry.path().lexically_relative(folder)] = facts;
    }
    return state;
}

// An ordinary user's home and the shared folder, each with her links to root's private folder, and with
// her own folder that she links to from her home.
class LinksAbove : public test::CommandTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        const platform::User user = platform::userNamed("nobody").value();
        user_ = user.uid;
        group_ = user.gid;
        for (const char* top : {"secret", "Users/nobody/real"}) {
            for (const char* below : {"", "/folder"}) {
                const std::string base = at(std::string(top) + below);
                writeFile(base + "/file", "theirs", 0600);
                writeFile(base + "/dir/inner", "theirs", 0600);
                fs::create_symlink("file", base + "/link");
            }
        }
        chmod(at("secret").c_str(), 0700);
        fs::create_directories(at("Users/Shared"));
        chmod(at("Users/Shared").c_str(), 01777);
        fs::create_directories(at("out"));
        writeFile(at("mine"), "root's new");
        writeFile(at("icon.png"), "\x89PNG\r\n\x1a\n");
        giveToUser(at("Users/nobody"));
        linkAs(at("secret"), "Users/nobody/Stuff");
        linkAs(at("secret"), "Users/Shared/Stuff");
        linkAs("real", "Users/nobody/Mine");
    }

    // The folder with everything below it.
    void giveToUser(const std::string& folder) const {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (lchown(entry.path().c_str(), user_, group_) != 0) throw std::runtime_error("cannot give away");
        }
        if (lchown(folder.c_str(), user_, group_) != 0) throw std::runtime_error("cannot give away");
    }

    void linkAs(const std::string& target, const std::string& name) {
        fs::create_symlink(target, at(name));
        ASSERT_EQ(lchown(at(name).c_str(), user_, group_), 0);
    }

    FileSystemPath path(const std::string& base, const std::string& name) const {
        return FileSystemPath(at(base + "/" + name));
    }

    uid_t user_ = 0;
    gid_t group_ = 0;
    const test::ScopedVariable console_{"NBTAV_CONSOLE_USER", "nobody"};
};

struct Case {
    const char* command;
    std::function<CommandResult(const std::function<FileSystemPath(const char*)>&,
                                const std::function<FileSystemPath(const char*)>&)>
        run;
    CommandResult refused;  // the command's status where the link is refused
    CommandResult amongHers = CommandResult::Success;  // where it leads among her own things
};

// `in(name)` is a name below the link, `out(name)` one of root's below the machine root.
const std::vector<Case>& cases() {
    using In = std::function<FileSystemPath(const char*)>;
    static const std::vector<Case> all = {
        {"Permission", [](const In& in, const In&) { return ChmodCommand(in("file"), 0777).execute(); },
         GetPermissionsFailed},
        // In her place root has her rights, and she cannot give her file to root.
        {"Owner", [](const In& in, const In&) { return ChownerCommand(in("file"), "0", "0").execute(); },
         GetOwnerFailed, SetOwnerFailed},
        {"Touch", [](const In& in, const In&) { return TouchCommand(in("file")).execute(); }, TouchFailed},
        {"SetDisplayAttributes",
         [](const In& in, const In&) {
             return SetDisplayAttributesCommand(in("file"), FileSystemUtilsMac::kDisplayInvisible,
                                                FileSystemUtilsMac::kDisplayInvisible)
                 .execute();
         },
         DisplayAttributesFailed},
        {"FolderIcon",
         [](const In& in, const In& out) {
             return SetDisplayAttributesCommand(in("dir"), out("icon.png")).execute();
         },
         DisplayAttributesFailed},
        {"CopyInto",
         [](const In& in, const In& out) { return CopyFileCommand(out("mine"), in("new"), {}).execute(); },
         CopyFailed},
        {"CopyOver",
         [](const In& in, const In& out) {
             return CopyFileCommand(out("mine"), in("file"), CommandFlag::ReplaceExisting).execute();
         },
         CopyFailed},
        {"CopyOut",
         [](const In& in, const In& out) {
             return CopyFileCommand(in("file"), out("out/copy"), {}).execute();
         },
         CopyFailed},
        {"BlindCopy",
         [](const In& in, const In& out) {
             return BlindCopyCommand(out("mine"), in("file"), false).execute();
         },
         Success},
        {"MoveInto",
         [](const In& in, const In& out) { return MoveFileCommand(out("mine"), in("file"), {}).execute(); },
         MoveFailed},
        {"MoveOut",
         [](const In& in, const In& out) {
             return MoveFileCommand(in("file"), out("out/moved"), {}).execute();
         },
         MoveFailed},
        {"MoveFolderOut",
         [](const In& in, const In& out) {
             return MoveDirectoryCommand(in("dir"), out("out/dir"), {}).execute();
         },
         MoveFailed},
        {"Localize",
         [](const In& in, const In&) {
             return LocalizeFileNameCommand(in("dir"), in("renamed"), CommandFlag::ReplaceExisting).execute();
         },
         MoveFailed},
        {"DeleteFile", [](const In& in, const In&) { return DeleteFileCommand(in("file")).execute(); },
         DeleteFileFailed},
        {"DeleteTree",
         [](const In& in, const In&) { return DeleteDirectoryCommand(in("dir"), true).execute(); },
         DeleteDirectoryFailed},
        {"DeleteSymlink", [](const In& in, const In&) { return DeleteSymlinkCommand(in("link")).execute(); },
         DeleteSymlinkFailed},
        {"CreateDirectory",
         [](const In& in, const In&) { return CreateDirectoryCommand(in("new"), {}, 0755).execute(); },
         CreateFailed},
        {"Shortcut",
         [](const In& in, const In& out) {
             return CreateMacAliasCommand(in("alias"), out("mine"), {}).execute();
         },
         CreateFailed},
    };
    return all;
}

TEST_F(LinksAbove, NoCommandReachesRootsThingsThroughAUsersLink) {
    const auto secret = stateOf(at("secret"));
    for (const char* base : {"Users/nobody/Stuff", "Users/nobody/Stuff/folder", "Users/Shared/Stuff",
                             "Users/Shared/Stuff/folder"}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.command) + " in " + base);
            const auto in = [&](const char* name) { return path(base, name); };
            const auto out = [&](const char* name) { return FileSystemPath(at(name)); };
            EXPECT_EQ(c.run(in, out), c.refused);
            EXPECT_EQ(stateOf(at("secret")), secret);
            EXPECT_TRUE(fs::is_empty(at("out")));
        }
    }
}

TEST_F(LinksAbove, CommandsFollowALinkAmongItsOwnersOwnThings) {
    for (const char* base : {"Users/nobody/Mine", "Users/nobody/Mine/folder"}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.command) + " in " + base);
            // Each command gets the folder as it was.
            fs::remove_all(at("Users/nobody/real"));
            fs::remove_all(at("out"));
            fs::create_directories(at("out"));
            writeFile(at("mine"), "root's new");
            for (const char* below : {"", "/folder"}) {
                const std::string folder = at(std::string("Users/nobody/real") + below);
                writeFile(folder + "/file", "hers", 0600);
                writeFile(folder + "/dir/inner", "hers", 0600);
                fs::create_symlink("file", folder + "/link");
            }
            giveToUser(at("Users/nobody/real"));
            const auto before = stateOf(at("Users/nobody/real"));
            const auto in = [&](const char* name) { return path(base, name); };
            const auto out = [&](const char* name) { return FileSystemPath(at(name)); };
            EXPECT_EQ(c.run(in, out), c.amongHers);
            if (c.amongHers == Success) {
                EXPECT_TRUE(stateOf(at("Users/nobody/real")) != before || !fs::is_empty(at("out")));
            }
        }
    }
}

// Root's private file as she finds it: she can name it, but neither read nor change it.
std::string privateState(const std::string& file) {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0) return "missing";
    return std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + " " +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
           test::readFile(file);
}

TEST_F(LinksAbove, CommandsInHerFolderLeaveWhatSheHardLinkedThereAlone) {
    writeFile(at("private/file"), "root's", 0600);
    const std::string before = privateState(at("private/file"));
    {
        const test::UnprotectedHardLinks unguarded;
        test::shellAs({"nobody", user_, group_}, "ln " + test::shellWord(at("private/file")) + " " +
                                                     test::shellWord(at("Users/nobody/real/dir/linked")));
    }
    const auto in = [&](const char* name) { return FileSystemPath(at(std::string("Users/nobody/real/") + name)); };
    const struct {
        const char* command;
        std::function<CommandResult()> run;
    } cases[] = {
        {"Localize", [&] { return LocalizeFileNameCommand(in("dir"), in("renamed"), {}).execute(); }},
        {"LocalizeBack",
         [&] { return LocalizeFileNameCommand(in("renamed"), in("dir"), CommandFlag::ReplaceExisting).execute(); }},
        {"Permission", [&] { return ChmodCommand(in("dir/linked"), 0666).execute(); }},
        {"Owner", [&] { return ChownerCommand(in("dir/linked"), "nobody", "").execute(); }},
        {"Touch", [&] { return TouchCommand(in("dir/linked")).execute(); }},
        {"SetDisplayAttributes",
         [&] {
             return SetDisplayAttributesCommand(in("dir/linked"), FileSystemUtilsMac::kDisplayInvisible,
                                                FileSystemUtilsMac::kDisplayInvisible)
                 .execute();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        c.run();
        EXPECT_EQ(privateState(at("private/file")), before);
    }
}

// She exchanges the name that root moves a folder to for her decoy, which holds her hard link to root's file.
TEST_F(LinksAbove, AFolderMovedIntoHerFolderIsNeverHandedOverAgainByName) {
    writeFile(at("private/file"), "root's", 0600);
    const std::string before = privateState(at("private/file"));
    const std::string decoy = at("Users/nobody/real/decoy");
    const std::string target = at("Users/nobody/real/product");
    fs::create_directories(decoy);
    ASSERT_EQ(chown(decoy.c_str(), user_, group_), 0);
    {
        const test::UnprotectedHardLinks unguarded;
        test::shellAs({"nobody", user_, group_},
                      "ln " + test::shellWord(at("private/file")) + " " + test::shellWord(decoy + "/file"));
    }
    std::mutex pause;
    std::jthread her([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const std::lock_guard lock(pause);
            renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; round < 300 && std::chrono::steady_clock::now() < end; ++round) {
        writeFile(at("work/product/file"), "new");
        MoveDirectoryCommand(FileSystemPath(at("work/product")), FileSystemPath(target), {}).execute();
        ASSERT_EQ(privateState(at("private/file")), before) << "round " << round;
        // The product's copy goes, under whichever name it has; her decoy stays.
        const std::lock_guard lock(pause);
        fs::remove_all(at("work/product"));
        if (fs::exists(target) && test::readFile(target + "/file") == "new") fs::remove_all(target);
        if (test::readFile(decoy + "/file") == "new") {
            fs::remove_all(decoy);
            fs::rename(target, decoy);
        }
    }
}

}  // namespace
}  // namespace NB
