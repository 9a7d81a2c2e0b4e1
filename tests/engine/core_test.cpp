#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "engine/core/name_codes.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine_test.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using namespace NB;
using namespace kelvo::PackageDownloadManager;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

TEST(Statuses, CommandResultsKeepTheirNumbers) {
    const std::pair<unsigned, nbtavStatus> cases[] = {{0, 0},    {1, 137},  {19, 155},  {20, 187}, {21, 156},
                                                      {26, 161}, {27, 164}, {37, 174},  {38, 183}, {41, 186},
                                                      {42, 175}, {43, 136}, {1000, 136}};
    for (const auto& [result, status] : cases) {
        EXPECT_EQ(getCmdEngineErrorCode(CommandResult{result}), status) << result;
    }

    std::vector<unsigned> warnings;
    for (unsigned result = 0; result < 50; ++result) {
        if (isCommandWarning(getCmdEngineErrorCode(CommandResult{result}))) warnings.push_back(result);
    }
    EXPECT_THAT(warnings, testing::ElementsAre(18, 19, 20, 23, 26, 31, 35, 36, 37, 40, 41));
}

TEST(Statuses, AWarningIsAFailureWhenTheDiskIsAtFault) {
    constexpr auto kPermissions = CommandResult::SetPermissionsFailed;
    constexpr auto kCopy = CommandResult::CopyFailed;
    const struct {
        CommandResult result;
        int error;
        nbtavStatus status;
    } cases[] = {
        {kPermissions, EIO, NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
        {kPermissions, ENOSPC, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
        {kPermissions, EDQUOT, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
        {kPermissions, EROFS, NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
        {kPermissions, EACCES, NBTAV_WARNING_SET_PERMISSIONS},
        {kPermissions, EPERM, NBTAV_WARNING_SET_PERMISSIONS},
        {kPermissions, 0, NBTAV_WARNING_SET_PERMISSIONS},
        {kCopy, EIO, getCmdEngineErrorCode(kCopy)},
        {CommandResult::Success, EIO, NBTAV_OK},
    };
    for (const auto& [result, error, status] : cases) {
        EXPECT_EQ(commandFailureStatus(result, error), status) << static_cast<int>(result) << " " << error;
    }
}

TEST(Statuses, OnlyProxyAndNetworkErrorsStayRetryable) {
    const std::pair<int, nbtavStatus> cases[] = {
        {-3, 126},  {-4, 125},  {-8, 124},  {-10, 123},  {-15, 122},  {-20, 121},  {-30, 120},
        {-45, 119}, {-50, 118}, {-60, 117}, {-190, 116}, {-220, 115}, {-230, 114}, {-210, 113}};
    for (const auto& [code, status] : cases) {
        PDMErrorStruct error{PDMErrorTypes{code}, true};
        EXPECT_EQ(getPDMErrorCode(error), status);
        EXPECT_EQ(error.retryable, code == -8 || code == -50) << code;
    }
}

TEST(NameCodes, AreFoundByExactName) {
    EXPECT_EQ(NBTAVUtilGetLangCodeForLanguageString("de_DE"), 14);
    EXPECT_EQ(NBTAVUtilGetLangCodeForLanguageString("lt_LT"), 34);
    EXPECT_EQ(NBTAVUtilGetLangCodeForLanguageString("de-DE"), 1);
    EXPECT_EQ(NBTAVUtilGetStringFromPackageType(NBTAVUtilGetPackageTypeFromString("CORE")), "noncore");
    EXPECT_EQ(NBTAVUtilGetBitnessFromPlatformString("osx10"), "x32");
}

using Utilities = EngineTest;

TEST_F(Utilities, ARequestLosesEverySecretBeforeItIsLogged) {
    std::string request =
        "<DriverInfo><RequestInfo><ProxyPassword>secret</ProxyPassword><proxypassword>secret</proxypassword>"
        "<ProxyPassword>secret</ProxyPassword><PROXYUSERNAME>secret</PROXYUSERNAME><X-Api-Key>secret</"
        "X-Api-Key>"
        "<InstallDir>/kept</InstallDir><PackageServiceURL>http://u:s'e\"c&lt;r&gt;e "
        "t@host/x</PackageServiceURL>"
        "<Mirror url=\"https://u:s'e&quot;c r@host\"/></RequestInfo></DriverInfo>";
    std::string broken = request.substr(0, request.size() - 1);

    StripDriverXMLWithSensitiveData(request);
    StripDriverXMLWithSensitiveData(broken);

    EXPECT_THAT(request,
                AllOf(HasSubstr("<InstallDir>/kept</InstallDir>"), Not(HasSubstr("secret")),
                      HasSubstr("http://***@host/x"), HasSubstr("https://***@host"), Not(HasSubstr("s'e"))));
    EXPECT_EQ(broken, "");

    // A request is logged before it is refused.
    for (
        std::string misshapen :
        {R"(<DriverInfo xmlns="urn:x"><RequestInfo><ProxyPassword>secret</ProxyPassword></RequestInfo></DriverInfo>)",
         "<DriverInfo><requestInfo><ProxyPassword>secret</ProxyPassword></requestInfo></DriverInfo>",
         "<ProxyPassword>secret</ProxyPassword>"}) {
        StripDriverXMLWithSensitiveData(misshapen);
        EXPECT_THAT(misshapen, Not(HasSubstr("secret")));
    }
}

TEST_F(Utilities, AForcedRenameDeletesOnlyWhatIsInTheWay) {
    writeFile(at("target"), "old");
    EXPECT_FALSE(NBTAVforceRenamePathToPath(at("missing"), at("target")));
    EXPECT_TRUE(NBTAVforceRenamePathToPath(at("target"), at("target")));
    EXPECT_EQ(readFile(at("target")), "old");

    writeFile(at("folder/file"), "new");
    EXPECT_TRUE(NBTAVforceRenamePathToPath(at("folder"), at("target")));
    EXPECT_EQ(readFile(at("target/file")), "new");
}

// A killed writer leaves its staging file in the library's own folder; what only looks like one, or is
// another user's, or was made since the run began, may belong to someone who is still at work.
TEST_F(Utilities, OnlyStaleStagingFilesOfTheLibrarysOwnAreSwept) {
    const auto changed = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0);
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_ctim.tv_sec) +
                std::chrono::nanoseconds(status.st_ctim.tv_nsec)));
    };
    writeFile(at("folder/.tempAb3dE9"), "stale");
    writeFile(at("folder/.tempFold3r/inner"), "stale");
    writeFile(at("folder/.temp12345"), "too short");
    writeFile(at("folder/.tempAb_dE9"), "not such a name");
    writeFile(at("folder/kept.tavx"), "kept");
    writeFile(at("folder/.tempHers01"), "hers");
    const OtherUser her = otherUser();
    ASSERT_EQ(lchown(at("folder/.tempHers01").c_str(), her.uid, her.gid), 0);
    // A change that the file system's clock sees as later than the others.
    ASSERT_TRUE(eventually([&] {
        writeFile(at("folder/.tempFresh1"), "fresh");
        return changed(at("folder/.tempFresh1")) > changed(at("folder/.tempHers01"));
    }));

    DeleteStaleTemporaryFilesIn(at("folder"), changed(at("folder/.tempFresh1")));
    EXPECT_EQ(treeOf(at("folder")), (Tree{{".temp12345", "too short"},
                                          {".tempAb_dE9", "not such a name"},
                                          {".tempFresh1", "fresh"},
                                          {".tempHers01", "hers"},
                                          {"kept.tavx", "kept"}}));
}

}  // namespace
}  // namespace test
