// An install from an ESD folder of hers: root downloaded the product there, so the files are hers, and she
// may have rewritten any of them since.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class HerEsdFolderTest : public EndToEndTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(settleIn(eve_, root()), home_);
    }

    // What the server offers, in a folder of hers as a download into it leaves it.
    Request inHerFolder(const SampleProduct& product) {
        Request request = online(product);
        fs::create_directories(esd_);
        fs::copy(site() + "/" + placeOf(product), esd_, fs::copy_options::recursive);
        shell("chown -R " + eve_.name + " " + shellWord(home_ + "/Downloads"));
        request.product.esdDirectory = esd_;
        return request;
    }

    const OtherUser eve_ = otherUser();
    const std::string home_ = at("Users/" + eve_.name);
    const std::string esd_ = home_ + "/Downloads/Sample";
    const std::string marker_ = home_ + "/ran";
    const ScopedVariable console_{"NBTAV_CONSOLE_USER", eve_.name};
    const SampleProduct product_{.packages = {{"Core", {{"tool", "bytes"}}}}};
};

TEST_F(HerEsdFolderTest, AnArchiveThatTheServerVouchesForInstallsFromACopyOfIt) {
    ASSERT_EQ(install(inHerFolder(product_)), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"tool", "bytes"}}));
    EXPECT_THAT(log_.text(), HasSubstr("Package Zip '" + esd_ + "/Core.zip' lies in the folder '" + esd_ +
                                       "' of " + eve_.name));
}

// Her own package under the product's name, with a program that the install would run as root.
TEST_F(HerEsdFolderTest, HerRewrittenArchiveIsRefusedAndNoneOfItsProgramsRuns) {
    const Request request = inHerFolder(product_);
    const SamplePackage hers{
        .name = "Core",
        .files = {{"run", "#!/bin/sh\nid -u > " + marker_ + "\n"}},
        .commands = "<RunProgram><Install><Path>[StagingFolder]/run</Path></Install></RunProgram>"};
    writePackageArchive(hers, at("hers.zip"));
    ASSERT_EQ(chmod(at("hers.zip").c_str(), 0644), 0);
    shellAs(eve_, "cp " + shellWord(at("hers.zip")) + " " + shellWord(esd_ + "/Core.zip"));

    EXPECT_EQ(install(request), NBTAV_ERROR_DOWNLOAD_CORRUPT);
    EXPECT_FALSE(exists(marker_));
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_THAT(log_.text(),
                HasSubstr("Package Zip '" + esd_ + "/Core.zip' in the folder '" + esd_ + "' of " + eve_.name +
                          " (uid " + std::to_string(eve_.uid) + ") differs from its validation data"));
}

// With nothing to check it against, it is not used at all.
TEST_F(HerEsdFolderTest, WithoutItsServerHerFolderIsRefused) {
    Request request = inHerFolder(product_);
    nginx().stop();
    EXPECT_NE(install(request), NBTAV_OK);
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_THAT(log_.text(),
                HasSubstr("'Application.json' lies in the folder '" + esd_ + "' of " + eve_.name));
}

}  // namespace
}  // namespace test
