#include <gmock/gmock.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "files/path_test_fixture.h"
#include "platform/handles.h"
#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/small_volume.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"

namespace FileSystemUtils {
namespace {

namespace fs = std::filesystem;
namespace FileUtils = IXELUtils::FileUtils;
using test::Tree;
using test::treeOf;
using test::writeFile;
using Strings = std::vector<std::string>;

constexpr uid_t kSomeone = 1234;

class Files : public PathTest {
protected:
    void link(const std::string& name, const std::string& target) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        fs::create_symlink(at(target), at(name));
    }
};

TEST_F(Files, DeletingNeverGoesThroughALink) {
    writeFile(at("precious/backup/file"), "kept");
    writeFile(at("precious/.DS_Store"), "kept");
    const Tree precious = treeOf(at("precious"));
    for (const char* name : {"tree/deep/link", "top", "slash", "plain", "clutter", ".kelvoTemp",
                             "Library/Application Support/Kelvo/Installers/.kelvoTemp/backup"}) {
        link(name, "precious");
    }

    bool wasEmpty = false;
    EXPECT_TRUE(DeleteDirectoryRecursive(path("tree")));
    EXPECT_TRUE(DeleteDirectoryRecursive(path("top")));
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(at("slash/"), true));
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(at("plain"), false));
    EXPECT_FALSE(DeleteDirectoryIfEmpty(path("clutter"), wasEmpty));
    CleanKelvoTempFolders(path("Applications/Product"));

    EXPECT_EQ(treeOf(at("precious")), precious);
    for (const char* gone :
         {"tree", "top", "slash", "Library/Application Support/Kelvo/Installers/.kelvoTemp"}) {
        EXPECT_FALSE(test::exists(at(gone))) << gone;
    }
}

TEST_F(Files, APathThatCannotBeRemovedByItsNameIsNotEmptied) {
    writeFile(at("precious/sub/file"), "kept");
    link("link", "precious");
    const Tree before = treeOf(root());
    for (const char* name : {"link/.", "precious/./", "precious/sub/.."}) {
        EXPECT_FALSE(DeleteDirectoryRecursive(path(name))) << name;
        EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(at(name), true)) << name;
    }
    EXPECT_EQ(treeOf(root()), before);
}

