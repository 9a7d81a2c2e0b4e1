#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/end_to_end_test.h"

namespace test {
namespace {

using testing::IsEmpty;

class DependenciesTest : public EndToEndTest {
protected:
    static SampleProduct product(const std::string& code, const std::string& version = "1.0") {
        return {.code = code,
                .name = code,
                .version = version,
                .packages = {{"Core", {{"file", version}}, version}}};
    }

    const SampleProduct editor_ = product("EDIT");
    const SampleProduct viewer_ = product("VIEW");
    const SampleProduct runtime_ = product("RUNT");
};

TEST_F(DependenciesTest, ASharedDependencyGoesWithItsLastUser) {
    ASSERT_EQ(install(online(editor_).needing(online(runtime_))), NBTAV_OK);
    EXPECT_EQ(filesOf(runtime_), (Tree{{"file", "1.0"}}));

    writeFile(folderOf(runtime_) + "/file", "not installed again");
    ASSERT_EQ(install(onMedia(viewer_).needing(onMedia(runtime_))), NBTAV_OK);
    EXPECT_EQ(uninstall(byVersion(runtime_)), NBTAV_ERROR_NOTHING_TO_DO);

    ASSERT_EQ(uninstall(byVersion(editor_)), NBTAV_OK);
    EXPECT_FALSE(exists(folderOf(editor_)));
    EXPECT_TRUE(isInstalled(runtime_));
    EXPECT_EQ(filesOf(runtime_), (Tree{{"file", "not installed again"}}));

    ASSERT_EQ(uninstall(byVersion(viewer_)), NBTAV_OK);
    EXPECT_FALSE(isInstalled(runtime_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DependenciesTest, ADependencyIsUpdatedButNeverDowngraded) {
    ASSERT_EQ(install(onMedia(editor_).needing(onMedia(product("RUNT", "1.9")))), NBTAV_OK);
    ASSERT_EQ(install(onMedia(viewer_).needing(onMedia(product("RUNT", "1.10")))), NBTAV_OK);
    ASSERT_EQ(install(onMedia(product("PLAY")).needing(onMedia(runtime_))), NBTAV_OK);
    EXPECT_EQ(filesOf(runtime_), (Tree{{"file", "1.10"}}));

    for (const std::string code : {"PLAY", "VIEW", "EDIT"}) {
        EXPECT_TRUE(isInstalled(product("RUNT", "1.10")));
        ASSERT_EQ(uninstall(byVersion(product(code))), NBTAV_OK);
    }
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DependenciesTest, ADeletedDependencyDoesNotBlockTheUninstall) {
    ASSERT_EQ(install(onMedia(editor_).needing(onMedia(runtime_))), NBTAV_OK);
    std::filesystem::remove_all(folderOf(runtime_));
    EXPECT_EQ(uninstall(byVersion(editor_)), NBTAV_OK);
    EXPECT_FALSE(exists(folderOf(editor_)));
}

TEST_F(DependenciesTest, AnInterruptedInstallIsRecordedWholeByTheNext) {
    const Request request = onMedia(editor_).needing(onMedia(runtime_));
    ASSERT_EQ(install(onMedia(viewer_)), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(viewer_)), NBTAV_OK);
    refuseProductRecords(true);
    EXPECT_EQ(install(request), NBTAV_ERROR_DATABASE);
    EXPECT_FALSE(isInstalled(editor_));

    refuseProductRecords(false);
    EXPECT_EQ(install(request), NBTAV_OK);
    EXPECT_TRUE(isInstalled(runtime_));
    ASSERT_EQ(uninstall(byVersion(editor_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DependenciesTest, AProductCannotNeedItself) {
    EXPECT_EQ(install(onMedia(editor_).needing(onMedia(editor_))), NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(isInstalled(editor_));

    // As a request that was not refused once has recorded it.
    ASSERT_EQ(install(onMedia(editor_)), NBTAV_OK);
    sql("INSERT OR IGNORE INTO product_reference_info VALUES ('EDIT', '1.0', '64Bit', 'EDIT', '1.0', "
        "'64Bit', '')");
    ASSERT_EQ(repair(byVersion(editor_)), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(editor_)), NBTAV_OK);
    const auto tasksOf = [&](const std::string& action) {
        return std::ranges::count_if(log_.lines(), [&](const std::string& line) {
            return line.find("Starting '" + action + "' task") != line.npos;
        });
    };
    EXPECT_EQ(tasksOf("REPAIR"), 1);
    EXPECT_EQ(tasksOf("UN-INSTALL"), 1);
    EXPECT_FALSE(isInstalled(editor_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DependenciesTest, ProductsThatNeedEachOtherGoTogether) {
    for (const SampleProduct* first : {&editor_, &runtime_}) {
        SCOPED_TRACE(first->code);
        ASSERT_EQ(install(onMedia(editor_).needing(onMedia(runtime_))), NBTAV_OK);
        ASSERT_EQ(install(onMedia(runtime_).needing(onMedia(editor_))), NBTAV_OK);
        ASSERT_EQ(sql("SELECT COUNT(*) FROM product_reference_info"), "2\n");

        ASSERT_EQ(uninstall(byVersion(*first)), NBTAV_OK);
        EXPECT_FALSE(isInstalled(editor_));
        EXPECT_FALSE(isInstalled(runtime_));
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(DependenciesTest, ProductsThatNeedEachOtherInARingGoTogether) {
    const std::vector<const SampleProduct*> ring = {&editor_, &viewer_, &runtime_};
    const SampleProduct player = product("PLAY");
    for (const bool reversed : {false, true}) {
        for (size_t first = 0; first < ring.size(); ++first) {
            SCOPED_TRACE(std::to_string(first) + (reversed ? " reversed" : ""));
            for (size_t i = 0; i < ring.size(); ++i) {
                const size_t next = (i + (reversed ? ring.size() - 1 : 1)) % ring.size();
                ASSERT_EQ(install(onMedia(*ring[i]).needing(onMedia(*ring[next]))), NBTAV_OK);
            }
            ASSERT_EQ(sql("SELECT COUNT(*) FROM product_reference_info"), "3\n");

            // A product outside the ring keeps all of it.
            ASSERT_EQ(install(onMedia(player).needing(onMedia(*ring[(first + 1) % ring.size()]))), NBTAV_OK);
            EXPECT_EQ(uninstall(byVersion(*ring[first])), NBTAV_ERROR_NOTHING_TO_DO);
            ASSERT_EQ(uninstall(byVersion(player)), NBTAV_OK);
            EXPECT_TRUE(std::ranges::all_of(ring, [&](const SampleProduct* member) {
                return isInstalled(*member) && filesOf(*member) == Tree{{"file", "1.0"}};
            }));

            ASSERT_EQ(uninstall(byVersion(*ring[first])), NBTAV_OK);
            EXPECT_TRUE(std::ranges::none_of(
                ring, [&](const SampleProduct* member) { return isInstalled(*member); }));
            EXPECT_THAT(leftovers(), IsEmpty());
            EXPECT_EQ(
                sql("SELECT * FROM product_installation_meta_info; SELECT * FROM product_reference_info"),
                "");
        }
    }
}

TEST_F(DependenciesTest, AnUpdateNeedsWhatItsOldVersionNeededUnlessItSaysOtherwise) {
    const SampleProduct next = product("EDIT", "1.1");
    ASSERT_EQ(next.baseVersion, editor_.version);
    ASSERT_EQ(install(onMedia(editor_).needing(onMedia(runtime_))), NBTAV_OK);
    ASSERT_EQ(update(onMedia(next)), NBTAV_OK);
    EXPECT_EQ(uninstall(byVersion(runtime_)), NBTAV_ERROR_NOTHING_TO_DO);
    EXPECT_EQ(filesOf(runtime_), (Tree{{"file", "1.0"}}));

    // Another update that names what it needs replaces the old needs.
    const SampleProduct last = product("EDIT", "1.2");
    ASSERT_EQ(update(onMedia(last).needing(onMedia(viewer_))), NBTAV_OK);
    EXPECT_EQ(uninstall(byVersion(viewer_)), NBTAV_ERROR_NOTHING_TO_DO);
    ASSERT_EQ(uninstall(byVersion(runtime_)), NBTAV_OK);

    ASSERT_EQ(uninstall(byVersion(last)), NBTAV_OK);
    EXPECT_FALSE(isInstalled(viewer_));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(DependenciesTest, AnOnlineInstallLeavesADependencysFolderAlone) {
    Request dependency = online(runtime_);
    dependency.product.esdDirectory = newFolder();
    writeFile(dependency.product.esdDirectory + "/Application.json", "mine");

    ASSERT_EQ(install(online(editor_).needing(dependency)), NBTAV_OK);
    endSession();
    EXPECT_EQ(treeOf(dependency.product.esdDirectory), (Tree{{"Application.json", "mine"}}));
}

}  // namespace
}  // namespace test
