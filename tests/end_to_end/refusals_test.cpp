#include <grp.h>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr Session::Workflow kWorkflows[] = {nbtavInstallProduct, nbtavInstallUpdate, nbtavUnInstallProduct,
                                            nbtavRepairProduct, nbtavDownloadProduct};

void noCallbackExpected(nbtavProgressInfo*) {
    ADD_FAILURE() << "a refused workflow has called back";
}

class RefusalsTest : public EndToEndTest {
protected:
    // Of every function that takes a session and a request.
    static void expectFromAll(nbtavStatus expected, const char* id, const char* request) {
        for (const Session::Workflow workflow : kWorkflows) {
            EXPECT_EQ(workflow(id, request, noCallbackExpected), expected);
        }
        int installed = 0;
        EXPECT_EQ(nbtavGetProductInstallStatus(id, request, &installed), expected);
        EXPECT_EQ(nbtavLaunchProduct(id, request, nullptr), expected);
        EXPECT_EQ(nbtavControlProgress(id, NBTAV_CONTROL_RETRY, request), expected);
    }

    void expectRefused(nbtavStatus expected, const Request& request) {
        EXPECT_EQ(install(request), expected);
        EXPECT_FALSE(exists(folderOf(product_)));
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_FALSE(isInstalled(product_));
    }

    const SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
};

