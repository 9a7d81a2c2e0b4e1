/*
 * Checks moves, copies and swaps of files and folders against a scratch folder on disk, within one
 * volume and between two. A typical case builds files below the root, records them with treeOf,
 * runs an operation and compares the tree again, so leftovers and losses show up as well as wrong
 * results. The fixture for two volumes mounts a small second one at "other", where a rename cannot
 * do the job and a source twice its size forces a failure halfway. Refused operations have to
 * leave both sides as they were, with one exception: a folder whose source cannot be fully
 * removed.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "files/path_test_fixture.h"
#include "platform/file_attributes.h"
#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/small_volume.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"

namespace FileSystemUtils {
namespace {

namespace fs = std::filesystem;
namespace FileUtils = IXELUtils::FileUtils;
using test::readFile;
using test::Tree;
using test::treeOf;
using test::writeFile;

// Both flags are needed to put a folder in place of one that has entries; kMoveReplace alone is
// refused.
constexpr unsigned kReplaceFolder = kMoveReplace | kMoveFolder;
// 1 MiB holds the 200,000 bytes of makeProduct with room to spare, while a file of 2 * kVolumeSize
// can never fit.
constexpr size_t kVolumeSize = 1 << 20;
constexpr uid_t kSomeone = 1234;

class Transfers : public PathTest {
protected:
    bool move(std::string_view source, std::string_view destination, unsigned flags) const {
        return MoveFile(path(source), path(destination), flags);
    }

    // Builds a folder of awkward entries: a setuid program, a name with a colon and a byte that is
    // not valid UTF-8, an empty folder, a link to a folder and a link to nothing. The tree is
    // recorded before anything moves, so callers can compare the result with it once the source is
    // gone.
    Tree makeProduct(const std::string& folder) const {
        writeFile(at(folder + "/bin/tool"), test::randomBytes(200'000), 04755);
        writeFile(at(folder + "/a:b \xFF"), "");
        fs::create_directory(at(folder + "/empty"));
        fs::create_symlink("bin", at(folder + "/current"));
        fs::create_symlink("nowhere", at(folder + "/dangling"));
        return treeOf(at(folder));
    }
};

// "other" is a second, small volume.
class TransfersAcrossVolumes : public Transfers {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below may take the volume
        // for granted.
        if (!volume_) GTEST_SKIP() << "cannot mount";
    }

    // The initialiser calls at(), which works because base classes are constructed before members.
    // Destruction runs the other way round, so the volume goes before the scratch root that
    // contains it.
    test::SmallVolume volume_{at("other"), kVolumeSize};
};

TEST_F(Transfers, AMoveReplacesOnlyWhenAskedTo) {
    writeFile(at("new"), "new");
    writeFile(at("old"), "old");
    // Without kMoveReplace an existing target counts as success and nothing is moved. The source
    // is not even required to exist then, but with the flag it is.
    EXPECT_TRUE(move("new", "old", 0));
    EXPECT_TRUE(move("missing", "old", 0));
    EXPECT_FALSE(move("missing", "old", kMoveReplace));
    EXPECT_EQ(treeOf(root()), (Tree{{"new", "new"}, {"old", "old"}}));

    EXPECT_TRUE(move("new", "old", kMoveReplace));
    EXPECT_TRUE(move("old", "a/b/moved", 0));
    EXPECT_EQ(treeOf(root()), (Tree{{"a", "<folder>"}, {"a/b", "<folder>"}, {"a/b/moved", "new"}}));
    // The folders it makes get the mode that those of an install below them get.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value goes straight back. With a mask of
    // 022 the expected mode is 0775 & ~022 = 0755.
    umask(mask);
    EXPECT_EQ(test::modeOf(at("a/b")), 0775u & ~mask);
}

TEST_F(Transfers, AFolderReplacesOneThatHasEntries) {
    const Tree product = makeProduct("new");
    writeFile(at("place/old/file"), "old");
    EXPECT_FALSE(move("new", "place/old", kMoveReplace));
    EXPECT_TRUE(move("new", "place/old", kReplaceFolder));
    EXPECT_EQ(treeOf(at("place/old")), product);
    // The two extra entries are "place" and "place/old". Any more would mean that the source or a
    // temporary name was left behind.
    EXPECT_EQ(treeOf(root()).size(), product.size() + 2);
}

TEST_F(Transfers, AnImpossibleMoveChangesNothingAndIsLogged) {
    // Static, because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static std::string messages;
    SetLogFn([](LogLevel, const char* text) { messages += text; });
    writeFile(at("outer/inner/file"), "kept");
    writeFile(at("file"), "kept");
    const Tree before = treeOf(root());

    // In turn: a folder onto its own parent, into its own child, below a child that does not exist
    // yet, onto a file, and a file onto a folder. The third must not leave "outer/new" behind,
    // which the comparison of trees would show.
    EXPECT_FALSE(move("outer/inner", "outer", kReplaceFolder));
    EXPECT_FALSE(move("outer", "outer/inner", kReplaceFolder));
    EXPECT_FALSE(move("outer", "outer/new/below", kReplaceFolder));
    EXPECT_FALSE(move("outer", "file", kReplaceFolder));
    EXPECT_FALSE(move("file", "outer", kReplaceFolder));
    SetLogFn(nullptr);

    EXPECT_EQ(treeOf(root()), before);
    // Just the end is compared, since the earlier refusals may log too. The last one puts a file
    // onto a folder, hence errno 21, EISDIR.
    EXPECT_TRUE(
        messages.ends_with("Failed to move '" + at("file") + "' to '" + at("outer") + "'. errno: 21\n"));
}

TEST_F(TransfersAcrossVolumes, ATreeArrivesWhole) {
    const Tree product = makeProduct("product");
    // lchown changes the link itself and not the folder it points to. Giving a file away takes
    // root's rights, so the test stops here without them.
    ASSERT_EQ(lchown(at("product/current").c_str(), 1234, 1234), 0);
    // Creating entries in a folder updates its time, so a copy has to set the time after it has
    // filled the folder. An hour's difference makes a wrong order visible.
    fs::last_write_time(at("product/bin"), fs::last_write_time(root()) - std::chrono::hours(1));
    const auto changed = fs::last_write_time(at("product/bin"));
    // The stale file makes the target a folder with entries, and it must be gone once the product
    // has replaced it.
    writeFile(at("other/product/stale"), "");

    EXPECT_FALSE(move("product", "other/product", kMoveReplace));
    EXPECT_TRUE(move("product", "other/product", kReplaceFolder));

    EXPECT_EQ(treeOf(at("other/product")), product);
    EXPECT_EQ(treeOf(root()).size(), product.size() + 2);
    EXPECT_EQ(test::modeOf(at("other/product/bin/tool")), 04755u);
    EXPECT_EQ(test::ownerOf(at("other/product/current")), 1234u);
    EXPECT_EQ(fs::last_write_time(at("other/product/bin")), changed);

    // The link has no target to open, so it can arrive only if it is moved as a link.
    EXPECT_TRUE(move("other/product/dangling", "link", 0));
    EXPECT_EQ(fs::read_symlink(at("link")), "nowhere");
}

TEST_F(TransfersAcrossVolumes, AFullVolumeLeavesSourceAndOldTarget) {
    writeFile(at("new/file"), test::randomBytes(2 * kVolumeSize));
    writeFile(at("other/old/file"), "old");
    const Tree before = treeOf(root());

    EXPECT_FALSE(move("new", "other/old", kReplaceFolder));
    EXPECT_FALSE(move("new/file", "other/old/file", kMoveReplace));
    // The folder "other/made" has to be made for the attempt and must be gone again after it
    // fails.
    EXPECT_FALSE(move("new/file", "other/made/file", 0));
    EXPECT_FALSE(CopyFile(path("new/file"), path("other/copy")));
    EXPECT_FALSE(CopyDirectory(path("new"), path("other/old")));
    EXPECT_FALSE(MacUtils::CopyFile(at("new"), at("other/copy")));
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(at("new/file"), at("other/old/file"), true));
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(at("other/old/file"), readFile(at("new/file"))));
    // EXPECT_EQ would print both trees on failure, with megabytes of random file content.
    EXPECT_TRUE(treeOf(root()) == before);
}

TEST_F(TransfersAcrossVolumes, ASourceThatCannotBeRemovedLosesNothing) {
    writeFile(at("open/product/free"), "free");
    writeFile(at("open/product/locked/file"), "new");
    writeFile(at("other/old"), "old");
    const Tree product = treeOf(at("open/product"));
    // "locked" is not in this list and keeps its mode, so the user nobody can read the file in it
    // but cannot remove it.
    for (const char* folder : {"open", "open/product", "other"}) {
        fs::permissions(at(folder), fs::perms::all);
    }
    const test::ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    {
        const platform::FileAccessAs nobody(platform::userNamed("nobody").value());
        EXPECT_FALSE(move("open/product/locked/file", "other/old", kMoveReplace));
        EXPECT_FALSE(move("open/product/locked/file", "other/new", 0));
        // The failed moves of a single file leave no trace at the target: the old file is back or
        // untouched, and "new" does not exist.
        EXPECT_EQ(treeOf(at("other")), (Tree{{"old", "old"}}));
        // A folder differs from a file here: entries such as "free" may already be gone from the
        // source when "locked/file" refuses to go. The complete copy is therefore kept although
        // the move reports failure.
        EXPECT_FALSE(move("open/product", "other/product", kMoveFolder));
    }
    EXPECT_EQ(treeOf(at("other/product")), product);
}

TEST_F(TransfersAcrossVolumes, TemporaryMovesStayOnTheVolume) {
    const Tree product = makeProduct("other/product");
    FileSystemPath temporary;
    EXPECT_FALSE(MoveFileToTemp(path("other/product"), temporary));
    ASSERT_TRUE(MoveDirectoryToTemp(path("other/product"), temporary));
    // Staying on the same volume lets a rename do the work. The slash in the prefix makes sure
    // that the path lies inside "other".
    EXPECT_TRUE(temporary.AsNative().starts_with(at("other/")));
    EXPECT_EQ(treeOf(temporary.AsNative()), product);
}

TEST_F(TransfersAcrossVolumes, FilesAreSwappedWithinAndAcrossVolumes) {
    for (const char* name : {"a", "b", "other/c"}) {
        // Each file holds its own name, so the content tells where it came from after the swaps.
        writeFile(at(name), name);
    }
    EXPECT_TRUE(SwapFiles(path("a"), path("b")));
    EXPECT_TRUE(SwapFiles(path("b"), path("other/c")));
    // The first swap gives a = "b" and b = "a"; the second exchanges b with other/c, which leaves
    // b = "other/c" and other/c = "a".
    EXPECT_EQ(treeOf(root()), (Tree{{"a", "b"}, {"b", "other/c"}, {"other", "<folder>"}, {"other/c", "a"}}));

    writeFile(at("a"), test::randomBytes(2 * kVolumeSize));
    const Tree before = treeOf(root());
    // The 2 MiB file cannot reach the small volume in either order of arguments, and both files
    // must survive the attempt.
    EXPECT_FALSE(SwapFiles(path("a"), path("other/c")));
    EXPECT_FALSE(SwapFiles(path("other/c"), path("a")));
    EXPECT_TRUE(treeOf(root()) == before);
}

TEST_F(Transfers, AFileCopyCarriesItsMetadataAndNeverOverwrites) {
    writeFile(at("source"), "data", 02750);
    fs::last_write_time(at("source"), fs::last_write_time(root()) - std::chrono::hours(1));
    // Not every file system accepts this attribute, so the checks that depend on it run only where
    // it could be set.
    const bool hasFork = setxattr(at("source").c_str(), platform::kResourceForkAttribute, "fork", 4, 0) == 0;
    ASSERT_TRUE(platform::changeDisplayFlags(at("source"),
                                             platform::kFlagInitialised | platform::kFlagInvisible, 0xFFFF));

    ASSERT_TRUE(CopyFile(path("source"), path("a:b")));
    EXPECT_EQ(readFile(at("a:b")), "data");
    EXPECT_EQ(test::modeOf(at("a:b")), 02750u);
    EXPECT_EQ(fs::last_write_time(at("a:b")), fs::last_write_time(at("source")));
    if (hasFork) {
        // With a size of 0 getxattr returns the length of the value, here the 4 bytes of "fork".
        EXPECT_EQ(getxattr(at("a:b").c_str(), platform::kResourceForkAttribute, nullptr, 0), 4);
        // kFlagInitialised was set on the source as well but does not reach the copy.
        EXPECT_EQ(platform::displayFlags(at("a:b")), platform::kFlagInvisible);
    }

    writeFile(at("taken"), "old");
    EXPECT_FALSE(CopyFile(path("source"), path("taken")));
    EXPECT_EQ(readFile(at("taken")), "old");

    FileSystemPath temporary;
    ASSERT_TRUE(CopyFileToTemp(path("source"), temporary));
    // Unlike a move to a temporary name, a copy goes to the common "tmp" folder below the root.
    EXPECT_EQ(temporary.Parent().AsNative(), at("tmp"));
    EXPECT_EQ(readFile(temporary.AsNative()), "data");
}

TEST_F(Transfers, ACopyKeepsAProgramsCapabilities) {
    constexpr char kName[] = "security.capability";
    constexpr uint32_t kMayBindLowPorts[] = {0x02000000, 1 << 10, 0, 0, 0};
    const std::string server = at("server");
    writeFile(server, "program", 0755);
    // Whoever copies a program of someone else's gives the copy its owner, which clears capabilities.
    for (const uid_t owner : {geteuid(), kSomeone}) {
        // The owner must change before the capabilities are granted, since a change of owner
        // clears them. The first pass needs no change and the second needs root.
        if (owner != geteuid() && chown(server.c_str(), owner, owner) != 0) GTEST_SKIP() << "needs root";
        if (setxattr(server.c_str(), kName, kMayBindLowPorts, sizeof kMayBindLowPorts, 0) != 0) {
            GTEST_SKIP() << "cannot grant capabilities";
        }

        // CopyFile never overwrites, so each pass needs a target name of its own.
        const std::string name = "copy " + std::to_string(owner);
        const std::string copy = at(name);
        ASSERT_TRUE(CopyFile(path("server"), path(name)));
        uint32_t granted[std::size(kMayBindLowPorts)] = {};
        // The whole value has to come back: five words of 4 bytes, 20 in all.
        EXPECT_EQ(getxattr(copy.c_str(), kName, granted, sizeof granted), ssize_t{sizeof granted}) << owner;
        EXPECT_TRUE(std::ranges::equal(granted, kMayBindLowPorts)) << owner;
        EXPECT_EQ(test::ownerOf(copy), owner);
        EXPECT_EQ(test::modeOf(copy), 0755u);
    }
}

TEST_F(Transfers, APipeIsNeverWaitedFor) {
    // Opening a pipe to read normally blocks until somebody opens it to write, and nobody does
    // here. A copy that opened it carelessly would hang the test.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    std::string text;
    EXPECT_FALSE(CopyFile(path("pipe"), path("copy")));
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(at("pipe"), text));
    // This function makes a new pipe at the target and transfers no content.
    EXPECT_TRUE(MacUtils::CopyFile(at("pipe"), at("copy")));
    EXPECT_TRUE(fs::is_fifo(at("copy")));
}

TEST_F(Transfers, CopyingOntoOrIntoItselfDestroysNothing) {
    makeProduct("product");
    fs::create_symlink("product", at("link"));
    fs::create_symlink("tool", at("product/bin/alias"));
    fs::create_symlink("product/bin", at("inwards"));
    const Tree before = treeOf(root());

    const std::string tool = at("product/bin/tool");
    // Both paths lead to one file through the link. The call succeeds without writing, because
    // emptying the target first would destroy the source.
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(tool, at("link/bin/tool"), true));
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(at("product/bin/alias"), tool, true));
    EXPECT_TRUE(CopyDirectory(path("product"), path("link/../product")));
    // A copy into a folder below the source would keep finding its own output, and one onto a
    // parent of the source would have to delete the source first. Links on either side must not
    // hide such a relation.
    EXPECT_FALSE(CopyDirectory(path("product"), path("link/bin")));
    EXPECT_FALSE(CopyDirectory(path("product/bin"), path("product")));
    EXPECT_FALSE(CopyDirectory(path("inwards"), path("product")));
    EXPECT_FALSE(MacUtils::CopyFile(at("product"), at("product/copy")));
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(at("link"), at("product/empty")));
    EXPECT_TRUE(treeOf(root()) == before);
}

TEST_F(Transfers, OnlyAFileOverwritesAndNeverAFolderWithEntries) {
    const Tree product = makeProduct("product");
    writeFile(at("new"), "new");
    writeFile(at("place/new"), "old");
    test::LogCapture log;

    EXPECT_FALSE(FileUtils::CopyFileToDirectory(at("new"), at("place"), false, &log));
    EXPECT_TRUE(FileUtils::CopyFileToDirectory(at("new"), at("place"), true, &log));
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(at("new"), at("product"), true, &log));
    // Overwriting is allowed here, yet a folder still may not replace one that has entries.
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(at("product"), at("place"), true));
    EXPECT_TRUE(FileUtils::CopyFileToDirectory(at("product"), at("made/here"), false, &log));

    EXPECT_EQ(treeOf(at("place")), (Tree{{"new", "new"}}));
    EXPECT_EQ(treeOf(at("made/here/product")), product);
    // The text is compared in full, so it also proves that the two successful calls with a log
    // wrote nothing.
    EXPECT_EQ(log.text(), "50 FileUtils: Error Failed to copy src file '" + at("new") + "' to dst file '" +
                              at("place/new") + "'.\n50 FileUtils: Unable to delete destination file '" +
                              at("product") + "'.\n");
}

TEST_F(Transfers, AFolderCopyReplacesOrMerges) {
    Tree product = makeProduct("product");
    writeFile(at("replaced/product/own"), "own");
    // A message from an earlier failure must be cleared on success.
    std::string error = "stale";
    EXPECT_TRUE(MacUtils::CopyDirectory(at("product"), at("replaced"), error, true));
    EXPECT_EQ(error, "");
    EXPECT_EQ(treeOf(at("replaced/product")), product);

    writeFile(at("merged/bin/own"), "own");
    writeFile(at("merged/bin/tool"), "old");
    fs::create_directory(at("outside"));
    // The product has a real folder named "empty". The link at that name must give way to it, as
    // the comparison below expects.
    fs::create_symlink(at("outside"), at("merged/empty"));
    EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(at("product"), at("merged")));
    // Merging overwrites "bin/tool" but keeps "bin/own", which exists only in the target.
    product["bin/own"] = "own";
    EXPECT_EQ(treeOf(at("merged")), product);
}

}  // namespace
}  // namespace FileSystemUtils
