#include "tests/host/end_to_end_test.h"

namespace test {
namespace {

using testing::IsEmpty;

class UpdateTest : public EndToEndTest {
protected:
    std::string argumentFile(const std::string& guid) const {
        return at("Library/Application Support/Kelvo/Uninstall/" + guid + ".oslarg");
    }

    SampleProduct old_{.packages = {{"Changed", {{"changed", "old"}, {"obsolete", "old"}}},
                                    {"Same", {{"same", "old"}}},
                                    {"Dropped", {{"dropped", "old"}}}}};

    // "Same" keeps its version, so its different content must not arrive.
    SampleProduct new_{.version = "1.1",
                       .packages = {{"Changed", {{"changed", "new"}}, "1.1"},
                                    {"Same", {{"same", "new"}}},
                                    {"Added", {{"added", "new"}}}}};
    const Tree updated_ = {{"changed", "new"}, {"same", "old"}, {"added", "new"}};
};

TEST_F(UpdateTest, ReplacesKeepsDropsAndAddsPackages) {
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    ASSERT_EQ(update(onMedia(new_).with("installDir", at("Elsewhere"))), NBTAV_OK);

    EXPECT_EQ(filesOf(new_), updated_);
    EXPECT_TRUE(isInstalled(new_));
    EXPECT_TRUE(isInstalled(byBaseVersion(new_)));
    EXPECT_FALSE(isInstalled(old_));
    EXPECT_TRUE(exists(argumentFile("SMPL_1_1")));
    EXPECT_FALSE(exists(argumentFile("SMPL_1_0")));

    EXPECT_EQ(uninstall(byVersion(old_)), NBTAV_ERROR_UNEXPECTED);
    ASSERT_EQ(uninstall(byBaseVersion(new_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_EQ(sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info"),
              "");
}

// The entry is the library's own stand-in for the system's registration, so its uninstall takes it away;
// an update that registers the application again keeps it.
TEST_F(UpdateTest, ARegisteredApplicationsEntryStaysUntilTheLastUninstall) {
    const auto registering = [](const std::string& version) {
        return SamplePackage{
            .name = "Program",
            .files = {{"Greeter.app/Contents/MacOS/Greeter", "#!/bin/sh\n"},
                      {"Greeter.app/Contents/Info.plist",
                       "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Greeter</string>"
                       "</dict></plist>"}},
            .version = version,
            .commands = "<RegisterApplication><Path>[INSTALLDIR]/Greeter.app</Path></RegisterApplication>"};
    };
    const SampleProduct first{.packages = {registering("1.0")}};
    const SampleProduct next{.version = "1.1", .packages = {registering("1.1")}};
    const auto entries = [&] {
        return exists(at("share/applications")) ? treeOf(at("share/applications")) : Tree{};
    };

    ASSERT_EQ(install(onMedia(first)), NBTAV_OK);
    const Tree registered = entries();
    ASSERT_EQ(registered.size(), 1);
    ASSERT_EQ(update(onMedia(next)), NBTAV_OK);
    EXPECT_EQ(entries(), registered);

    ASSERT_EQ(uninstall(byVersion(next)), NBTAV_OK);
    EXPECT_THAT(entries(), IsEmpty());
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(UpdateTest, AnOnlineInstallOfAnotherBuildIsAnUpdate) {
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    new_.version = old_.version;
    new_.members["ProductVersion"] = jsonText("1.0.200");
    new_.packages.push_back(old_.packages.back());
    new_.packages.back().members["Condition"] = jsonText("[OSVersion]<10");

    ASSERT_EQ(install(online(new_)), NBTAV_OK);
    EXPECT_EQ(filesOf(new_), updated_);
    EXPECT_TRUE(exists(argumentFile("SMPL_1_0")));
    ASSERT_EQ(uninstall(byVersion(new_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(UpdateTest, ARejectedNamesakeDoesNotRemoveAPackage) {
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    SamplePackage forOlderSystems = new_.packages[1];
    forOlderSystems.members["Condition"] = jsonText("[OSVersion]<10");
    new_.packages.insert(new_.packages.begin(), forOlderSystems);

    ASSERT_EQ(update(onMedia(new_)), NBTAV_OK);
    EXPECT_EQ(filesOf(new_), updated_);
}

TEST_F(UpdateTest, AFileThatHasMovedToAnotherPackageSurvivesItsOldOne) {
    old_.packages = {{"First", {{"a", "old"}}}, {"Second", {{"b", "old"}, {"moving", "old"}}}};
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);

    // Within one update the order of the two packages is a race; two updates fix it.
    new_.packages = {{"First", {{"a", "new"}, {"moving", "new"}}, "1.1"}, old_.packages[1]};
    ASSERT_EQ(update(onMedia(new_)), NBTAV_OK);
    new_.version = "1.2";
    new_.packages[1] = {"Second", {{"c", "new"}}, "1.2"};
    ASSERT_EQ(update(onMedia(new_)), NBTAV_OK);
    EXPECT_EQ(filesOf(new_), (Tree{{"a", "new"}, {"c", "new"}, {"moving", "new"}}));

    ASSERT_EQ(uninstall(byVersion(new_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(UpdateTest, AProductThatEmptiesItsDirectoryStaysInstalled) {
    const SamplePackage fonts{.name = "Fonts",
                              .files = {{"face", "glyphs"}},
                              .assets = R"(<Asset source="[StagingFolder]" target="[FontsFolder]/Sample"/>)"};
    old_.packages = {{"Dropped", {{"dropped", "old"}}}, fonts};
    new_.packages = {fonts};
    new_.packages[0].version = "1.1";
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    ASSERT_EQ(update(onMedia(new_)), NBTAV_OK);
    EXPECT_TRUE(isInstalled(new_));
}

// What the user made of a preference file outlives every update, and goes with the product unless the host
// keeps it.
TEST_F(UpdateTest, AnEditedPreferenceFileSurvivesAnUpdateAndGoesAtUninstall) {
    const std::string assets = R"(<Asset source="[StagingFolder]/tool" target="[INSTALLDIR]"/>)"
                               R"(<Asset source="[StagingFolder]/settings" target="[INSTALLDIR]" )"
                               R"(isUserPreferences="true"/>)";
    old_.packages = {{"Core", {{"tool", "old"}, {"settings", "as shipped"}}, "1.0", assets}};
    new_.packages = {{"Core", {{"tool", "new"}, {"settings", "as shipped anew"}}, "1.1", assets}};
    const std::string settings = folderOf(old_) + "/settings";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept at uninstall" : "removed at uninstall");
        ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
        writeFile(settings, "edited");

        ASSERT_EQ(update(onMedia(new_)), NBTAV_OK);
        EXPECT_EQ(filesOf(new_), (Tree{{"tool", "new"}, {"settings", "edited"}}));

        const Request request = byVersion(new_);
        ASSERT_EQ(uninstall(keep ? request.with("DeleteUserPreferences", "false") : request), NBTAV_OK);
        EXPECT_EQ(exists(settings), keep);
        if (keep) std::filesystem::remove(settings);
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(UpdateTest, NeedsMediaABaseVersionAndAnInstalledProduct) {
    EXPECT_EQ(update(onMedia(new_)), NBTAV_ERROR_INVALID_ARGUMENT);
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    const Tree before = filesOf(old_);

    EXPECT_EQ(update(byVersion(new_)), NBTAV_ERROR_INVALID_ARGUMENT);
    new_.packages[0].members["ExtractSize"] = "9000000000000000000";
    EXPECT_EQ(update(onMedia(new_)), NBTAV_ERROR_NO_SPACE_FOR_UPDATE);
    old_.baseVersion.clear();
    EXPECT_EQ(update(onMedia(old_)), NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(filesOf(old_), before);
}

TEST_F(UpdateTest, AFailedRecordKeepsTheOldOneAndItsUninstaller) {
    ASSERT_EQ(install(onMedia(old_)), NBTAV_OK);
    const Request request = onMedia(new_);
    refuseProductRecords(true);
    EXPECT_EQ(update(request), NBTAV_ERROR_DATABASE);
    // The old version has lost files, and the new one is not recorded.
    EXPECT_FALSE(isInstalled(old_));
    EXPECT_FALSE(isInstalled(new_));
    EXPECT_NE(launch(byVersion(old_)), NBTAV_OK);
    EXPECT_TRUE(exists(argumentFile("SMPL_1_0")));
    EXPECT_FALSE(exists(argumentFile("SMPL_1_1")));

    refuseProductRecords(false);
    EXPECT_EQ(update(request), NBTAV_OK);
    EXPECT_TRUE(isInstalled(new_));
    EXPECT_FALSE(isInstalled(old_));
    EXPECT_EQ(filesOf(new_), updated_);
}

}  // namespace
}  // namespace test
