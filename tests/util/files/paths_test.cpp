/*
 * Checks the rules for path text, version strings and UTF-16 conversion, mostly with tables of
 * input and expected output. These cases need no files, since the functions work on the text
 * alone. The last test is the exception: comparing paths follows links on disk and depends on the
 * working directory, so it builds a scratch folder and changes into it for a while.
 */
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "util/files/file_system_path.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"

namespace {

namespace fs = std::filesystem;
namespace FileUtils = IXELUtils::FileUtils;
using Path = FileSystemPath;
using Paths = test::ScratchRootTest;

// Slashes at the end go, but doubled ones inside stay: "/a.b//c" is kept, with the parent "/a.b".
// The extension comes from the name alone, so the dot in "/a.b" does not count. The sequence
// ":x0D" becomes a carriage return, while the incomplete ":x0" stays as text.
TEST(PathText, IsNormalisedAndTakenApart) {
    const struct {
        std::string text, path, parent, name, extension;
    } cases[] = {
        {"/a/b.tar.gz//", "/a/b.tar.gz", "/a", "b.tar.gz", ".gz"},
        {"/a.b//c", "/a.b//c", "/a.b", "c", ""},
        {"/a", "/a", "/", "a", ""},
        {"//", "/", "/", "/", ""},
        {"b.", "b.", ".", "b.", "."},
        {"", "", ".", ".", ""},
        {"/Icon:x0:x0D:x0D", "/Icon:x0\r\r", "/", "Icon:x0\r\r", ""},
    };
    for (const auto& expected : cases) {
        const Path path(expected.text);
        EXPECT_EQ(path.AsNative(), expected.path);
        EXPECT_EQ(path.Parent().AsNative(), expected.parent) << expected.text;
        EXPECT_EQ(path.NameAsNative(), expected.name) << expected.text;
        EXPECT_EQ(path.ExtAsNative(), expected.extension) << expected.text;
    }
}

TEST(PathText, SegmentsAreJoinedByOneSlash) {
    // Slashes at the start of a segment shrink to the one separator, and a slash at its end is
    // kept.
    EXPECT_EQ(Path("/").AppendUTF8Segment("//b:x0D/").AsNative(), "/b\r/");
    EXPECT_EQ(Path("/a").AppendUTF8Segment("///").AsNative(), "/a/");
    EXPECT_EQ(Path::PathFromNative("sub/").AsNative(), fs::current_path() / "sub/");

    std::string base = "/a/";
    // An empty segment is refused and leaves the base as it was.
    EXPECT_FALSE(FileUtils::AppendPath(base, ""));
    EXPECT_TRUE(FileUtils::AppendPath(base, "/b//"));
    EXPECT_EQ(base, "/a/b//");
    EXPECT_TRUE(FileUtils::RemoveSeparatorAtEnd(base));
    EXPECT_EQ(base, "/a/b");
}

TEST(PathText, OnlyTheLastComponentHasAnExtension) {
    // A name without an extension gets one added, whatever dots its folders have. Otherwise only
    // the last extension is replaced.
    EXPECT_EQ(FileUtils::RenameExtension("/x.y/Uninstall/NAME", ".app"), "/x.y/Uninstall/NAME.app");
    Path path("/x.y/a.tar.gz");
    path.RenameExtension(".tmp");
    EXPECT_EQ(path.AsNative(), "/x.y/a.tar.tmp");
}

TEST(PathText, ConversionIsLexicalAndSparesTokens) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"\\a\\\\b/./c/", "/a/b/c"},
        {"/a/../../b/c/..", "/b"},
        {"/a/..", "/"},
        {"./a//b", "a/b"},
        {"./", "."},
        {"[INSTALLDIR]/../x", "[INSTALLDIR]/../x"},
    };
    // The conversion works in place, so each pair is copied. Going up from the root stays at the
    // root: "/a/../../b/c/.." gives "/b". Text with a token keeps its "..", whose meaning depends
    // on what the token expands to.
    for (auto [path, expected] : cases) {
        FileUtils::ConvertPathToOSPath(path);
        EXPECT_EQ(path, expected);
    }
}

