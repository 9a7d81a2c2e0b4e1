#include "nbtav/property.h"

#include <gtest/gtest.h>

#include "commands/determined_properties.h"
#include "commands/generators/path_expansion.h"
#include "commands/registry_paths.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"

namespace {

using Map = NBProperty::Map;

TEST(Property, ExpandsTokens) {
    const NBProperty bag(
        Map{{"A", "x"}, {"B", "y"}, {"Nested", "[A][B]"}, {"Bad", "<<ERROR>>"}, {"Self", "a[Self]"}});
    const struct {
        std::string text;
        std::string expanded;
        bool result;
    } cases[] = {
        {"[A]/[B]", "x/y", true},
        {"[Nested]/z", "xy/z", true},
        {"[Q]/[A]", "[Q]/x", false},
        {"[a]", "[a]", false},
        {"[[A]", "[x", false},
        {"[]", "[]", false},
        {"][A", "][A", true},
        {"[B][Bad][A]", "y[Bad][A]", false},
        {"[Self]", std::string(32, 'a') + "[Self]", true},
    };
    for (auto [text, expanded, result] : cases) {
        EXPECT_EQ(bag.expand(text), result) << expanded;
        EXPECT_EQ(text, expanded);
    }
}

TEST(Property, APathStaysInTheFolderOfItsFirstToken) {
    const NBProperty bag(Map{{"Prefs", "/Users/her/Library/Preferences"}, {"Sub", "a/b"}, {"Empty", ""}});
    const struct {
        std::string path;
        const char* expanded;  // null where the path is refused
    } cases[] = {
        {"[Prefs]/../x.plist", nullptr},
        {"[Prefs]/a/../../../x.plist", nullptr},
        {"[Prefs]/..", nullptr},
        {"[Empty]/../x", nullptr},
        {"[Prefs]/a/../x.plist", "/Users/her/Library/Preferences/x.plist"},
        {"[Prefs]/a/./b/..", "/Users/her/Library/Preferences/a"},
        {"[Prefs]/a..b/x", "/Users/her/Library/Preferences/a..b/x"},
        {"/Users/her/../x/[Sub]/..", "/Users/x/a"},
    };
    for (auto [path, expanded] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(NB::expandPathTokens(bag, path), expanded != nullptr);
        if (expanded) {
            EXPECT_EQ(path, expanded);
        }
    }
}

TEST(Property, ExpandsWholeMaps) {
    NBProperty bag(Map{{"A", "[B]/a"}, {"B", "b"}});
    EXPECT_EQ(bag.getExpandedProperty("A"), "b/a");

    Map other{{"C", "[A]/c"}};
    bag.expand(other);
    EXPECT_EQ(other["C"], "b/a/c");

    bag.expand();
    EXPECT_EQ(bag.getProperty("A"), "b/a");
}

TEST(Property, IgnoringCaseFoldsOldAndNewKeys) {
    NBProperty bag(Map{{"FOO", "1"}, {"Foo", "2"}, {"foo", "3"}, {"InstallLang", ""}});
    EXPECT_EQ(bag.getProperty("fOO"), "");

    bag.setIgnoreCase(true);
    bag.mergeProperties(NBProperty(Map{{"InstallDir", "/x"}}));
    EXPECT_EQ(bag.getAllProperties(), (Map{{"foo", "3"}, {"installdir", "/x"}, {"installlang", ""}}));
    EXPECT_EQ(bag.getProperty("INSTALLDIR"), "/x");

    EXPECT_EQ(bag.getInstallLanguage(), "");
    EXPECT_TRUE(bag.removeProperty("INSTALLLANG"));
    EXPECT_FALSE(bag.removeProperty("InstallLang"));
    EXPECT_EQ(bag.getInstallLanguage(), "en_US");
}

using DeterminedProperties = test::ScratchRootTest;

TEST_F(DeterminedProperties, AreAddedOnlyWhereLacking) {
    NBProperty bag(Map{{"UserHome", "/old"}, {"UserDesktop", "/desk"}, {"installLanguage", ""}});
    NBCommonUtils::LoadDeterminedProperties(bag);
    EXPECT_EQ(bag.getAllProperties().size(), 27U);
    EXPECT_EQ(bag.getProperty("UserHome"), "/old");
    EXPECT_EQ(bag.getProperty("installLanguage"), "en_US");
    EXPECT_EQ(bag.getProperty("KelvoCommon"), at("Library/Application Support/Kelvo"));
    EXPECT_EQ(bag.getProperty("StartMenu"), "<<ERROR>>");
    EXPECT_TRUE(test::exists(at("Library/Fonts")));

    NBCommonUtils::RemoveDeterminedProperties(bag);
    EXPECT_EQ(bag.getAllProperties(),
              (Map{{"UserDesktop", "/desk"}, {"SharedDesktop", "<<ERROR>>"}, {"installLanguage", "en_US"}}));

    EXPECT_TRUE(NBCommonUtils::IsDeterminedFolderKey("fontsfolder"));
    EXPECT_FALSE(NBCommonUtils::IsDeterminedFolderKey("installLanguage"));
}

TEST_F(DeterminedProperties, ExpandTokenFallsBackToFolderKeys) {
    std::string text = "[FontsFolder]/[Library]/[Unknown]/[";
    NBCommonUtils::ExpandToken({{"Library", "mine"}}, text);
    EXPECT_EQ(text, at("Library/Fonts/mine/[Unknown]/["));

    text = "[A]";
    NBCommonUtils::ExpandToken({{"A", "a[A]"}}, text);
    EXPECT_EQ(text, std::string(32, 'a') + "[A]");
}

TEST(RegistryPaths, SplitAndMapTheirRoots) {
    std::string root;
    std::string key;
    ASSERT_TRUE(NBCommonUtils::getRegistryRootAndKeyFromPath(R"(HKEY_USERS\\a\b)", root, key));
    EXPECT_EQ(key, R"(a\b)");

    std::string number;
    ASSERT_TRUE(NBCommonUtils::IsValidRegistryRootString(root, number));
    EXPECT_EQ(number, "3");
    ASSERT_TRUE(NBCommonUtils::getRegistryRootStringFromNumberedRoot("4", root));
    EXPECT_EQ(root, "HKEY_CURRENT_CONFIG");

    ASSERT_TRUE(NBCommonUtils::getRegistryRootAndKeyFromPath("whole", root, key));
    EXPECT_EQ(root + key, "wholewhole");
    EXPECT_FALSE(NBCommonUtils::getRegistryRootAndKeyFromPath(R"(HKEY_USERS\\)", root, key));
    EXPECT_FALSE(NBCommonUtils::IsValidRegistryRootString("hkey_users", number));
    EXPECT_FALSE(NBCommonUtils::getRegistryRootStringFromNumberedRoot("5", root));
}

}  // namespace
