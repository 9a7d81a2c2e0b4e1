#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <functional>

#include "commands/operations/attribute_commands.h"
#include "commands/operations/copy_commands.h"
#include "commands/operations/create_directory_command.h"
#include "commands/operations/delete_commands.h"
#include "commands/operations/desktop_commands.h"
#include "commands/operations/move_commands.h"
#include "commands/operations/run_program_command.h"
#include "package_test.h"
#include "platform/file_tree.h"
#include "platform/users.h"
#include "tests/support/other_user.h"
#include "tests/support/path_swap.h"
#include "tests/support/processes.h"
#include "tests/support/small_volume.h"
#include "util/files/file_system_utils_mac.h"

namespace NB {
namespace {

using enum CommandResult;
using test::readFile;
using test::Tree;
using test::treeOf;
using test::writeFile;
using testing::HasSubstr;
using testing::Not;

class Operations : public test::CommandTest {
protected:
    FileSystemPath path(const std::string& name) const { return FileSystemPath(at(name)); }

    static std::string reverseOf(const NBCommand& command) {
        std::string element;
        command.getReverseCommandString(element);
        return element;
    }

    static RunProgramItem script(const std::string& text, std::set<int> accepted = {0}) {
        return {.path = "/bin/sh", .arguments = {"-c", text}, .successExitCodes = std::move(accepted)};
    }
};

TEST_F(Operations, CopyReplacesOnlyWhenToldTo) {
    writeFile(at("source"), "new");
    writeFile(at("to/old"), "old");

    CopyFileCommand refused(path("source"), path("to/old"), {});
    EXPECT_EQ(refused.execute(), CopyFailed);
    EXPECT_EQ(refused.getErrorDetail()->filePath, at("to/old"));
    EXPECT_EQ(refused.getErrorDetail()->errorText, "Error 17 File exists");
    EXPECT_EQ(CopyFileCommand(path("source"), path("to/old"), CommandFlag::ViaTemporaryFile).execute(),
              Success);
    EXPECT_EQ(treeOf(at("to")), (Tree{{"old", "old"}}));
    EXPECT_EQ(treeOf(at("tmp")), Tree());

    EXPECT_EQ(CopyFileCommand(path("source"), path("to/old"), CommandFlag::ReplaceExisting).execute(),
              Success);
    EXPECT_EQ(CopyFileCommand(path("source"), path("to/a/b"), {}).execute(), Success);
    EXPECT_EQ(CopyFileCommand(path("source"), path("to/c"), CommandFlag::ViaTemporaryFile).execute(),
              Success);
    EXPECT_EQ(treeOf(at("to")), (Tree{{"old", "new"}, {"a", "<folder>"}, {"a/b", "new"}, {"c", "new"}}));
}

TEST_F(Operations, FailedCopiesLeaveTheOldTarget) {
    writeFile(at("source"), "new");
    writeFile(at("to/file"), "old");
    writeFile(at("to/folder/kept"), "old");
    const Tree before = treeOf(at("to"));

    for (const auto& [source, target] : {std::pair{"missing", "to/file"}, std::pair{"source", "to/folder"}}) {
        EXPECT_EQ(CopyFileCommand(path(source), path(target), CommandFlag::ReplaceExisting).execute(),
                  CopyFailed);
        BlindCopyCommand blind(path(source), path(target), /*noReverse=*/false);
        EXPECT_EQ(blind.execute(), Success);
        EXPECT_EQ(reverseOf(blind), "");
    }
    EXPECT_EQ(treeOf(at("to")), before);
    EXPECT_THAT(log_.text(), Not(HasSubstr("Copied")));
}

TEST_F(Operations, AFullDiskLeavesTheOldTarget) {
    test::SmallVolume volume(at("small"), 64 << 10);
    if (!volume) GTEST_SKIP() << "needs to mount";
    writeFile(at("source"), test::randomBytes(1 << 20));
    writeFile(at("small/file"), "old");

    const std::pair<bool, const char*> cases[] = {{false, "Error 28 No space left on device"},
                                                  {true, "Error 30 Read-only file system"}};
    for (const auto& [readOnly, reason] : cases) {
        SCOPED_TRACE(reason);
        if (readOnly) volume.makeReadOnly();
        CopyFileCommand copy(path("source"), path("small/file"), CommandFlag::ReplaceExisting);
        EXPECT_EQ(copy.execute(), CopyFailed);
        EXPECT_EQ(copy.getErrorDetail()->filePath, at("small/file"));
        EXPECT_EQ(copy.getErrorDetail()->errorText, reason);
        EXPECT_EQ(BlindCopyCommand(path("source"), path("small/file"), false).execute(), Success);
        MoveFileCommand move(path("source"), path("small/file"), {});
        EXPECT_EQ(move.execute(), MoveFailed);
        EXPECT_EQ(move.getErrorDetail()->filePath, at("small/file"));
        EXPECT_EQ(move.getErrorDetail()->errorText, reason);
        EXPECT_EQ(treeOf(at("small")), (Tree{{"file", "old"}}));
    }
}

TEST_F(Operations, ReverseElementsFollowTheFlags) {
    const FileSystemPath a("/a&");
    const FileSystemPath b("/b");
    const CommandFlags reversible = CommandFlag::RecordReverse;
    const std::string deleteB = R"(<DeleteFile target="/b"/>)";

    EXPECT_EQ(reverseOf(CopyFileCommand(a, b, {})), deleteB);
    EXPECT_EQ(reverseOf(CopyFileCommand(a, b, CommandFlag::Permanent)), "");
    EXPECT_EQ(reverseOf(BlindCopyCommand(a, b, false)), deleteB);
    EXPECT_EQ(reverseOf(BlindCopyCommand(a, b, true)), "");
    EXPECT_EQ(reverseOf(MoveFileCommand(a, b, {})), "");
    EXPECT_EQ(reverseOf(MoveFileCommand(a, b, reversible.with(CommandFlag::Permanent))), "");
    EXPECT_EQ(reverseOf(MoveDirectoryCommand(a, b, reversible)),
              R"(<MoveFile source="/b" target="/a&amp;"/>)");
    EXPECT_EQ(reverseOf(CreateMacAliasCommand(b, a, {})), deleteB);
    EXPECT_EQ(reverseOf(CreateMacAliasCommand(b, a, CommandFlag::UserPreference)), "");
    EXPECT_EQ(reverseOf(CreateDirectoryCommand(b, {}, 0775)), R"(<DeleteDirectory target="/b"/>)");
    EXPECT_EQ(reverseOf(SetDisplayAttributesCommand(b, 1, 1)), R"(<DeleteFile target="/b/Icon:x0D"/>)");
}

TEST_F(Operations, FailuresHaveTheirCodesAndChangeNothing) {
    writeFile(at("x/file"), "f");
    writeFile(at("x/folder/inner"), "i");
    std::filesystem::create_directory_symlink("folder", at("x/link"));
    std::filesystem::create_symlink("file", at("x/file link"));
    const Tree before = treeOf(at("x"));
    const FileSystemPath file = path("x/file");
    const FileSystemPath folder = path("x/folder");
    const FileSystemPath missing = path("x/missing");

    EXPECT_EQ(MoveFileCommand(missing, file, {}).execute(), SourceMissing);
    EXPECT_EQ(MoveFileCommand(path("x/folder/inner"), path("x/file/below"), {}).execute(), TargetUnusable);
    EXPECT_EQ(MoveFileCommand(file, folder, {}).execute(), MoveFailed);
    EXPECT_EQ(MoveDirectoryCommand(folder, path("x"), {}).execute(), TargetUnusable);
    EXPECT_EQ(MoveDirectoryCommand(folder, path("x/file/below"), {}).execute(), TargetUnusable);
    EXPECT_EQ(MoveDirectoryCommand(missing, path("x/new"), {}).execute(), MoveFailed);
    EXPECT_EQ(LocalizeFileNameCommand(missing, file, {}).execute(), SourceMissing);
    EXPECT_EQ(LocalizeFileNameCommand(folder, file, {}).execute(), TargetUnusable);
    EXPECT_EQ(CreateDirectoryCommand(file, {}, 0775).execute(), CreateFailed);
    EXPECT_EQ(CreateDirectoryCommand(path("x/file/below"), {}, 0775).execute(), CreateFailed);
    EXPECT_EQ(DeleteDirectoryCommand(path("x/link"), true).execute(), GetPermissionsFailed);
    EXPECT_EQ(DeleteSymlinkCommand(folder).execute(), DeleteSymlinkFailed);
    EXPECT_EQ(ChmodCommand(path("x/link"), 0700).execute(), GetPermissionsFailed);
    EXPECT_EQ(ChownerCommand(missing, "0", "0").execute(), GetOwnerFailed);
    EXPECT_EQ(TouchCommand(missing).execute(), TouchFailed);
    EXPECT_EQ(TouchCommand(folder).execute(), TouchFailed);
    EXPECT_EQ(TouchCommand(path("x/file link")).execute(), TouchFailed);
    EXPECT_EQ(SetDisplayAttributesCommand(missing, 1, 1).execute(), DisplayAttributesFailed);
    EXPECT_EQ(SetDisplayAttributesCommand(folder, file).execute(), DisplayAttributesFailed);
    EXPECT_EQ(SetDisplayAttributesCommand(path("x/link"), 1, 1).execute(), DisplayAttributesFailed);
    EXPECT_EQ(CreateMacAliasCommand(path("x/alias"), missing, {}).execute(), CreateFailed);
    EXPECT_EQ(RegisterApplicationCommand(missing).execute(), RegisterApplicationFailed);

    EXPECT_EQ(CreateDirectoryCommand(folder, {}, 0775).execute(), Success);
    EXPECT_EQ(DeleteFileCommand(missing).execute(), Success);
    EXPECT_EQ(DeleteFileCommand(folder).execute(), Success);
    EXPECT_EQ(DeleteDirectoryCommand(missing, true).execute(), Success);
    EXPECT_EQ(DeleteDirectoryCommand(folder, false).execute(), Success);
    EXPECT_EQ(treeOf(at("x")), before);
}

// The error that a failed move reports, logs and hands back is the move's own, not what its clean-up or the
// look for the file's holders met afterwards.
TEST_F(Operations, AFailedMoveTellsTheErrorThatTheMoveMet) {
    writeFile(at("folder/inner"), "i");
    const FileSystemPath inside = path("folder/made/moved");
    MoveDirectoryCommand move(path("folder"), inside, {});

    EXPECT_EQ(move.execute(), MoveFailed);
    EXPECT_EQ(move.getErrorDetail()->systemError, EINVAL);
    EXPECT_EQ(move.getErrorDetail()->errorText, "Error 22 Invalid argument");
    EXPECT_THAT(log_.text(), HasSubstr("Failed to move directory '" + at("folder") + "' to '" +
                                       inside.AsNative() + "': Error 22 Invalid argument"));
    EXPECT_EQ(treeOf(at("folder")), (Tree{{"inner", "i"}}));

    writeFile(at("file"), "f");
    MoveFileCommand onto(path("file"), path("folder"), {});
    EXPECT_EQ(onto.execute(), MoveFailed);
    EXPECT_EQ(onto.getErrorDetail()->systemError, EISDIR);
    EXPECT_THAT(log_.text(), HasSubstr("Unable to move file at \"" + at("file") + "\" to \"" + at("folder") +
                                       "\" Error 21 Is a directory."));
}

// Another user swaps the package's file for a link while the command runs, which must reach neither the
// link's target nor a file that the link names but that does not exist.
TEST_F(Operations, AttributesNeverChangeThroughASwappedLink) {
    constexpr timespec kOld = {.tv_sec = 1000, .tv_nsec = 0};
    writeFile(at("victim"), "secret", 0600);
    const std::array times = {kOld, kOld};
    ASSERT_EQ(utimensat(AT_FDCWD, at("victim").c_str(), times.data(), 0), 0);
    const auto victimIsUntouched = [&]() -> bool {
        const auto status = platform::linkStatus(at("victim"));
        return status->st_mode == (S_IFREG | 0600) && status->st_mtim.tv_sec == kOld.tv_sec &&
               status->st_atim.tv_sec == kOld.tv_sec && !test::exists(at("made"));
    };

    ChmodCommand chmod(path("x/file"), 0777);
    TouchCommand touch(path("x/file"));
    const struct {
        const char* linkTarget;
        std::function<void()> run;
    } cases[] = {
        {"victim", [&] { chmod.execute(), chmod.rollBack(); }},
        {"victim", [&] { touch.execute(); }},
        {"made", [&] { touch.execute(); }},
    };
    for (const auto& [linkTarget, run] : cases) {
        writeFile(at("x/file"), "f", 0644);
        std::filesystem::create_symlink(at(linkTarget), at("x/link"));
        const int rounds = test::raceAgainstSwaps(at("x/file"), at("x/link"), [&]() -> bool {
            run();
            return victimIsUntouched();
        });
        EXPECT_TRUE(victimIsUntouched()) << linkTarget << " after " << rounds << " rounds";
        std::filesystem::remove(at("x/link"));
    }
}

// An interrupted install can leave a folder renamed already; no other folder under the new name is written
// into, and a rename that cannot be made leaves both folders as they were.
TEST_F(Operations, ALocalizedFolderReplacesOnlyAnEarlierCopyOfItself) {
    const auto fill = [&](const std::string& folder, const std::string& content) {
        writeFile(at(folder + "/Contents/Info.plist"), content);
        writeFile(at(folder + "/Contents/MacOS/Tool"), content);
    };
    const std::string earlierTool = at("x/Outil.app/Contents/MacOS/Tool");
    const Tree renamed = {{"Outil.app", "<folder>"},
                          {"Outil.app/Contents", "<folder>"},
                          {"Outil.app/Contents/Info.plist", "package"},
                          {"Outil.app/Contents/MacOS", "<folder>"},
                          {"Outil.app/Contents/MacOS/Tool", "package"}};
    const struct {
        const char* earlier;
        std::function<void()> make;
        CommandResult result;
    } cases[] = {
        {"an earlier copy", [] {}, Success},
        {"an earlier copy with less", [&] { std::filesystem::remove(earlierTool); }, Success},
        {"a folder with more", [&] { writeFile(at("x/Outil.app/Contents/mine"), "mine"); }, TargetUnusable},
        {"a folder where a file is",
         [&] {
             std::filesystem::remove(earlierTool);
             writeFile(earlierTool + "/inner", "mine");
         },
         TargetUnusable},
        {"someone else's", [&] { ASSERT_EQ(chown(at("x/Outil.app").c_str(), 500, 600), 0); }, TargetUnusable},
    };
    for (const auto& [earlier, make, result] : cases) {
        if (std::string_view(earlier) == "someone else's" && geteuid() != platform::kRootUser) continue;
        std::filesystem::remove_all(at("x"));
        fill("x/Tool.app", "package");
        fill("x/Outil.app", "earlier");
        make();
        const Tree before = treeOf(at("x"));

        EXPECT_EQ(
            LocalizeFileNameCommand(path("x/Tool.app"), path("x/Outil.app"), CommandFlag::ReplaceExisting)
                .execute(),
            result)
            << earlier;
        EXPECT_EQ(treeOf(at("x")), result == Success ? renamed : before) << earlier;
    }
}

TEST_F(Operations, ATouchThatFailsIsReported) {
    const test::SmallVolume volume(at("small"), 64 << 10);
    if (!volume) GTEST_SKIP() << "needs to mount";
    writeFile(at("small/file"), "");
    ASSERT_EQ(mount(nullptr, volume.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    EXPECT_EQ(TouchCommand(path("small/file")).execute(), TouchFailed);
    EXPECT_THAT(log_.text(), HasSubstr("40 TouchCommand: Failed to touch the file"));
}

TEST_F(Operations, MoveFindsAnIconFileByItsEscapedName) {
    writeFile(at("from/Icon\r"), "icon");
    EXPECT_EQ(MoveFileCommand(path("from/Icon\\x0D"), path("to/Icon:x0D"), {}).execute(), Success);
    EXPECT_EQ(readFile(at("to/Icon\r")), "icon");
}

TEST_F(Operations, ViewFilesDoNotKeepAFolder) {
    for (const char* name : {"a/.DS_Store", "a/Thumbs.db", "a/Desktop.INI", "b/desktop.ini", "b/mine"}) {
        writeFile(at("x/") + name, "");
    }
    EXPECT_EQ(DeleteDirectoryCommand(path("x/a"), false).execute(), Success);
    EXPECT_EQ(DeleteDirectoryCommand(path("x/b"), false).execute(), Success);
    EXPECT_EQ(treeOf(at("x")), (Tree{{"b", "<folder>"}, {"b/desktop.ini", ""}, {"b/mine", ""}}));
}

TEST_F(Operations, RollBackUndoesWhatWasExecuted) {
    writeFile(at("x/file"), "f", 0640);
    std::filesystem::create_symlink("nowhere", at("x/link"));
    const Tree before = treeOf(at("x"));

    ChmodCommand chmod(path("x/file"), 0755);
    SetDisplayAttributesCommand hide(path("x/file"), 1, 1);
    DeleteSymlinkCommand unlink(path("x/link"));
    CreateDirectoryCommand create(path("x/new"), CommandFlag::RecursiveRollBack, 0777);
    CreateMacAliasCommand alias(path("x/alias"), path("x/file"), {});
    const std::initializer_list<NBCommand*> commands = {&chmod, &hide, &unlink, &create, &alias};

    EXPECT_EQ(chmod.rollBack(), Success);
    EXPECT_EQ(test::modeOf(at("x/file")), 0640U);
    for (NBCommand* command : commands) {
        EXPECT_EQ(command->execute(), Success) << command->getCommandName();
    }
    EXPECT_EQ(test::modeOf(at("x/new")), 0777U);
    writeFile(at("x/new/content"), "");
    for (NBCommand* command : commands) {
        EXPECT_EQ(command->rollBack(), Success) << command->getCommandName();
    }

    EXPECT_EQ(treeOf(at("x")), before);
    EXPECT_EQ(test::modeOf(at("x/file")), 0640U);
    unsigned long attributes = 1;
    ASSERT_TRUE(FileSystemUtilsMac::GetDisplayAttributes(path("x/file"), attributes));
    EXPECT_EQ(attributes, 0U);

    EXPECT_EQ(alias.rollBack(), DeleteAliasFailed);
    EXPECT_EQ(unlink.execute(), Success);
    EXPECT_EQ(unlink.commit(), Success);
    EXPECT_EQ(unlink.rollBack(), RecreateSymlinkFailed);
}

TEST_F(Operations, AnUnknownOwnerNeverBecomesRoot) {
    SKIP_UNLESS_ROOT();
    const struct {
        const char* user;
        const char* group;
        CommandResult result;
        std::pair<uid_t, gid_t> ids;
    } cases[] = {
        {"nobody", "12", Success, {platform::userNamed("nobody")->uid, 12}},
        {"", "wheel", Success, {0, *platform::groupNamed("wheel")}},
        {"no-such-user", "12", SetOwnerFailed, {500, 12}},
        {"12", "no-such-group", SetOwnerFailed, {12, 600}},
        {"4294967296", "12", SetOwnerFailed, {500, 12}},
    };
    writeFile(at("file"), "");
    for (const auto& [user, group, result, ids] : cases) {
        ASSERT_EQ(chown(at("file").c_str(), 500, 600), 0);
        EXPECT_EQ(ChownerCommand(path("file"), user, group).execute(), result) << user;
        const auto status = platform::linkStatus(at("file"));
        EXPECT_EQ(std::pair(status->st_uid, status->st_gid), ids) << user;
    }
}

TEST_F(Operations, WhatIsPutInAFolderGetsItsOwner) {
    SKIP_UNLESS_ROOT();
    const test::OtherUser her = test::otherUser();
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", her.name);
    writeFile(at("file"), "");
    writeFile(at("tree/inner"), "");
    writeFile(at("target"), "");
    std::filesystem::create_directory(at("to"));
    ASSERT_EQ(chown(at("to").c_str(), her.uid, her.gid), 0);

    EXPECT_EQ(MoveFileCommand(path("file"), path("to/new/file"), {}).execute(), Success);
    EXPECT_EQ(MoveDirectoryCommand(path("tree"), path("to/tree"), {}).execute(), Success);
    EXPECT_EQ(CreateMacAliasCommand(path("to/alias"), path("target"), {}).execute(), Success);
    for (const char* name : {"to/new/file", "to/tree/inner", "to/alias"}) {
        EXPECT_EQ(test::ownerOf(at(name)), her.uid) << name;
    }
    EXPECT_EQ(test::ownerOf(at("target")), 0U);
}

// A folder of hers that her group could write would let anyone of the group replace what it holds.
TEST_F(Operations, ABlindCopyMakesItsFoldersAsOpenAsTheArchivesLessTheUmask) {
    writeFile(at("staging/tool/bin/run"), "#!/bin/sh\n");
    for (const char* folder : {"staging/tool", "staging/tool/bin"}) {
        ASSERT_EQ(chmod(at(folder).c_str(), 0755), 0);
    }
    const mode_t previous = umask(002);
    const CommandResult result =
        BlindCopyCommand(path("staging/tool/bin/run"), path("home/Sample/bin/run"), false).execute();
    umask(previous);
    ASSERT_EQ(result, Success);
    EXPECT_EQ(readFile(at("home/Sample/bin/run")), "#!/bin/sh\n");
    for (const char* folder : {"home/Sample", "home/Sample/bin"}) {
        EXPECT_EQ(test::modeOf(at(folder)) & 07777, 0755u) << folder;
    }
}

TEST_F(Operations, AProgramMustEndWithAnAcceptedCode) {
    const struct {
        RunProgramItem program;
        CommandResult result;
        const char* errorText;
    } cases[] = {
        {script("exit 3", {0, 3}), Success, "NA"},
        {script("exit 4", {}), Success, "NA"},
        {RunProgramItem(), Success, "NA"},
        {script("exit 4", {0, 3}), ProgramFailed, "4"},
        {script("kill -9 $$", {0, 9}), ProgramFailed, "137"},
        {{.path = at("missing")}, ProgramFailed, "0"},
    };
    for (const auto& [program, result, errorText] : cases) {
        RunProgramCommand command(program, "");
        EXPECT_EQ(command.execute(), result) << errorText;
        EXPECT_EQ(command.getErrorDetail()->errorText, errorText);
        EXPECT_EQ(command.getErrorDetail()->filePath, result == Success ? "NA" : program.path);
    }
}

TEST_F(Operations, AUserModeProgramHasTheConsoleUsersIds) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable consoleUser("NBTAV_CONSOLE_USER", "nobody");
    const platform::User user = *platform::userNamed("nobody");
    RunProgramItem program = script("test \"$(id -ru) $(id -u) $(id -G)\" = '" + std::to_string(user.uid) +
                                    " " + std::to_string(user.uid) + " " + std::to_string(user.gid) + "'");

    EXPECT_EQ(RunProgramCommand(program, "").execute(), ProgramFailed);
    program.runInUserMode = true;
    EXPECT_EQ(RunProgramCommand(program, "").execute(), Success);
}

// Any exit code would do for this program, but one that was ended at its time limit did not do its work.
TEST_F(Operations, AUserModeProgramThatStopsFailsAtItsTimeLimit) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable consoleUser("NBTAV_CONSOLE_USER", "nobody");
    const test::ScopedVariable limit("NBTAV_PROGRAM_TIME_LIMIT", "1");
    RunProgramItem program = script("kill -STOP $$", {});
    program.runInUserMode = true;

    RunProgramCommand command(program, "");
    EXPECT_EQ(command.execute(), ProgramFailed);
    EXPECT_EQ(command.getErrorDetail()->errorText, std::to_string(128 + SIGKILL));
}

TEST_F(Operations, AFailedSetupExplainsItselfInItsAnalysisFile) {
    writeFile(at("Pravix/Setup"), "#!/bin/sh\nprintf reason > \"${1#--analyticsFilePath=}\"\nexit 1\n", 0755);
    RunProgramCommand command({.path = at("Pravix/Setup"), .successExitCodes = {0}}, "");
    EXPECT_EQ(command.execute(), ProgramFailed);
    EXPECT_EQ(command.getErrorDetail()->detailText, "reason");
    EXPECT_EQ(treeOf(at("tmp")), Tree());
}

// Everyone sees the analysis file's name in the process list while the setup runs. She puts root's file in
// its place before the setup ends; and what the setup itself leaves there counts only if it is root's own.
TEST_F(Operations, AnAnalysisFileIsReadOnlyAsRootsSetupLeftIt) {
    SKIP_UNLESS_ROOT();
    const test::UnprotectedHardLinks unprotected;
    const test::OtherUser eve = test::otherUser();
    chmod(root().c_str(), 0755);
    writeFile(at("secret"), "root's", 0600);
    const std::string secret = test::shellWord(at("secret"));
    const std::string asEve = "setpriv --reuid=" + std::to_string(eve.uid) +
                              " --regid=" + std::to_string(eve.gid) + " --clear-groups -- ";
    // A detail of "NA" is none.
    const std::pair<std::string, std::string> cases[] = {
        {asEve + "ln " + secret + " \"$file\"", "NA"},
        {asEve + "ln -s " + secret + " \"$file\"", "NA"},
        {"ln " + secret + " \"$file\"", "NA"},
        {"ln -s " + secret + " \"$file\"", "NA"},
        {"printf hers > \"$file\" && chown " + std::to_string(eve.uid) + " \"$file\"", "NA"},
        {"printf reason > \"$file\"", "reason"},
    };
    for (const auto& [ending, detail] : cases) {
        writeFile(at("Pravix/Setup"), "#!/bin/sh\nfile=${1#--analyticsFilePath=}\n" + ending + "\nexit 1\n",
                  0755);
        RunProgramCommand command({.path = at("Pravix/Setup"), .successExitCodes = {0}}, "");
        EXPECT_EQ(command.execute(), ProgramFailed) << ending;
        EXPECT_EQ(command.getErrorDetail()->detailText, detail) << ending;
        EXPECT_EQ(treeOf(at("tmp")), Tree()) << ending;
    }
    EXPECT_EQ(readFile(at("secret")), "root's");
}

}  // namespace
}  // namespace NB
