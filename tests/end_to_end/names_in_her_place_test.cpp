// Names that she, or a third user who may write a folder of hers, leaves where a product changes modes or
// moves her items into root's folders: a link to root's file, a second name of her own private file.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class NamesInHerPlaceTest : public EndToEndTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(settleIn(eve_, root()), home_);
        writeFile(at("vault/secret"), "root's", 0600);
        ASSERT_EQ(chmod(at("vault").c_str(), 0700), 0);
    }

    // A product whose commands run on a file of her preferences.
    static SampleProduct productWith(const std::string& commands) {
        return {.packages = {{.name = "Core", .files = {{"app/file", "new"}}, .commands = commands}}};
    }

    const OtherUser eve_ = otherUser();
    const OtherUser mallory_ = otherUser("nbtav-mallory");
    const std::string home_ = at("Users/" + eve_.name);
    const ScopedVariable console_{"NBTAV_CONSOLE_USER", eve_.name};
};

// Root's own link to root's folder, which she cannot change but can give a second name in her place.
TEST_F(NamesInHerPlaceTest, HerHardLinkToARootLinkIsNeitherMovedInNorFollowed) {
    const UnprotectedHardLinks unprotected;
    fs::create_directories(at("Library"));
    fs::create_symlink(at("vault"), at("Library/current"));
    shellAs(eve_, "mkdir -p " + shellWord(home_ + "/Library/Preferences/Probe") + " && ln -P " +
                      shellWord(at("Library/current")) + " " +
                      shellWord(home_ + "/Library/Preferences/Probe/cfg"));
    const SampleProduct product = productWith(
        R"(<MoveFile source="[UserPreferences]/Probe/cfg" target="[INSTALLDIR]/cfg"/>
           <Permission><Path>[INSTALLDIR]/cfg/secret</Path><PermissionValue>644</PermissionValue></Permission>)");

    install(onMedia(product));
    EXPECT_EQ(modeOf(at("vault/secret")) & 07777, 0600u);
    EXPECT_FALSE(fs::is_symlink(folderOf(product) + "/cfg"));
    EXPECT_TRUE(fs::is_symlink(home_ + "/Library/Preferences/Probe/cfg"));
}

// Mallory may write her preferences folder: what he puts there under the product's name is his, even when it
// leads to a file of hers.
TEST_F(NamesInHerPlaceTest, AThirdUsersNameForHerPrivateFileChangesNothingOfIt) {
    const UnprotectedHardLinks unprotected;
    const std::string preferences = home_ + "/Library/Preferences";
    const std::string diary = home_ + "/diary";
    shellAs(eve_, "mkdir -p " + shellWord(preferences) + " && chmod 0777 " + shellWord(preferences) +
                      " && echo hers > " + shellWord(diary) + " && chmod 0600 " + shellWord(diary));
    const SampleProduct product = productWith(
        R"(<Permission><Path>[UserPreferences]/com.sample.plist</Path><PermissionValue>666</PermissionValue>
           </Permission>
           <Touch><Path>[UserPreferences]/com.sample.plist</Path></Touch>)");
    const std::string name = shellWord(preferences + "/com.sample.plist");
    for (const std::string way : {"ln -P ", "ln -s "}) {
        SCOPED_TRACE(way);
        const auto before = fs::last_write_time(diary);
        shellAs(mallory_, "rm -f " + name + " && " + way + shellWord(diary) + " " + name);

        install(onMedia(product));
        EXPECT_EQ(modeOf(diary) & 07777, 0600u);
        EXPECT_EQ(fs::last_write_time(diary), before);
        uninstall(byVersion(product));
    }
}

// The folders that a blind copy makes in her home are as open as the archive's, whatever the host's umask
// would allow: where her group is shared, one that the group could write would let any member replace the
// program in it.
TEST_F(NamesInHerPlaceTest, ABlindCopyMakesHerFoldersWithTheArchivesModes) {
    const SampleProduct product{.packages = {{.name = "Core",
                                              .files = {{"tool/bin/run", "#!/bin/sh\n"}},
                                              .assets = R"(<BlindCopy source="[StagingFolder]/tool/bin/run"
                                              target="[UserDocuments]/Sample/bin/run"/>)"}}};
    const Request request = onMedia(product);
    const mode_t previous = umask(002);
    const nbtavStatus status = install(request);
    umask(previous);
    ASSERT_EQ(status, NBTAV_OK);
    for (const char* folder : {"Documents/Sample", "Documents/Sample/bin"}) {
        EXPECT_EQ(ownerOf(home_ + "/" + folder), eve_.uid) << folder;
        EXPECT_EQ(modeOf(home_ + "/" + folder) & 07777, 0755u) << folder;
    }
}

}  // namespace
}  // namespace test