TEST_F(RefusalsTest, NullArgumentsAndUnknownSessions) {
    const std::string request = byVersion(product_).xml();
    const char* id = session().id();
    expectFromAll(NBTAV_ERROR_INVALID_ARGUMENT, nullptr, request.c_str());
    expectFromAll(NBTAV_ERROR_INVALID_ARGUMENT, id, nullptr);
    expectFromAll(NBTAV_ERROR_UNKNOWN_SESSION, "%s%n", request.c_str());
    EXPECT_THAT(log_.text(), HasSubstr("60 NBTAVSessionManager: session '%s%n' not found"));

    for (const Session::Workflow workflow : kWorkflows) {
        EXPECT_EQ(workflow(id, request.c_str(), nullptr), NBTAV_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(nbtavGetProductInstallStatus(id, request.c_str(), nullptr), NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(nbtavCreateSession(nullptr, LogCapture::function, 0), NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(nbtavTerminateSession(nullptr), NBTAV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(nbtavSetLogger(nullptr), NBTAV_ERROR_UNEXPECTED);

    // Without a workflow there is nothing to control, and nobody to call back.
    EXPECT_EQ(session().cancel(), NBTAV_OK);
    EXPECT_EQ(session().retry(), NBTAV_OK);
    EXPECT_EQ(nbtavControlProgress(id, 7, ""), NBTAV_OK);

    const std::string closed = id;
    endSession();
    EXPECT_EQ(nbtavTerminateSession(closed.c_str()), NBTAV_ERROR_UNKNOWN_SESSION);
    EXPECT_THAT(treeOf(root()), Not(testing::Contains(testing::Key("Library"))));
}

// Only where it went wrong is told.
TEST_F(RefusalsTest, AMalformedRequestStaysOutOfTheLog) {
    expectFromAll(NBTAV_ERROR_INVALID_ARGUMENT, session().id(),
                  "<DriverInfo>\n<RequestInfo><ProxyPassword>hunter2&</ProxyPassword></RequestInfo>");
    EXPECT_THAT(log_.text(), HasSubstr("Unable to parse driver XML at line 2, column 37"));
    EXPECT_THAT(log_.text(), Not(HasSubstr("hunter2")));
}

TEST_F(RefusalsTest, ASecondProcessIsLockedOutUntilTheFirstDies) {
    ChildProcess first([&] {
        writeFile(at("locked"), session().id());
        return pause();
    });
    ASSERT_TRUE(eventually([&] { return exists(at("locked")); }));

    char sentinel = 0;
    char* id = &sentinel;
    EXPECT_EQ(nbtavCreateSession(&id, LogCapture::function, 0), NBTAV_ERROR_ENGINE_LOCKED);
    EXPECT_EQ(id, nullptr);

    first.kill();
    EXPECT_NO_THROW(session());
    EXPECT_EQ(nbtavCreateSession(&id, LogCapture::function, 0), NBTAV_ERROR_ENGINE_LOCKED);
}

// Anyone can compute the lock's key: a set that she made of it before root's first session, held, is not
// taken for root's.
TEST_F(RefusalsTest, AnEngineLockThatSheMadeFirstIsMadeAnewWithAWarning) {
    SKIP_UNLESS_ROOT();
    const OtherUser her = otherUser();
    settleIn(her, root());
    std::filesystem::create_directories(at("tmp"));
    ASSERT_EQ(chmod(at("tmp").c_str(), 01777), 0);
    shellAs(her,
            "perl -MIPC::SysV=ftok,IPC_CREAT -e " +
                shellWord("my $id = semget(ftok('" + at("tmp") +
                          "', 0x71), 1, IPC_CREAT | 0666) // die; semop($id, pack('s!3', 0, 0, 0)) or die;"));

    EXPECT_NO_THROW(session());
    EXPECT_THAT(log_.text(), HasSubstr("Removed the engine lock of folder '" + at("tmp") + "', made by " +
                                       her.name + " (uid " + std::to_string(her.uid) + ")"));
}

TEST_F(RefusalsTest, AUserWhoCannotMakeTheEngineLockIsNotToldItIsHeld) {
    SKIP_UNLESS_ROOT();
    const std::string closed = at("closed");
    std::filesystem::create_directory(closed);
    ChildProcess user([&] {
        constexpr uid_t kNobody = 65534;
        const ScopedVariable machineRoot("NBTAV_ROOT", closed);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return EXIT_FAILURE;
        char* id = nullptr;
        const nbtavStatus status = nbtavCreateSession(&id, LogCapture::function, 0);
        const bool named =
            log_.text().find("engine lock in folder '" + closed + "/tmp'") != std::string::npos;
        return named ? static_cast<int>(status) : EXIT_FAILURE;
    });
    EXPECT_EQ(user.wait(), NBTAV_ERROR_UNEXPECTED);
    EXPECT_NO_THROW(session());
}

TEST_F(RefusalsTest, DescriptionsThatDoNotFit) {
    const struct {
        std::string member;
        std::string value;
        nbtavStatus expected;
    } cases[] = {
        {"SAPCode", R"("smpl")", NBTAV_ERROR_INVALID_DESCRIPTION},
        {"Platform", R"("win32")", NBTAV_ERROR_INVALID_DESCRIPTION},
        {"packages", "7", NBTAV_ERROR_INVALID_DESCRIPTION},
        {"Name", "{", NBTAV_ERROR_INVALID_DESCRIPTION},
        {"Name", std::string(5000, '['), NBTAV_ERROR_INVALID_DESCRIPTION},
        {"MinimumSupportedClientVersion", R"("3.7.0.271")", NBTAV_ERROR_CLIENT_TOO_OLD},
        {"SupportedLanguages", R"({"Language": [{"locale": "fr_FR"}]})", NBTAV_ERROR_LANGUAGE_NOT_OFFERED},
        {"InstallDir", R"({"value": "[NoSuchFolder]/Sample"})", NBTAV_ERROR_PATH_NOT_ABSOLUTE},
        {"InstallDir", R"({"value": )" + jsonText(root()) + "}", NBTAV_ERROR_INSTALL_DIR_IS_ROOT},
        {"InstallDir",
         R"({"value": "[KelvoProgramFiles]/Sample", "maxPath": ")" + std::string(256, 'x') + "\"}",
         NBTAV_ERROR_PATH_TOO_LONG},
    };
    for (const auto& [member, value, expected] : cases) {
        SCOPED_TRACE(member + ": " + value.substr(0, 60));
        SampleProduct product = product_;
        product.members[member] = value;
        expectRefused(expected, onMedia(product));
    }
}

TEST_F(RefusalsTest, PackagesThatDoNotFit) {
    const std::pair<JsonMembers, nbtavStatus> cases[] = {
        {{{"Condition", R"("[Unknown]==1")"}}, NBTAV_ERROR_INVALID_DESCRIPTION},
        {{{"PackageName", R"("../Core")"}}, NBTAV_ERROR_INVALID_DESCRIPTION},
        {{{"PackageName", R"("NoArchive")"}}, NBTAV_ERROR_INVALID_ARGUMENT},
        {{{"ExtractSize", "1000000000000000000"}}, NBTAV_ERROR_NO_SPACE},
        // With its tenth on top, this sum would wrap round to 1.
        {{{"DownloadSize", "8384883669867978007"}, {"ExtractSize", "8384883669867978008"}},
         NBTAV_ERROR_NO_SPACE},
    };
    for (const auto& [members, expected] : cases) {
        SCOPED_TRACE(members.begin()->second);
        SampleProduct product = product_;
        product.packages[0].members = members;
        expectRefused(expected, onMedia(product));
    }
}

TEST_F(RefusalsTest, PlacesThatDoNotFit) {
    Request request = onMedia(product_);
    {
        const ScopedVariable strict("NBTAV_REFUSE_CASE_SENSITIVE", "1");
        expectRefused(NBTAV_ERROR_CASE_SENSITIVE_VOLUME, request);
    }

    const std::string file = newFolder() + "/Sample";
    writeFile(file, "in the way");
    expectRefused(NBTAV_ERROR_UNEXPECTED, request.with("installDir", file));

    SampleProduct huge{.code = "HUGE",
                       .packages = {{.name = "Core", .members = {{"ExtractSize", "1000000000000000000"}}}}};
    expectRefused(NBTAV_ERROR_NO_SPACE, request.needing(onMedia(huge)));

    request.product.esdDirectory = newFolder();
    expectRefused(NBTAV_ERROR_INVALID_DESCRIPTION, request);
}

TEST_F(RefusalsTest, AWorkFolderThatIsNotAFolderIsNamedAndKept) {
    writeFile(at(".kelvoTemp"), "someone's");

    EXPECT_EQ(install(onMedia(product_)), NBTAV_ERROR_WORK_FOLDER);
    EXPECT_THAT(log_.text(),
                HasSubstr("Refusing the work folder '" + at(".kelvoTemp") + "', which is not a folder"));
    EXPECT_THAT(log_.text(), Not(HasSubstr("Retrying")));
    EXPECT_EQ(readFile(at(".kelvoTemp")), "someone's");
    EXPECT_THAT(filesOf(product_), IsEmpty());
    EXPECT_FALSE(isInstalled(product_));
}

TEST_F(RefusalsTest, ProductsThatAreNotThere) {
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_ERROR_UNEXPECTED);
    EXPECT_EQ(uninstall(byBaseVersion(product_)), NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED);
    EXPECT_EQ(repair(byVersion(product_)), NBTAV_ERROR_NOTHING_TO_DO);

    expectRefused(NBTAV_ERROR_DOWNLOAD, byBaseVersion(product_));
    expectRefused(NBTAV_ERROR_DOWNLOAD_NOT_FOUND,
                  byVersion(product_).with("PackageServiceURL", nginx().url("none")));

    SampleProduct other = product_;
    other.members["ZarnexVersion"] = jsonText("2.0");
    expectRefused(NBTAV_ERROR_INVALID_DESCRIPTION, online(other));
}

}  // namespace
}  // namespace test
