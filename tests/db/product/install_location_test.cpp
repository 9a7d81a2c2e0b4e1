/*
 * Checks how the recorded folder and launch target of an installed product are found again after
 * the file system has changed under them. The tests start from product A 1.0, recorded with a real
 * folder and a launch file inside it, then move, delete, trash or re-record these and ask through
 * the C functions. An answer is compared as a pair of status and text, so a test sees both the
 * result and whether the output pointer was filled in. The last tests make table writes or reads
 * fail by raw SQL and expect the failure to be reported.
 */
#include "database_test.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// A result, and the text that came with it.
using Answer = std::pair<TAVDBWrapperStatus, std::string>;
// Stands for an output pointer that is still null after the call, as distinct from an empty string
// that was handed out.
constexpr const char* kUntouched = "untouched";

class InstallLocation : public DatabaseTest {
protected:
    void SetUp() override {
        // Written before the record is made, so that folder and launch file exist when their
        // locations are stored.
        writeFile(launcher, "");
        record("1.0", folder, launcher.c_str());
    }

    // Tests call this again for 1.0 to replace its folder. With a null launchPath the launch
    // target recorded earlier stays in force.
    void record(const char* version, const std::string& installDir, const char* launchPath = nullptr) {
        ASSERT_EQ(tavDbAddProduct(session, "A", version, k64, kNBStatusInstalled), kTAVDBSuccess);
        ASSERT_EQ(tavDbSetProductInstallDir(session, "A", version, k64, installDir.c_str(), launchPath),
                  kTAVDBSuccess);
    }

    // Text is kept even when the status is a failure, because some not-found answers still carry a
    // path.
    Answer ask(auto function, auto... args) const {
        char* text = nullptr;
        const TAVDBWrapperStatus status = function(session, "A", args..., &text);
        return {status, text ? text : kUntouched};
    }
    Answer installDir() const { return ask(tavDbGetProductInstallDir, "1.0", k64); }
    Answer launchPath() const { return ask(tavDbGetProductLaunchPath, "1.0", k64); }
    Answer versions(const char* language) const {
        return ask(tavDbGetProductInstalledVersions, k64, language);
    }

    // Also ties the two outputs together: an unknown status has to come with not found, and
    // another status with success.
    bool isInstalled() const {
        NBInstallStatus status = kNBStatusNotInstalled;
        const TAVDBWrapperStatus result = tavDbGetProductInstallStatus(session, "A", "1.0", k64, &status);
        EXPECT_EQ(result, status == kNBStatusUnknown ? kTAVDBNotFound : kTAVDBSuccess);
        return status == kNBStatusInstalled;
    }

    Session session;
    const std::string folder = at("Applications/Alpha");
    const std::string launcher = folder + "/run";
};

TEST_F(InstallLocation, AMovedFolderIsFound) {
    SKIP_UNLESS_ROOT();
    fs::rename(folder, at("Moved"));
    // An empty folder now sits at the recorded path, so a lookup by path alone would give the old
    // place instead of the moved folder.
    fs::create_directory(folder);

    EXPECT_EQ(installDir(), Answer(kTAVDBSuccess, at("Moved")));
    EXPECT_TRUE(isInstalled());
}

TEST_F(InstallLocation, ADeletedFolderIsNotMistakenForANewerOne) {
    EXPECT_EQ(launchPath(), Answer(kTAVDBSuccess, launcher));
    EXPECT_TRUE(isInstalled());

    fs::remove_all(folder);
    // A file system may give a new folder the inode number of a deleted one, so this folder with
    // its like-named file must not pass for Alpha.
    writeFile(at("Applications/Unrelated/run"), "");

    EXPECT_EQ(installDir(), Answer(kTAVDBNotFound, folder));
    EXPECT_FALSE(isInstalled());
    EXPECT_EQ(launchPath(), Answer(kTAVDBNotFound, ""));
    // Once an AppLaunch value is stored, it is the answer when the recorded target is gone; before
    // that the text was empty.
    tavDbAddProductMetaInfo(session, "A", "1.0", k64, kProductMetaAppLaunch, "/stored", false);
    EXPECT_EQ(launchPath(), Answer(kTAVDBSuccess, "/stored"));
}

