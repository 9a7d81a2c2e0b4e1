#include "commands/file_versions.h"

#include <optional>

#include "package_test.h"

namespace {

using namespace NBCommonUtils;
using Version = StringUtils::PackageVersion;

// Makes the test program itself a library with a version.
[[gnu::used, gnu::section("__info_plist")]] const char kInfoPlist[] =
    "<plist><dict><key>CFBundleVersion</key><string>3.1</string></dict></plist>";

class FileVersions : public test::ScratchRootTest {
protected:
    std::optional<Version> versionOf(decltype(GetFontVersion) read, const std::string& content,
                                     const std::string& name = "x.ICC") {
        test::writeFile(at(name), content);
        Version version{-1, -1, -1, -1};
        return read(at(name), version) ? std::optional(version) : std::nullopt;
    }
};

TEST_F(FileVersions, AreRead) {
    EXPECT_EQ(versionOf(GetFontVersion, test::fontFile(0x00024000)), (Version{2, 250}));
    EXPECT_EQ(versionOf(GetFontVersion, test::fontFile(0x00025EB8, 20000)), (Version{2, 370}));
    EXPECT_EQ(versionOf(GetColorProfileVersion, test::colorProfileFile(2014)), (Version{2014, 3, 5, 621}));
    EXPECT_EQ(versionOf(GetJSXFileVersion, test::scriptFile("10.1.2.7")), (Version{10, 1, 2, 7}));
    EXPECT_EQ(versionOf(GetJSXFileVersion, "1.1.1.1 @@@SCRIPTVER@@@\n\n2.0.0.9\n"), (Version{2, 0, 0, 9}));
}

TEST_F(FileVersions, DamagedFilesHaveNone) {
    const std::string font = test::fontFile(0x10000);
    const auto patched = [&](size_t offset, const std::string& bytes) {
        return std::string(font).replace(offset, bytes.size(), bytes);
    };
    for (const std::string& damaged :
         {patched(0, "wOFF"), patched(4, std::string(2, '\0')), patched(12, "name").replace(4, 2, "\xFF\xFF"),
          patched(20, std::string(4, '\0')), patched(20, "\xFF\xFF\xFF\xFC"), patched(26, "\xFF\xFF")}) {
        EXPECT_FALSE(versionOf(GetFontVersion, damaged)) << testing::PrintToString(damaged);
    }
    for (size_t size = 0; size < font.size(); ++size) {
        EXPECT_FALSE(versionOf(GetFontVersion, font.substr(0, size))) << size;
        EXPECT_FALSE(versionOf(GetColorProfileVersion, test::colorProfileFile(2014).substr(0, size))) << size;
    }
    EXPECT_FALSE(versionOf(GetColorProfileVersion, test::colorProfileFile(2014), "x.txt"));

    for (const std::string& script : {std::string(), std::string("@@@SCRIPTVER@@@ 1.2.3\n"),
                                      "@@@SCRIPTVER@@@" + std::string(2000, '1') + ".2.3.4\n"}) {
        EXPECT_FALSE(versionOf(GetJSXFileVersion, script));
    }
}

TEST_F(FileVersions, OnlyTheFirstOfAComparisonNeedsOne) {
    int order = 7;
    EXPECT_FALSE(compareFileVersions(at("missing"), "/proc/self/exe", order));
    EXPECT_EQ(order, 7);
    EXPECT_TRUE(compareFileVersions("/proc/self/exe", at("missing"), order));
    EXPECT_EQ(order, 1);
    EXPECT_TRUE(compareFileVersions("/proc/self/exe", "/proc/self/exe", order));
    EXPECT_EQ(order, 0);
}

}  // namespace