TEST_F(Files, WhatStaysIsNeverReportedAsDeleted) {
    writeFile(at("folder/file"), "");
    link("dangling", "nowhere");
    test::LogCapture log;

    EXPECT_TRUE(DeleteDirectoryRecursive(path("missing")));
    EXPECT_FALSE(DeleteDirectoryRecursive(path("folder/file")));
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(at("folder"), false, &log));
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(at("folder/file"), false, &log));
    EXPECT_FALSE(FileUtils::DeleteFileAtPath(at("folder")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(at("folder/file/below")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(at("dangling")));
    EXPECT_EQ(treeOf(root()), (Tree{{"folder", "<folder>"}, {"folder/file", ""}}));
    EXPECT_EQ(log.text(), "40 FileUtils: Failed to remove file. Error: Not a directory\n");

    fs::permissions(root(), fs::perms::all);
    fs::permissions(at("folder"), fs::perms::none);
    const platform::FileAccessAs notRoot(platform::userNamed("nobody").value());
    EXPECT_FALSE(DeleteDirectoryRecursive(path("folder")));
}

TEST_F(Files, OnlyClutterIsDeletedWithAFolder) {
    const struct {
        Strings names;
        size_t left;
    } cases[] = {
        {{".DS_Store", "Thumbs.db", "desktop.ini"}, 0},
        {{".DS_Store", "mine"}, 1},
        {{".DS_Store", "Thumbs.db", "desktop.ini", "mine"}, 4},
    };
    for (const auto& [names, left] : cases) {
        const std::string folder = at(std::to_string(left));
        for (const std::string& name : names) {
            writeFile(folder + "/" + name, "");
        }
        bool wasEmpty = left != 0;
        EXPECT_EQ(DeleteDirectoryIfEmpty(FileSystemPath(folder), wasEmpty), left == 0);
        EXPECT_EQ(wasEmpty, left == 0);
        EXPECT_EQ(test::exists(folder) ? treeOf(folder).size() : 0, left);
    }
}

TEST_F(Files, TheCleanUpTakesBackupsAndSparesExtractions) {
    FileSystemPath backup;
    GetTempDirectory(backup, path("Applications/Product"));
    EXPECT_EQ(backup.AsNative(), at(".kelvoTemp/backup"));
    writeFile(backup.AsNative() + "/file", "");
    fs::create_directory(at(".kelvoTemp/extraction"));

    CleanKelvoTempFolders(FileSystemPath("relative"));
    EXPECT_TRUE(Exists(backup).isPresent());
    CleanKelvoTempFolders(path("Applications/Product"));
    EXPECT_EQ(treeOf(at(".kelvoTemp")), (Tree{{"extraction", "<folder>"}}));
}

TEST_F(Files, AWorkFolderThatAnotherUserCouldChangeIsNeitherUsedNorCleanedUp) {
    const std::string work = at(".kelvoTemp");
    const std::pair<mode_t, uid_t> cases[] = {{0775, geteuid()}, {0755, kSomeone}};
    for (const auto& [mode, owner] : cases) {
        writeFile(work + "/backup/theirs", "kept");
        if (chmod(work.c_str(), mode) != 0 || chown(work.c_str(), owner, owner) != 0) continue;
        const Tree before = treeOf(work);

        FileSystemPath backup;
        GetTempDirectory(backup, path("Applications/Product"));
        EXPECT_EQ(backup.AsNative(), at("tmp")) << mode;
        CleanKelvoTempFolders(path("Applications/Product"));
        EXPECT_EQ(treeOf(work), before) << mode;
        EXPECT_EQ(std::pair(test::modeOf(work) & 07777, test::ownerOf(work)), std::pair(mode, owner));
        fs::remove_all(work);
    }
}

// Another volume, and a folder of this one mounted again, inside a product's folder.
TEST_F(Files, WhatIsMountedBelowAFolderIsNeitherDeletedNorChanged) {
    test::SmallVolume volume(at("product/m/volume"), 1 << 20);
    if (!volume) GTEST_SKIP() << "cannot mount";
    writeFile(at("product/m/volume/theirs"), "kept");
    writeFile(at("elsewhere/theirs"), "kept");
    fs::create_directories(at("product/b/bound"));
    ASSERT_EQ(mount(at("elsewhere").c_str(), at("product/b/bound").c_str(), nullptr, MS_BIND, nullptr), 0);
    const platform::ScopeGuard unmount([&] { umount2(at("product/b/bound").c_str(), MNT_DETACH); });
    const Tree mounted = {{"b", "<folder>"}, {"b/bound", "<folder>"},  {"b/bound/theirs", "kept"},
                          {"m", "<folder>"}, {"m/volume", "<folder>"}, {"m/volume/theirs", "kept"}};
    const auto addOwnFiles = [&] {
        for (const char* name : {"a/file", "z/file", "b/file", "m/file", "file"}) {
            writeFile(at("product/") + name, "");
        }
    };

    addOwnFiles();
    const std::vector<std::string> ownFiles = {at("product/a/file"), at("product/b/file"), at("product/file"),
                                               at("product/m/file"), at("product/z/file")};
    std::vector<std::string> listed;
    ASSERT_TRUE(FileUtils::GetFilePathsAtPath(at("product"), listed, true));
    EXPECT_THAT(listed, testing::IsSupersetOf(ownFiles));
    EXPECT_THAT(listed, testing::Contains(at("product/m/volume")));
    EXPECT_THAT(listed, testing::Not(testing::Contains(at("product/m/volume/theirs"))));
    EXPECT_THAT(listed, testing::Not(testing::Contains(at("product/b/bound/theirs"))));
    listed.clear();
    TraverseDirectory(
        path("product"),
        [&](const FileSystemPath& item, TraversalKind kind) {
            if (kind == TraversalKind::File) listed.push_back(item.AsNative());
            return TraversalAnswer::Continue;
        },
        kTraverseRecursively);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, ownFiles);

    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    const platform::User nobody = platform::userNamed("nobody").value();
    fs::create_directories(at("hers"));
    ASSERT_EQ(chown(at("hers").c_str(), nobody.uid, nobody.gid), 0);
    EXPECT_TRUE(FileSystemUtilsMac::HandOverBeforeMove(path("product/m"), path("hers/m"), true));
    EXPECT_EQ(test::ownerOf(at("product/m/file")), nobody.uid);
    EXPECT_EQ(test::ownerOf(at("product/m/volume/theirs")), geteuid());

    test::LogCapture log;
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(at("product"), true, &log));
    EXPECT_EQ(treeOf(at("product")), mounted);
    EXPECT_THAT(log.text(), testing::HasSubstr("Kept '" + at("product/m/volume") + "'"));
    EXPECT_THAT(log.text(), testing::HasSubstr("Kept '" + at("product/b/bound") + "'"));

    addOwnFiles();
    errno = 0;
    EXPECT_FALSE(DeleteDirectoryRecursive(path("product")));
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(treeOf(at("product")), mounted);
    EXPECT_EQ(treeOf(at("elsewhere")), (Tree{{"theirs", "kept"}}));
}

