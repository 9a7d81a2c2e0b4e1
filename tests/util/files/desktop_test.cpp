#include <fcntl.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>

#include "files/path_test_fixture.h"
#include "platform/alias_record.h"
#include "platform/applications.h"
#include "platform/file_tree.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"

// The test program doubles as a library that carries a version.
[[gnu::used, gnu::retain, gnu::section("__info_plist")]] static const char kEmbeddedInfo[] =
    "<plist><dict><key>CFBundleVersion</key><string>4.3.2.1</string></dict></plist>";

namespace FileSystemUtilsMac {
namespace {

namespace fs = std::filesystem;
namespace FileUtils = IXELUtils::FileUtils;
using test::Tree;
using test::treeOf;
using test::writeFile;
using Strings = std::vector<std::string>;

class Desktop : public PathTest {
protected:
    // An application with the executable "tool", and further entries for its description.
    std::string makeBundle(const std::string& relative, const std::string& entries) const {
        writeFile(at(relative + "/Contents/MacOS/tool"), "", 0755);
        writeFile(
            at(relative + "/Contents/Info.plist"),
            "<plist><dict><key>CFBundleExecutable</key><string>tool</string>" + entries + "</dict></plist>");
        return at(relative);
    }

    unsigned long attributesOf(std::string_view relative) const {
        unsigned long attributes = ~0UL;
        EXPECT_TRUE(GetDisplayAttributes(path(relative), attributes));
        return attributes;
    }
};

std::string entry(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key><string>" + value + "</string>";
}

// Containers often withhold the right, and some file systems have no handles.
bool canOpenByHandle(const std::string& folder) {
    const platform::Handle<file_handle, free> handle(
        static_cast<file_handle*>(malloc(sizeof(file_handle) + MAX_HANDLE_SZ)));
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    return name_to_handle_at(AT_FDCWD, folder.c_str(), handle.get(), &mount, 0) == 0 &&
           platform::UniqueFd(open_by_handle_at(platform::openFolder(folder).get(), handle.get(), O_PATH));
}

// A header, a command of another kind, and one segment with one section.
std::string machLibrary(std::string_view info) {
    std::string file(28 + 8 + 56 + 68, '\0');
    const std::pair<size_t, uint32_t> fields[] = {
        {0, 0xFEEDFACE},
        {16, 2},
        {28, 2},
        {32, 8},
        {36, 1},
        {40, 56 + 68},
        {36 + 48, 1},
        {92 + 36, info.size()},
        {92 + 40, file.size()},
    };
    for (const auto& [offset, value] : fields) {
        memcpy(&file[offset], &value, sizeof value);
    }
    return file.replace(36 + 8, 6, "__TEXT").replace(92, 12, "__info_plist").append(info);
}

TEST_F(Desktop, AnAliasIsReplacedOnlyByOneThatWorks) {
    writeFile(at("first"), "first");
    writeFile(at("second"), "second");
    writeFile(at("alias"), "old");
    const Tree before = treeOf(root());
    const FileSystemPath missing = path("missing");
    EXPECT_FALSE(CreateMacAlias(path("alias"), missing));
    EXPECT_FALSE(CreateMacAlias(path("alias"), path("first"), &missing));
    EXPECT_FALSE(CreateMacAlias(path("first"), path("first")));
    EXPECT_FALSE(RetargetMacAlias(path("alias"), path("first")));
    EXPECT_EQ(MacUtils::CreateAliasWithFinder(at("first"), root(), "alias"), EEXIST);
    EXPECT_EQ(treeOf(root()), before);

    FileSystemPath target;
    EXPECT_TRUE(CreateMacAlias(path("alias"), path("first")));
    EXPECT_FALSE(RetargetMacAlias(path("alias"), missing));
    EXPECT_EQ(test::readFile(at("alias")), "first");
    EXPECT_TRUE(RetargetMacAlias(path("alias"), path("second")));
    EXPECT_TRUE(GetMacAliasTarget(path("alias"), target));
    EXPECT_EQ(target.AsNative(), at("second"));

    fs::remove(at("second"));
    EXPECT_FALSE(GetMacAliasTarget(path("alias"), target));
    EXPECT_FALSE(GetMacAliasTarget(path("first"), target));
}

TEST_F(Desktop, ALongLinkIsReadWhole) {
    const std::string text(4095, 'x');
    std::string read;
    EXPECT_TRUE(CreateSymlink(path("link"), text) && GetSymlinkDestination(path("link"), read));
    EXPECT_EQ(read, text);
}

TEST_F(Desktop, AnAliasRecordNamesOneItemOnly) {
    const std::string name = "a \"quoted\\\"\n name";
    fs::create_directory(at(name));
    std::vector<unsigned char> record;
    FileSystemPath found;
    EXPECT_FALSE(GetMacAliasDataForPath(path("missing"), record));
    ASSERT_TRUE(GetMacAliasDataForPath(path(name), record));
    EXPECT_TRUE(ResolveMacAliasDataToPath(record, found));
    EXPECT_EQ(found.AsNative(), at(name));

    for (auto cut = record; !cut.empty();) {
        cut.pop_back();
        EXPECT_FALSE(ResolveMacAliasDataToPath(cut, found)) << cut.size();
    }

    fs::remove(at(name));
    EXPECT_FALSE(ResolveMacAliasDataToPath(record, found));
}

TEST_F(Desktop, AnAliasRecordFollowsAMove) {
    SKIP_UNLESS_ROOT();
    if (!canOpenByHandle(root())) GTEST_SKIP() << "no file handles";
    writeFile(at("old/product/tool"), "");
    const std::string folder = platform::makeAliasRecord(at("old/product")).value();
    const std::string file = platform::makeAliasRecord(at("old/product/tool")).value();
    fs::rename(at("old/product"), at("moved"));
    writeFile(at("old/product/tool"), "an impostor");

    EXPECT_EQ(platform::resolveAliasRecord(folder), at("moved"));
    EXPECT_EQ(platform::resolveAliasRecord(file), at("moved/tool"));

    // A new file at the recorded path is likely to get the old one's inode too.
    fs::remove(at("old/product/tool"));
    fs::remove(at("moved/tool"));
    writeFile(at("moved/tool"), "");
    writeFile(at("old/product/tool"), "");
    EXPECT_EQ(platform::resolveAliasRecord(file), std::nullopt);
}

TEST_F(Desktop, DisplayFlagsAndIconsAreKept) {
    if (setxattr(root().c_str(), "user.probe", "", 0, 0) != 0) GTEST_SKIP() << "no extended attributes";
    const std::string image = "icns" + test::randomBytes(100'000);
    writeFile(at("image"), image);
    writeFile(at("folder/file"), "no image");

    EXPECT_FALSE(MacUtils::SetIconForPath(at("folder"), at("folder/file")));
    EXPECT_EQ(attributesOf("folder"), 0u);
    EXPECT_TRUE(MacUtils::SetIconForPath(at("folder"), at("image")));
    EXPECT_TRUE(MacUtils::SetIconForPath(at("folder/file"), at("image")));
    EXPECT_TRUE(treeOf(at("folder")) == (Tree{{"Icon\r", image}, {"file", "no image"}}));
    EXPECT_EQ(attributesOf("folder/file"), kDisplayCustomIcon);

    EXPECT_TRUE(FileUtils::HideDirectoryAtPath(at("folder")));
    EXPECT_EQ(attributesOf("folder"), kDisplayInvisible | kDisplayCustomIcon);
    EXPECT_TRUE(SetDisplayAttributes(path("folder"), 0, kDisplayCustomIcon));
    EXPECT_EQ(attributesOf("folder"), kDisplayInvisible);
    EXPECT_TRUE(FileUtils::UnHideDirectoryAtPath(at("folder")));
    EXPECT_EQ(attributesOf("folder"), 0u);

    EXPECT_FALSE(FileUtils::HideDirectoryAtPath(at("folder/file")));
    EXPECT_FALSE(FileUtils::HideDirectoryAtPath("/proc/self"));
    fs::create_directory_symlink(at("folder"), at("link"));
    EXPECT_FALSE(FileUtils::HideDirectoryAtPath(at("link")));
    EXPECT_EQ(attributesOf("folder"), 0u);
}

TEST_F(Desktop, ApplicationsAreFoundByIdentifierAndExtension) {
    const std::string identifier = entry("CFBundleIdentifier", "com.kelvo.tool");
    const std::string plain = makeBundle("Applications/A.app", identifier);
    const std::string opener =
        makeBundle("Applications/Suite/B.app",
                   identifier +
                       "<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>"
                       "<array><string>kdoc</string></array></dict></array>");
    makeBundle("Applications/A.app/Contents/Helper.app", identifier);
    makeBundle("Applications/C.app", entry("CFBundleIdentifier", "com.kelvo.other"));

    EXPECT_EQ(platform::applicationsWithIdentifier("com.kelvo.tool"), (Strings{plain, opener}));
    EXPECT_EQ(platform::applicationsOpening("KDOC"), Strings{opener});
    EXPECT_EQ(platform::bundleInfo(opener)->strings().size(), 2u);
}

TEST_F(Desktop, RegistrationWritesOneEscapedEntry) {
    makeBundle("100% $A.app", entry("CFBundleName", "A\nExec=evil"));
    EXPECT_FALSE(RegisterApplication(path("missing")));
    EXPECT_TRUE(RegisterApplication(path("100% $A.app")));
    EXPECT_TRUE(RegisterApplication(path("100% $A.app")));

    const Tree entries = treeOf(at("share/applications"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->second, "[Desktop Entry]\nType=Application\nName=A\\nExec=evil\nTryExec=" +
                                           at("100% $A.app/Contents/MacOS/tool\nExec=\"") +
                                           at("100%% \\\\$A.app/Contents/MacOS/tool\"\n"));
}

TEST_F(Desktop, ABundlesDescriptionIsReadAndWritten) {
    const std::string bundle = makeBundle("A.app", entry("CFBundlePackageType", "APPL"));
    uint32_t type = 0;
    uint32_t creator = 0;
    std::string executable;
    EXPECT_TRUE(MacUtils::GetPackageInfo(bundle, type, creator));
    EXPECT_EQ(std::pair(type, creator), std::pair(0x4150504Cu, 0x3F3F3F3Fu));
    EXPECT_TRUE(FileUtils::GetBundleExecutablePath(bundle, executable));
    EXPECT_EQ(platform::bundleAround(executable), bundle);

    const std::string file = bundle + "/Contents/Info.plist";
    platform::PropertyList info;
    ASSERT_TRUE(MacUtils::ReadPropertyListFile(file, info));
    info.setString("CFBundleExecutable", "../Info.plist");
    ASSERT_TRUE(MacUtils::WritePropertyListFile(file, info));
    EXPECT_EQ(platform::bundleInfo(bundle)->strings(), info.strings());
    EXPECT_FALSE(FileUtils::GetBundleExecutablePath(bundle, executable));
}

TEST_F(Desktop, ALibrarysVersionIsReadWithinItsBounds) {
    StringUtils::PackageVersion version;
    EXPECT_TRUE(FileUtils::GetDynamicLibraryVersion("/proc/self/exe", version));
    EXPECT_EQ(version, (StringUtils::PackageVersion{4, 3, 2, 1}));

    const std::string library =
        machLibrary("<plist><dict>" + entry("CFBundleVersion", "1.2.3.4") + "</dict></plist>");
    writeFile(at("library"), library);
    EXPECT_TRUE(FileUtils::GetDynamicLibraryVersion(at("library"), version));
    EXPECT_EQ(version, (StringUtils::PackageVersion{1, 2, 3, 4}));

    for (size_t size = library.size(); size-- > 0;) {
        fs::resize_file(at("library"), size);
        EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion(at("library"), version)) << size;
    }
}

TEST_F(Desktop, ADiskImageIsAttachedOnceAndLeavesNothing) {
    writeFile(at("content/A.app/bin/tool"), "tool", 0755);
    fs::create_symlink("../bin", at("content/A.app/bin/up"));
    fs::create_symlink("/Applications", at("content/Applications"));
    test::shell("genisoimage -quiet -R -o " + test::shellWord(at("a*.dmg")) + " " +
                test::shellWord(at("content")));
    test::shell("echo no image | gzip >" + test::shellWord(at("another.dmg")));
    std::string mountedAt;
    bool byThisCall = false;

    EXPECT_FALSE(FileUtils::MountDmgAtPath(at("a*.dmg"), at("content"), mountedAt, byThisCall));
    EXPECT_FALSE(FileUtils::UnmountDmgAtPath(at("content")));
    ASSERT_TRUE(FileUtils::MountDmgAtPath(at("a*.dmg"), at("mount"), mountedAt, byThisCall));
    EXPECT_TRUE(byThisCall);
    EXPECT_EQ(treeOf(mountedAt), treeOf(at("content")));
    EXPECT_EQ(test::modeOf(at("mount/A.app/bin/tool")), 0755u);

    EXPECT_TRUE(FileUtils::MountDmgAtPath(at("content/../a*.dmg"), at("second"), mountedAt, byThisCall));
    EXPECT_EQ(std::pair(mountedAt, byThisCall), std::pair(at("mount"), false));
    EXPECT_FALSE(FileUtils::MountDmgAtPath(at("another.dmg"), at("second"), mountedAt, byThisCall));
    EXPECT_EQ(mountedAt, "");

    EXPECT_TRUE(FileUtils::UnmountDmgAtPath(at("mount")));
    EXPECT_FALSE(test::exists(at("mount")) || test::exists(at("second")));
}

}  // namespace
}  // namespace FileSystemUtilsMac