TEST_F(InstallLocation, AFolderOrLaunchTargetInATrashIsNotInstalled) {
    const std::string trashed = at("Users/ann/.Trash/Alpha");
    writeFile(trashed + "/run", "");

    // Only the folder is re-recorded. The launch target still names the live file, so it is found
    // while the folder is not.
    record("1.0", trashed);
    EXPECT_EQ(installDir(), Answer(kTAVDBNotFound, kUntouched));
    EXPECT_EQ(launchPath(), Answer(kTAVDBSuccess, launcher));

    // The reverse case: the folder is live, and the trashed launch target alone makes the product
    // count as not installed.
    record("1.0", folder, (trashed + "/run").c_str());
    EXPECT_EQ(launchPath(), Answer(kTAVDBNotFound, kUntouched));
    EXPECT_FALSE(isInstalled());
}

TEST_F(InstallLocation, AFolderThatDoesNotExistYetIsFoundByItsPath) {
    record("1.0", at("Later"));
    // A missing folder's path is handed out along with not found, whereas a trashed folder gives
    // no text.
    EXPECT_EQ(installDir(), Answer(kTAVDBNotFound, at("Later")));
    fs::create_directory(at("Later"));
    EXPECT_EQ(installDir(), Answer(kTAVDBSuccess, at("Later")));
}

TEST_F(InstallLocation, AWriteThatIsRefusedOrFailsSaysSo) {
    const std::string before = sql(".dump");
    EXPECT_EQ(tavDbSetProductInstallDir(session, "A", "1.0", k64, nullptr, nullptr), kTAVDBInvalidArgument);
    EXPECT_EQ(sql(".dump"), before);

    // Each round lets the insert of one key abort, so the error must come through whichever of the
    // three writes is refused.
    for (const std::string key : {"installDirAliasData", "InstallDir", "launchPathAliasData"}) {
        sql("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse BEFORE INSERT ON "
            "product_installation_meta_info "
            "WHEN new.Key = '" +
            key + "' BEGIN SELECT raise(ABORT, 'refused'); END");
        EXPECT_EQ(tavDbSetProductInstallDir(session, "A", "1.0", k64, folder.c_str(), launcher.c_str()),
                  kTAVDBConstraint)
            << key;
    }
}

TEST_F(InstallLocation, InstalledVersionsHaveTheirFolderAndTheLanguage) {
    // 2.0 has no folder on disk and drops out of the lists, while 3.0 shares the folder of 1.0 and
    // both count.
    record("2.0", at("Gone"));
    record("3.0", folder);
    tavDbAddProductMetaInfo(session, "A", "3.0", k64, kProductMetaInstallLang, "fr_FR,de_DE", false);

    EXPECT_EQ(versions(nullptr), Answer(kTAVDBSuccess, "1.0,3.0"));
    EXPECT_EQ(versions(""), Answer(kTAVDBSuccess, "1.0,3.0"));
    // "de" matches de_DE, the second entry of 3.0; 1.0 has no language recorded and is left out.
    EXPECT_EQ(versions("de"), Answer(kTAVDBSuccess, "3.0"));
    EXPECT_EQ(versions("ja"), Answer(kTAVDBNotFound, kUntouched));
}

TEST_F(InstallLocation, AFailedQueryDoesNotReadAsNotInstalled) {
    // The product rows are still readable here, so the failure has to come from looking up their
    // details.
    sql("DROP TABLE product_installation_meta_info");
    EXPECT_EQ(versions(nullptr), Answer(kTAVDBFailure, kUntouched));
    EXPECT_EQ(versions("de"), Answer(kTAVDBFailure, kUntouched));
    sql("DROP TABLE product_installation_info");
    EXPECT_EQ(versions(nullptr), Answer(kTAVDBFailure, kUntouched));
}

}  // namespace
}  // namespace test