TEST(PathText, RelativePathsGoByWholeComponents) {
    // Case, doubled slashes and the kind of slash do not matter for the match.
    EXPECT_EQ(FileUtils::GetRelativePath("/A//B/", "/a\\b//c/d.txt"), "c/d.txt");
    // "/a/bc/d" shares only characters with the base, not a whole component. The base itself also
    // gives an empty result.
    for (const char* outside : {"/a/bc/d", "/ab/c", "/a/b", "/a/b/", "/a"}) {
        EXPECT_EQ(FileUtils::GetRelativePath("/a/b", outside), "") << outside;
    }
}

TEST(PathText, FullPathsAreLimitedInBytes) {
    using enum FileSystemUtils::PathCheck;
    const std::string longestName = "/" + std::string(255, 'n');
    // Four times 256 bytes make 1024, the longest valid path. One more slash is too long, and so
    // is a name of 256 bytes.
    const std::string longestPath = longestName + longestName + longestName + longestName;
    const std::pair<std::string, FileSystemUtils::PathCheck> cases[] = {
        {"/", Valid},      {longestPath, Valid}, {longestPath + "/", TooLong}, {longestName + "n", TooLong},
        {"", NotFullPath}, {"a/b", NotFullPath},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FileSystemUtils::ValidateNativeFullPathString(text), expected) << text;
    }
}

TEST(VersionStrings, CompareByFourPieces) {
    const std::tuple<const char*, const char*, const char*, int> cases[] = {
        {"1.2.3.10", "1.2.3.9", ".", 1},
        {"1.2.3.4.5", "1.2.3.4.6", ".", 0},
        {"1.2", "1.2.0", ".", -1},
        {"7", "9", ".", 0},
        {"1.x", "1.0", ".", 0},
        {"", ".5", ".", 0},
        {"1..3", "1.0", ".", 0},
        {"1::::2", "1::0::2", "::", 0},
        {"1::::2", "1::0", "::", 1},
        {"2::1", "10", "::", 1},
        {"1::2::3::4::5", "1::2::3::4", "::", 0},
    };
    // Pieces compare as numbers, so 10 beats 9, and a fifth piece is ignored. "1.2" ranks below
    // "1.2.0" because it has fewer pieces. Text without the separator ranks below text that has
    // it: "2::1" beats "10", and "7" and "9" tie.
    for (const auto& [first, second, separator, order] : cases) {
        EXPECT_EQ(FileSystemUtils::CompareVersionStrings(first, second, separator), order) << first;
        EXPECT_EQ(FileSystemUtils::CompareVersionStrings(second, first, separator), -order) << first;
    }
}

TEST(Utf16, RoundTripsAndRefusesMalformedText) {
    // The explicit lengths keep the leading zero character, which would otherwise end the text.
    // The 7 bytes are 1 + 2 + 4, and the 4 units are 1 + 1 + 2, as the last character needs a
    // surrogate pair.
    const std::string text("\0é😀", 7);
    const std::u16string units(u"\0é😀", 4);
    EXPECT_EQ(MacUtils::UTF8StdStringCreateCFStringRef(text), units);
    EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(units), text);
    EXPECT_THROW(MacUtils::UTF8StringToVectorUniChar("\xC3"), std::runtime_error);
    // Three units cut that pair in half.
    EXPECT_THROW(MacUtils::CFStringRefToUTF8StdString(units.substr(0, 3)), std::runtime_error);
}

TEST_F(Paths, AreEqualWhenTheyLeadToOnePlace) {
    test::writeFile(at("real/file"), "");
    fs::create_symlink("real", at("link"));
    // The working directory belongs to the whole process, so it is put back at the end. The
    // relative paths below are resolved against it.
    const Path previous = FileSystemUtils::GetWorkingDirectory();
    ASSERT_TRUE(FileSystemUtils::SetWorkingDirectory(Path(root())));

    const std::tuple<std::string, std::string, bool> cases[] = {
        {at("real/file"), at("link/file"), true},
        {at("real/new/a"), "link//new/a", true},
        {at("real/new/a"), at("real/new/A"), false},
        {at("real"), at("real/new"), false},
        {"xa", "ya", false},
        {"xa", at("xa"), true},
        {"", "", true},
        {"", ".", false},
    };
    // Links in the existing part are followed, and the part that does not exist is compared by
    // name, with case. An empty path equals another empty one but not ".".
    for (const auto& [first, second, equal] : cases) {
        EXPECT_EQ(Path(first) == Path(second), equal) << first << " and " << second;
    }
    EXPECT_TRUE(FileSystemUtils::SetWorkingDirectory(previous));
}

}  // namespace
