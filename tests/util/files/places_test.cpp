/*
 * Checks where the numbered folders, the bracketed names and the volume queries lead. The scratch
 * root stands in for the root of the system, so expected paths lie mostly below it. Small helpers
 * reduce each lookup to a string or a bool: folder() asks by number, withKeys() and withTokens()
 * expand the same names in two different ways, and rootOf() and isVolumeRoot() ask about volumes.
 * Further tests cover the rights and modes of the folders made on the way, a mounted volume, the
 * system's own folders and the trash.
 */
#include <sys/stat.h>

#include <filesystem>

#include "platform/folders.h"
#include "platform/users.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "tests/support/small_volume.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_volume.h"
#include "util/files/file_utils.h"
#include "util/files/token_resolver.h"

namespace IXELUtils::FileUtils {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Places = test::ScratchRootTest;

std::string folder(unsigned type) {
    // The value "none" must survive a failed lookup and be replaced by a successful one, which the
    // next check compares with the returned bool.
    std::string path = "none";
    const bool found = GetDirectoryPath(static_cast<PathType>(type), path);
    EXPECT_EQ(found, path != "none") << type;
    return path;
}

std::string withKeys(const std::string& text) {
    FileSystemPath path;
    // The returned value is dropped because the text tells enough: on failure the path holds the
    // input unchanged.
    FileSystemUtils::ExpandInlineFolderTokens(text, path);
    return path.AsNative();
}

std::string withTokens(const std::string& text) {
    std::string result;
    ResolveToken(text, result);
    return result;
}

std::string rootOf(const std::string& path) {
    FileSystemPath root;
    FileSystemVolume(FileSystemPath(path)).RootPath(root);
    return root.AsNative();
}

bool isVolumeRoot(const std::string& path) {
    bool isRoot = false;
    // A failed query and a folder that is no volume root both give false here.
    return FileSystemUtils::IsVolumeRoot(FileSystemPath(path), isRoot) && isRoot;
}

TEST_F(Places, NumberedFoldersLieBelowTheRoot) {
    const std::string home = platform::consoleUser().value().home;
    const fs::path host = fs::canonical("/proc/self/exe");
    // The running test program is the host, so number 16 and GetSetupPath() both have to name it.
    const std::map<unsigned, std::string> expected = {
        {0, at("Applications")},
        {3, at("Library/Application Support")},
        {9, home},
        {10, home + "/Documents"},
        {15, at("tmp")},
        {16, host},
        {17, host.parent_path()},
        {18, at("Library/Application Support/Kelvo")},
        {23, at("Users/Shared/Kelvo/IXEL")},
        {24, at("Applications/Utilities/Kelvo Kemhub/")},
        {26, home + "/Library/Application Support/Kelvo/IXEL/ZRApp"},
        {32, home + "/Library/Logs"},
        {1, "none"},
        {14, "none"},
        {33, "none"},
    };
    // A mask of 077 would turn 0755 into 0700. The modes checked below show that the folders get
    // theirs whatever the mask is.
    const mode_t previous = umask(077);
    for (const auto& [type, path] : expected) {
        EXPECT_EQ(folder(type), path);
    }
    umask(previous);

    EXPECT_EQ(test::modeOf(at("Library")), 0755u);
    EXPECT_EQ(test::modeOf(at("tmp")), 01777u);
    // The path of number 18 is returned although its last folder has not been made.
    EXPECT_FALSE(test::exists(expected.at(18)));
    EXPECT_EQ(FileSystemUtils::GetSetupPath().AsNative(), host);
}

TEST_F(Places, AFolderThatCannotBeMadeIsNotFound) {
    // Plain files with these names stand where folders would have to be made, so everything below
    // them is out of reach.
    test::writeFile(at("Library"), "");
    test::writeFile(at("Users"), "");
    for (const unsigned type : {3, 10, 13, 18, 19, 32}) {
        EXPECT_EQ(folder(type), "none");
    }
    EXPECT_EQ(withKeys("[KelvoCommon]/x"), "[KelvoCommon]/x");
    EXPECT_EQ(withTokens("[UserDocuments]/x"), "[UserDocuments]/x");
}

TEST_F(Places, UserFoldersAreMadeWithTheUsersRights) {
    // Working with another user's rights takes root.
    SKIP_UNLESS_ROOT();
    const test::ScopedVariable user("NBTAV_CONSOLE_USER", "nobody");
    EXPECT_EQ(withKeys("[UserPreferences]"), at("Users/nobody/Library/Preferences"));
    EXPECT_EQ(test::ownerOf(at("Users/nobody/Library")), platform::consoleUser()->uid);

    fs::create_directory(at("system"));
    fs::remove_all(at("Users/nobody/Library"));
    // The user's Library now leads to a folder that the test made with its own rights. The lookup
    // has to fail and leave nothing behind the link.
    fs::create_symlink(at("system"), at("Users/nobody/Library"));
    EXPECT_EQ(folder(12), "none");
    EXPECT_TRUE(fs::is_empty(at("system")));
}

TEST_F(Places, KeysAndTokensAgreeButForTwo) {
    for (const std::string name :
         {"KelvoCommon", "KelvoProgramFiles", "Common", "ProgramFiles", "SharedApplicationData", "Utilities",
          "FontsFolder", "Library", "LibraryPreferences", "ScriptingAdditions", "InternetPlugins",
          "UserInternetPlugins", "UserPreferences", "UserCommon", "UserDocuments", "UserHome"}) {
        const std::string text = "[" + name + "]/x";
        // Without this check two texts that were both left unexpanded would agree as well.
        EXPECT_TRUE(withKeys(text).starts_with(root())) << name;
        EXPECT_EQ(withTokens(text), withKeys(text));
    }
    // In these two cases the key already includes the last folder that the token leaves out.
    EXPECT_EQ(withKeys("[SharedDocuments]"), withTokens("[SharedDocuments]/Shared"));
    EXPECT_EQ(withKeys("[ColorSyncProfiles]"), withTokens("[ColorSyncProfiles]/Profiles"));
}

TEST_F(Places, AnUnknownNameBlocksKeysButNotTokens) {
    // Names are case-sensitive. One unknown key leaves the whole text as it is, while tokens are
    // resolved one by one and unknown ones stay in place.
    EXPECT_EQ(withKeys("[library]/[Library]"), "[library]/[Library]");
    EXPECT_EQ(withTokens("][library]/[Library]"), "][library]/" + at("Library"));

    TokenResolver resolver('<', '>');
    resolver.AddTokenValue("kind", "Temp");
    // The inner token gives "Temp", which makes the outer one "<Temp>", and that is a built-in
    // name for the "tmp" folder.
    EXPECT_EQ(resolver.ResolveToken("<<kind>>/x"), at("tmp/x"));

    resolver.AddTokenValue("a", "<b>");
    resolver.AddTokenValue("b", "<");
    resolver.AddTokenValue("self", "<self>!");
    // The first ">" closes nothing and stays. A token inside its own value comes out empty, so
    // "<self>" leaves "!". "<a>" gives "<b>" and then "<", which joins the following "a>" to form
    // "<a>" again; that ends as a single "<" with nothing left to close it.
    EXPECT_EQ(resolver.ResolveToken("><self><a>a>"), ">!<");
}

TEST_F(Places, TheRootStandsInForItsVolume) {
    test::writeFile(at("file"), "");
    // The path need not exist: the search goes up to a part that does, even past a file.
    EXPECT_EQ(rootOf(at("file/not/there")), root());
    EXPECT_TRUE(isVolumeRoot(root()));
    EXPECT_TRUE(isVolumeRoot("/"));
    EXPECT_FALSE(isVolumeRoot(at("file")));
    EXPECT_FALSE(isVolumeRoot(at("missing")));
    // A path that is not a full one throws, unlike a missing file, which merely gives false.
    EXPECT_THROW(rootOf("relative"), std::runtime_error);
    EXPECT_THROW(isVolumeRoot(""), std::runtime_error);
}

TEST_F(Places, AMountedVolumeDescribesItself) {
    constexpr size_t kSize = 1 << 20;
    const test::SmallVolume mounted(at("My Disk"), kSize);
    if (!mounted) GTEST_SKIP() << "cannot mount";
    // The file takes a quarter of the volume, 262,144 bytes. That is a whole number of 4 KiB
    // pages, so exactly three quarters remain free.
    test::writeFile(at("My Disk/sub/file"), std::string(kSize / 4, 'x'));
    fs::create_symlink("My Disk/sub", at("link"));
    // The link is followed before the search goes up, so the result is the mounted volume and not
    // the one that holds the link.
    EXPECT_EQ(rootOf(at("link/not/there")), mounted.path());
    EXPECT_TRUE(isVolumeRoot(mounted.path()));
    EXPECT_FALSE(isVolumeRoot(at("link")));

    const FileSystemVolume volume{FileSystemPath(mounted.path())};
    std::string name, type;
    unsigned long long capacity = 0, available = 0;
    // Each flag starts as the opposite of what is expected, so a query that reports success
    // without setting it is caught.
    bool local = false, writable = false, caseSensitive = false, removable = true;
    EXPECT_TRUE(volume.FriendlyNameUTF8(name) && volume.FileSystemTypeName(type) &&
                volume.CapacityInBytes(capacity) && volume.FreeSpaceInBytes(available) &&
                volume.IsLocal(local) && volume.IsWritable(writable) &&
                volume.IsCaseSensitive(caseSensitive) && volume.IsRemovable(removable));
    EXPECT_EQ(std::tie(name, type, capacity, available),
              std::tuple("My Disk", "tmpfs", kSize, kSize * 3 / 4));
    EXPECT_TRUE(local && writable && caseSensitive && !removable);
    EXPECT_FALSE(volume == FileSystemVolume(FileSystemPath(root())));
}

TEST_F(Places, TheSystemsOwnFoldersAreKnownUnderAnySpelling) {
    // Links among the parents are followed but a link at the end is not: "link/share" means
    // /usr/share, while "link" itself is just an entry of the scratch folder.
    fs::create_symlink("/usr", at("link"));
    for (const std::string& path :
         {"/"s, "/usr"s, "/bin"s, "/var/lib/"s, "/usr/local/bin"s, at("link/share")}) {
        EXPECT_EQ(platform::isSystemFolder(path).presentOnly(), true) << path;
    }
    // Lying below a system folder is not enough, as /usr/share/doc shows.
    for (const std::string& path : {"/usr/share/doc"s, root(), at("link")}) {
        EXPECT_EQ(platform::isSystemFolder(path).presentOnly(), false) << path;
    }
}

TEST(Trash, IsRecognisedByItsFolders) {
    // A path must name something inside a trash folder, not the folder itself. After ".Trash-" a
    // number is required, so "1000" counts but an empty ending or "1x" does not.
    for (const char* path :
         {"/u/.Trash/a", "/.Trashes/1/a", "/u/.local/share/Trash/files/a", "/d/.Trash-1000/a"}) {
        EXPECT_TRUE(platform::isInTrash(path)) << path;
    }
    for (const char* path : {"/u/.Trash", "/u/Trash/a", "/d/.Trash-/a", "/d/.Trash-1x/a"}) {
        EXPECT_FALSE(platform::isInTrash(path)) << path;
    }
}

}  // namespace
}  // namespace IXELUtils::FileUtils