TEST_F(Files, AFolderPathNeedsFoldersAllTheWay) {
    writeFile(at("real/file"), "");
    link("link", "real");
    link("dangling", "nowhere");
    const std::pair<const char*, bool> cases[] = {
        {"real/file", false}, {"real/file/below", false}, {"dangling", false},
        {"link", true},       {"link/a/b", true},
    };
    for (const auto& [name, possible] : cases) {
        EXPECT_EQ(CanCreateDirAtPath(path(name)), possible) << name;
        EXPECT_EQ(CreateDirectoryPath(path(name)), possible) << name;
        EXPECT_EQ(FileUtils::CreateDirectoryAtPath(at(name)), possible) << name;
    }
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(""));
    EXPECT_FALSE(FileSystemUtilsMac::CreateDirectory(path("real"), 0755, true));
}

TEST_F(Files, AFolderThatCannotBeMadeLeavesTheReason) {
    fs::permissions(root(), fs::perms{0555});
    const platform::FileAccessAs notRoot(platform::userNamed("nobody").value());
    EXPECT_FALSE(CreateDirectoryPath(path("a/b")));
    EXPECT_EQ(errno, EACCES);
}

TEST_F(Files, ThreadsMayCreateTheSameFolders) {
    std::atomic<int> failures = 0;
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                failures += !CreateDirectoryPath(path(std::to_string(round) + "/a/b"));
            }
        });
    }
    threads.clear();
    EXPECT_EQ(failures, 0);
}

// What goes into the console user's home is given to her where root made it, before the move; what is made
// there is hers. Nothing is given away through a link.
TEST_F(Files, OwnersAreHandedOverBeforeTheMoveButNeverThroughALink) {
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable user("NBTAV_CONSOLE_USER", "nobody");
    const platform::User nobody = platform::userNamed("nobody").value();
    writeFile(at("system/passwd"), "");
    writeFile(at("work/product/deep/file"), "");
    link("work/product/to file", "system/passwd");
    link("work/product/to folder", "system");
    link("work/top", "system");
    fs::create_directories(at("home"));
    ASSERT_TRUE(FileSystemUtilsMac::SetOwnerGroup(path("home"), nobody.uid, nobody.gid));

    for (const char* name : {"product", "top"}) {
        const std::string work = std::string("work/") + name;
        const std::string home = std::string("home/") + name;
        EXPECT_TRUE(FileSystemUtilsMac::HandOverBeforeMove(path(work), path(home), true)) << name;
        EXPECT_TRUE(MoveFile(path(work), path(home), kMoveFolder)) << name;
    }
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(at("home/a/b"), true));
    for (const auto& [name, content] : treeOf(at("home"))) {
        EXPECT_EQ(test::ownerOf(at("home/" + name)), nobody.uid) << name;
    }

    EXPECT_TRUE(SetOwnerToLoggedUser(path("home/top")));
    EXPECT_EQ(test::ownerOf(at("home/top")), platform::userNamed("nobody")->uid);
    EXPECT_FALSE(SetOwnerToLoggedUser(path("home/missing")));
    EXPECT_EQ(test::ownerOf(at("system")), platform::kRootUser);
    EXPECT_EQ(test::ownerOf(at("system/passwd")), platform::kRootUser);
}

TEST_F(Files, ModesChangeOnlyTheItemItself) {
    writeFile(at("file"), "", 0600);
    link("link", "file");
    EXPECT_FALSE(FileSystemUtilsMac::SetMode(path("link"), 0777));
    EXPECT_FALSE(FileUtils::SetMode(at("link"), 0777));
    EXPECT_EQ(test::modeOf(at("file")), 0600u);

    EXPECT_TRUE(FileSystemUtilsMac::SetMode(path("file"), 0640));
    EXPECT_EQ(test::modeOf(at("file")), 0640u);
    EXPECT_TRUE(FileUtils::SetMode(at("file"), 04750));
    EXPECT_EQ(test::modeOf(at("file")), 04750u);
}

TEST_F(Files, TheRightOwnerKeepsSetUserId) {
    writeFile(at("tool"), "", 04755);
    EXPECT_TRUE(FileSystemUtilsMac::SetFileOwnerWithParent(path("tool"), false));
    EXPECT_EQ(test::modeOf(at("tool")), 04755u);
}

