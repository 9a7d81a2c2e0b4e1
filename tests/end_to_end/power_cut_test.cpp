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

}  // namespace
}  // namespace test
