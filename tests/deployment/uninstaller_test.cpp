#include "tests/host/end_to_end_test.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

class UninstallerTest : public EndToEndTest {
protected:
    void setDisplayName(const std::string& english) {
        product_.members["AddRemoveInfo"] =
            R"({"DisplayName": {"Language": [{"locale": "fr_FR", "value": "Enlever"}, {"locale": "en_US", "value": )" +
            jsonText(english) + "}]}}";
    }

    std::string registered(const std::string& name) const {
        return at("Library/Application Support/Kelvo/Uninstall/" + name);
    }
    std::string aliasTo(const std::string& name) const { return "-> " + registered(name); }
    Tree installers() const { return treeOf(at("Applications/Utilities/Kelvo Installers")); }

    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
};

TEST_F(UninstallerTest, FollowsTheProductThroughUpdateAndUninstall) {
    setDisplayName("Remove");
    ASSERT_EQ(install(onMedia(product_).with("installLanguage", "fr_FR")), NBTAV_OK);
    EXPECT_EQ(readFile(registered("SMPL_1_0.app/Contents/MacOS/Uninstaller")), "stand-in");
    EXPECT_EQ(installers(), (Tree{{"Enlever", aliasTo("SMPL_1_0.app")}}));
    EXPECT_EQ(filesOf(product_), (Tree{{"tool", "tool"}, {"Enlever", aliasTo("SMPL_1_0.app")}}));

    product_.version = "1.1";
    ASSERT_EQ(update(onMedia(product_).with("installLanguage", "ja_JP")), NBTAV_OK);
    EXPECT_FALSE(exists(registered("SMPL_1_0.app")));
    EXPECT_EQ(installers(), (Tree{{"Remove", aliasTo("SMPL_1_1.app")}}));
    EXPECT_EQ(filesOf(product_), (Tree{{"tool", "tool"}, {"Remove", aliasTo("SMPL_1_1.app")}}));

    std::filesystem::rename(folderOf(product_) + "/Remove", folderOf(product_) + "/Renamed");
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_FALSE(exists(folderOf(product_)));
    EXPECT_FALSE(exists(registered("")));
}

TEST_F(UninstallerTest, TheAliasLiesBesideTheBundleOrElseInTheInstallDirectory) {
    setDisplayName("Remove");
    product_.packages[0].files = {{"Programs/Tool.app/Contents/MacOS/Tool", "tool"}};
    const std::pair<std::string, std::string> cases[] = {
        {"[InstallDir]/Programs/Tool.app/Contents/MacOS/Tool", "Programs/Remove"},
        {"[InstallDir]/Programs/Tool.app", "Remove"},
    };
    for (const auto& [program, alias] : cases) {
        product_.members["AppLaunch"] = jsonText(program);
        ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
        EXPECT_EQ(filesOf(product_)[alias], aliasTo("SMPL_1_0.app"));
        ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_FALSE(exists(folderOf(product_))) << program;
    }
}

TEST_F(UninstallerTest, ADisplayNameHarmsNoFile) {
    writeFile(at("Applications/victim"), "mine");
    for (const std::string name : {"", ".", "..", "tool", "../victim"}) {
        setDisplayName(name);
        ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    }
    EXPECT_EQ(readFile(at("Applications/victim")), "mine");
    EXPECT_EQ(filesOf(product_), (Tree{{"tool", "tool"}, {".._victim", aliasTo("SMPL_1_0.app")}}));
}

TEST_F(UninstallerTest, OddNamesNeitherShareAnUninstallerNorAddArguments) {
    SampleProduct other = product_;
    other.code = "A.Y";
    other.name = "Other";
    product_.code = "A.X";
    product_.members["Name"] = jsonText("Sample\r\n--sapCode=A.Y");
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    ASSERT_EQ(install(onMedia(other)), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(other)), NBTAV_OK);

    EXPECT_TRUE(exists(registered("A.X_1_0.app")));
    EXPECT_THAT(readFile(registered("A.X_1_0.oslarg")), HasSubstr("\n--productName=Sample  --sapCode=A.Y\n"));
}

}  // namespace
}  // namespace test