TEST_F(Files, TheCallbackSteersATraversal) {
    writeFile(at("top/sub/file"), "");
    const auto walk = [&](unsigned flags, const std::string& event, TraversalAnswer answer) {
        std::string events;
        const auto result = TraverseDirectory(
            path("top"),
            [&](const FileSystemPath& entry, TraversalKind kind) {
                const char* mark = kind == TraversalKind::File           ? " "
                                   : kind == TraversalKind::FolderBefore ? "< "
                                                                         : "> ";
                events += entry.NameAsNative() + mark;
                return events.ends_with(event) ? answer : TraversalAnswer::Continue;
            },
            flags);
        return events + (result == TraversalAnswer::Stop ? "stopped" : "done");
    };
    using enum TraversalAnswer;
    EXPECT_EQ(walk(kTraverseRecursively, "file ", SkipFolder), "sub< file sub> top> done");
    EXPECT_EQ(walk(kTraverseRecursively, "sub< ", SkipFolder), "sub< top> done");
    EXPECT_EQ(walk(kTraverseRecursively, "file ", Stop), "sub< file stopped");
    EXPECT_EQ(walk(kTraverseRecursively, "sub> ", Stop), "sub< file sub> stopped");
    EXPECT_EQ(walk(0, "", Continue), "sub< top> done");
}

TEST_F(Files, ListingsFilterByExtension) {
    for (const char* name : {"a.zip", ".zip", "b.ZIP", "sub.zip/c.zip", "sub.zip/d.zip"}) {
        writeFile(at(name), "");
    }
    link("loop", "");
    const auto list = [&](bool recursive) {
        Strings paths;
        FileUtils::GetFilePathsWithExtensionAtPath(root(), "zip", paths, recursive);
        std::ranges::sort(paths);
        return paths;
    };
    EXPECT_EQ(list(false), Strings{at("a.zip")});
    EXPECT_EQ(list(true), (Strings{at("a.zip"), at("sub.zip"), at("sub.zip/c.zip"), at("sub.zip/d.zip")}));

    FileUtils::DeleteFilesWithExtension(root(), ".zip", "x;" + at("sub.zip/d.zip"));
    EXPECT_EQ(list(true), (Strings{at("sub.zip"), at("sub.zip/d.zip")}));

    std::vector<FileSystemPath> children(3);
    ASSERT_TRUE(ChildrenForDirectory(path("sub.zip"), children));
    EXPECT_EQ(children, std::vector{path("sub.zip/d.zip")});
}

TEST_F(Files, AnAtomicWriteGivesAnOrdinaryModeOrKeepsTheOld) {
    const mode_t previous = umask(022);
    writeFile(at("old"), "a longer text", 0640);
    EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(at("old"), "one"));
    EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(at("new"), "two"));
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(at("missing/new"), ""));
    umask(previous);

    EXPECT_EQ(treeOf(root()), (Tree{{"old", "one"}, {"new", "two"}}));
    EXPECT_EQ(test::modeOf(at("old")), 0640u);
    EXPECT_EQ(test::modeOf(at("new")), 0644u);
}

TEST_F(Files, TextIsReadAsUtf8OrMarkedUtf16) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"é!", "é!"},
        {"\xEF\xBB\xBFé!", "é!"},
        {"\xFF\xFE\xE9\0!\0"s, "é!"},
        {"\xFE\xFF\0\xE9\0!"s, "é!"},
        {"\xE9!", "refused"},
        {"\xFF\xFE!", "refused"},
    };
    for (const auto& [bytes, expected] : cases) {
        writeFile(at("file"), bytes);
        std::string text = "refused";
        EXPECT_EQ(FileUtils::LoadContentOfFileAtPath(at("file"), text), expected != "refused");
        EXPECT_EQ(text, expected);
    }
}

TEST_F(Files, BytesAreReadUpToALimit) {
    writeFile(at("file"), "0123456789");
    std::vector<char> bytes;
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(at("file"), 2, bytes));
    EXPECT_EQ(bytes, (std::vector{'0', '1'}));
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(at("file"), 1024, bytes));
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root(), bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(FileErrors, AreNamedByTheirNumber) {
    const std::pair<int, std::string> cases[] = {{-1, "Error -1"}, {13, "Error 13"}, {0, ""}};
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(GetLastErrorString(code), text) << code;
    }
}

}  // namespace
}  // namespace FileSystemUtils
