#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Programs that an install leaves where a user other than root can change them, and that its uninstall runs.
// Eve has a home of her own; Mallory is another user of the machine.
class ProgramsOfUsersTest : public EndToEndTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(test::settleIn(eve_, root()), home_);
    }

    // A product whose uninstall runs the program that its install put in `folder`.
    static SampleProduct productWithUninstaller(const std::string& folder) {
        return {.packages = {{.name = "Core",
                              .files = {{"app/file", "new"}, {"tools/uninstall", "#!/bin/sh\n"}},
                              .assets = R"(<Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
                                           <Asset source="[StagingFolder]/tools" target=")" +
                                        folder + R"("/>)",
                              .commands = "<RunProgram><Install><Path>/bin/true</Path></Install>"
                                          "<UninstallCommand><Path>" +
                                          folder + "/uninstall</Path></UninstallCommand></RunProgram>"}}};
    }

    // She writes her own program in the place of the one that the install left, in a folder of hers.
    void rewriteAsEve(const std::string& folder) const {
        shellAs(eve_, "cd " + shellWord(folder) + " && rm -f uninstall && printf '#!/bin/sh\\nid -u > " +
                          marker_ + "\\n' > uninstall && chmod 755 uninstall");
    }

    // She puts a copy of `folder`, which lies in a folder of hers, in its place, with her own program in it.
    void replaceAsEve(const std::string& folder) const {
        shellAs(eve_, "mv " + shellWord(folder) + " " + shellWord(folder + ".old") + " && cp -R " +
                          shellWord(folder + ".old") + " " + shellWord(folder));
        rewriteAsEve(folder);
    }

    std::string ranAs() const { return exists(marker_) ? readFile(marker_) : "nobody"; }

    const OtherUser eve_ = otherUser();
    const OtherUser mallory_ = otherUser("nbtav-mallory");
    const std::string home_ = at("Users/" + eve_.name);
    const std::string marker_ = home_ + "/ran";
};

TEST_F(ProgramsOfUsersTest, AnUninstallerInHerPlaceRunsWithHerRights) {
    const ScopedVariable console("NBTAV_CONSOLE_USER", eve_.name);
    ASSERT_EQ(shellAs(eve_, "mkdir " + shellWord(home_ + "/Apps") + " && echo made"), "made\n");
    const std::function<void()> hers[] = {
        // Root's folder in her preferences.
        [&] { replaceAsEve(home_ + "/Library/Preferences/Sample"); },
        // Everything in an install folder in a folder of hers is hers.
        [&] {
            shell("chown -R " + eve_.name + " " + shellWord(home_ + "/Apps/Sample"));
            rewriteAsEve(home_ + "/Apps/Sample/Tools");
        },
    };
    const std::pair<std::string, std::string> cases[] = {
        {"[UserPreferences]/Sample", ""},
        {"[INSTALLDIR]/Tools", home_ + "/Apps"},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& [folder, installDir] = cases[index];
        const SampleProduct product = productWithUninstaller(folder);
        Request request = onMedia(product);
        if (!installDir.empty()) request = request.with("installDir", installDir);
        ASSERT_EQ(install(request), NBTAV_OK) << folder;
        hers[index]();

        uninstall(byVersion(product));
        EXPECT_EQ(ranAs(), std::to_string(eve_.uid) + "\n") << folder;
        fs::remove(marker_);
    }
}

TEST_F(ProgramsOfUsersTest, AnUninstallerThatAnotherUserCanChangeIsNotRun) {
    // She installs into a folder of hers in the shared one; another user is at the machine when it goes.
    shellAs(eve_, "mkdir " + shellWord(at("Users/Shared/Sample")));
    const SampleProduct product = productWithUninstaller("[SharedDocuments]/Sample");
    {
        const ScopedVariable console("NBTAV_CONSOLE_USER", eve_.name);
        ASSERT_EQ(install(onMedia(product)), NBTAV_OK);
    }
    rewriteAsEve(at("Users/Shared/Sample"));
    const ScopedVariable console("NBTAV_CONSOLE_USER", mallory_.name);

    // A failed uninstall program only warns; what lies in her folder is hers to remove.
    EXPECT_EQ(uninstall(byVersion(product)), NBTAV_ERROR_DELETE_FILE);
    EXPECT_EQ(ranAs(), "nobody");
    EXPECT_THAT(log_.text(),
                HasSubstr("UninstallHelper: Warning (Code = 183) executing command RunProgramCommand"));
    EXPECT_THAT(log_.text(),
                HasSubstr("ProcessUtils: Not running the program '" + at("Users/Shared/Sample/uninstall") +
                          "' of " + eve_.name + " (uid " + std::to_string(eve_.uid) +
                          "), who is neither root nor at the console\n"));
}

}  // namespace
}  // namespace test
