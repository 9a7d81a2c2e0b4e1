#include <pwd.h>
#include <unistd.h>

#include <array>

#include "tests/host/end_to_end_test.h"
#include "tests/support/loop_volume.h"
#include "tests/support/sqlite_shell.h"

namespace test {
namespace {

// The machine root on a volume of its own, which can be cut off as by a power failure once a workflow has
// reported that it is complete.
class PowerCutTest : public EndToEndTest {
protected:
    struct Disk {
        std::string products;
        Tree files;
        bool hasUninstaller;
    };

    // What the volume would hold after a power cut now.
    Disk afterPowerCut() {
        const auto cut = volume_.afterPowerCut(newFolder());
        if (!cut || !*cut) throw std::runtime_error("no copy of the volume");
        const std::string database = cut->path() + "/Library/Application Support/Kelvo/mirt/nbtav.db";
        const std::string folder = cut->path() + "/Applications/" + product_.name;
        return {.products = sqlite(database, "SELECT SAPCode, ProductVersion FROM product_installation_info"),
                .files = exists(folder) ? treeOf(folder) : Tree{},
                .hasUninstaller =
                    exists(cut->path() + "/Library/Application Support/Kelvo/Uninstall/SMPL_1_0.oslarg")};
    }

    const LoopVolume volume_{root(), 64 << 20};
    const SampleProduct product_{
        .packages = {{"Core", {{"bin/tool", "tool"}, {"data", randomBytes(100'000)}}}}};
};

TEST_F(PowerCutTest, WhatIsReportedCompleteIsOnTheDisk) {
    SKIP_UNLESS_ROOT();
    if (!volume_) GTEST_SKIP() << "no loop device";

    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    const Tree installed = filesOf(product_);
    Disk disk = afterPowerCut();
    EXPECT_EQ(disk.products, "SMPL|1.0\n");
    EXPECT_TRUE(disk.files == installed);
    EXPECT_TRUE(disk.hasUninstaller);

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    disk = afterPowerCut();
    EXPECT_EQ(disk.products, "");
    EXPECT_TRUE(disk.files.empty());
    EXPECT_FALSE(disk.hasUninstaller);
}

// Applications, the homes and share on volumes of their own, and the databases on the root's, which is never
// cut: whatever a workflow changed on the others is lost unless it was flushed there before the records
// that name it were committed. The volumes are all xfs, or all ext4, whose journal only a flush commits.
class PowerCutAcrossVolumesTest : public EndToEndTest, public testing::WithParamInterface<LoopVolume::Type> {
protected:
    // What a cut must not change once a workflow has answered.
    struct Disk {
        std::string records;
        Tree applications;
        Tree desktop;
        Tree entries;
    };

    // Work folders are left out: nothing records them, and the next workflow sweeps them away.
    Disk disk() const {
        const auto below = [](const std::string& folder) {
            Tree tree = exists(folder) ? treeOf(folder) : Tree{};
            std::erase_if(tree, [](const auto& item) { return item.first.starts_with(".kelvoTemp"); });
            return tree;
        };
        return {
            .records = sql("SELECT SAPCode, ProductVersion FROM product_installation_info ORDER BY 1, 2; "
                           "SELECT PackageName, PackageVersion FROM package_installation_info ORDER BY 1"),
            .applications = below(at("Applications")),
            .desktop = below(at("Users/" + user_ + "/Desktop")),
            .entries = below(at("share/applications"))};
    }

    // Cuts the power of every volume but the root's, and mounts them again.
    void cutPower() {
        endSession();
        std::filesystem::current_path(root());
        for (LoopVolume* volume : volumes_)
            volume->losePower();
        for (LoopVolume* volume : volumes_)
            volume->restart();
    }

    void expectSameAfterPowerCut() {
        const Disk before = disk();
        cutPower();
        const Disk after = disk();
        EXPECT_EQ(after.records, before.records);
        EXPECT_EQ(after.applications, before.applications);
        EXPECT_EQ(after.desktop, before.desktop);
        EXPECT_EQ(after.entries, before.entries);
    }

    static SamplePackage program(const std::string& version) {
        return {.name = "Program",
                .files = {{"Greeter.app/Contents/MacOS/Greeter", "#!/bin/sh\necho " + version + "\n"},
                          {"Greeter.app/Contents/Info.plist", kInfo}},
                .version = version,
                .commands =
                    "<Permission><Path>[INSTALLDIR]/Greeter.app/Contents/MacOS/Greeter</Path>"
                    "<PermissionValue>755</PermissionValue></Permission>"
                    "<RegisterApplication><Path>[INSTALLDIR]/Greeter.app</Path></RegisterApplication>"
                    "<Shortcut><Target>[INSTALLDIR]/Greeter.app</Target>"
                    "<Directory>[UserDesktop]</Directory></Shortcut>"};
    }

    static SamplePackage textPackage(const std::string& name) {
        return {.name = name,
                .files = {{name + ".txt", name + " text"}},
                .assets = "<Asset source=\"[StagingFolder]/" + name + ".txt\" target=\"[INSTALLDIR]\"/>"};
    }

    static constexpr const char* kInfo =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        R"(<key>CFBundleExecutable</key><string>Greeter</string>)"
        R"(<key>CFBundleName</key><string>Greeter</string></dict></plist>)";

    const std::string user_ = getpwuid(geteuid())->pw_name;
    LoopVolume applications_{at("Applications"), LoopVolume::kSmallestXfs, GetParam()};
    LoopVolume users_{at("Users"), LoopVolume::kSmallestXfs, GetParam()};
    LoopVolume share_{at("share"), LoopVolume::kSmallestXfs, GetParam()};
    const std::array<LoopVolume*, 3> volumes_{&applications_, &users_, &share_};

    const SampleProduct runtime_{
        .code = "RUNT", .name = "Runtime", .packages = {{"Core", {{"file", "1.0"}}}}};
    const SampleProduct first_{.packages = {textPackage("Manual"), program("1.0")}};
    const SampleProduct next_{.version = "1.1", .packages = {program("2.0"), textPackage("Phrases")}};
};

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCutAcrossVolumesTest,
                         testing::Values(LoopVolume::Type::Xfs, LoopVolume::Type::Ext4),
                         [](const testing::TestParamInfo<LoopVolume::Type>& info) {
                             return info.param == LoopVolume::Type::Xfs ? "Xfs" : "Ext4";
                         });

TEST_P(PowerCutAcrossVolumesTest, WhatIsReportedCompleteIsOnEveryVolume) {
    SKIP_UNLESS_ROOT();
    if (!applications_ || !users_ || !share_) GTEST_SKIP() << "cannot mount the loop devices";

    ASSERT_EQ(install(onMedia(first_).needing(onMedia(runtime_))), NBTAV_OK);
    ASSERT_TRUE(exists(at("Users/" + user_ + "/Desktop/Greeter.app")));
    ASSERT_FALSE(disk().entries.empty());
    expectSameAfterPowerCut();

    ASSERT_EQ(update(onMedia(next_).needing(onMedia(runtime_))), NBTAV_OK);
    ASSERT_FALSE(exists(folderOf(first_) + "/Manual.txt"));
    expectSameAfterPowerCut();

    ASSERT_EQ(uninstall(byVersion(next_)), NBTAV_OK);
    const Disk gone = disk();
    EXPECT_EQ(gone.records, "");
    EXPECT_FALSE(exists(folderOf(next_)) || exists(folderOf(runtime_)));
    EXPECT_THAT(gone.desktop, testing::IsEmpty());
    EXPECT_THAT(gone.entries, testing::IsEmpty());
    expectSameAfterPowerCut();
}

}  // namespace
}  // namespace test
