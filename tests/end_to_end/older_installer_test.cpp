#include "nbtav/media_db.h"
#include "nbtav/payload_db.h"
#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"
#include "tests/support/sqlite_shell.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

// Relative to the machine root, which is where the tool works.
constexpr char kSetupTool[] = "Applications/Utilities/Kelvo Kemhub/Pravix/Setup.app/Contents/MacOS/Setup";

class OlderInstallerTest : public EndToEndTest {
protected:
    static SamplePackage shared(const std::string& name, const std::string& code) {
        return {
            .name = name, .files = {{name, "bytes"}}, .members = {{"KOVACoexistenceCode", jsonText(code)}}};
    }

    std::string inKelvo(const std::string& path) const {
        return at("Library/Application Support/Kelvo/" + path);
    }
    std::string payloads(const std::string& statement) const {
        return sqlite(inKelvo("mirt/pdb.db"), statement);
    }
    std::string media(const std::string& statement) const {
        return sqlite(inKelvo("mirt/Media_db.db"), statement);
    }

    // The older installer's description of a payload, as a package would put it in place.
    void describe(const std::string& code) const {
        std::string script = "BEGIN;";
        for (const char* const* statement = gMdbSchemas[0]; *statement; ++statement) {
            script += *statement;
        }
        const std::string folder = inKelvo("Installers/KOVACoExist/" + code);
        std::filesystem::create_directories(folder);
        sqlite(folder + "/Media_db.db", script + "INSERT INTO Suites VALUES ('" + code + "', '', '', '');" +
                                            "INSERT INTO Payloads VALUES ('" + code + "', '', '', '', '');" +
                                            "INSERT INTO SuitePayloads VALUES ('" + code + "', '" + code +
                                            "'); COMMIT");
    }

    // Records a payload the way the older installer does. It may need another one.
    static void record(const char* code, PdbInstallState state, const char* needed = nullptr,
                       PdbDependencyType type = kPdbCritical) {
        MirtiSessionHandle* session = nullptr;
        ASSERT_EQ(pdbOpenSession(&session, kMirtiOpenReadWrite), kMirtiSuccess);
        pdbAddPayload(session, code, "Older", "Older", "1.0", "", nullptr, nullptr);
        pdbSetInstallState(session, code, state);
        if (needed) pdbAddPayloadDependency(session, code, type, needed);
        ASSERT_EQ(pdbCloseSession(session), kMirtiSuccess);
    }

    // It keeps its arguments and its deployment file in the root, then runs `ending`.
    void provideSetupTool(const std::string& ending) const {
        writeFile(at(kSetupTool),
                  "#!/bin/sh\ncd " + shellWord(root()) +
                      "\nprintf '%s\\n' \"$@\" >arguments\ncp \"${1#*=}\" deployment\n" + ending,
                  0755);
    }

    SampleProduct product_{.version = "1.2", .packages = {shared("Fonts", "{F}"), shared("Color", "{C}")}};
};

TEST_F(OlderInstallerTest, APackageIsRecordedThereUntilItsUninstall) {
    describe("{F}");
    describe("{C}");
    provideSetupTool("");
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(payloads("SELECT PayloadID, productFamily, productName, version, installState FROM payloads"),
              "SMPL1.0|Nimbrel|Sample|1.0|2\n");
    EXPECT_EQ(payloads("SELECT * FROM dependencies ORDER BY 2"), "SMPL1.0|{C}|3\nSMPL1.0|{F}|3\n");
    EXPECT_EQ(media("SELECT PayloadID FROM Payloads ORDER BY 1"), "{C}\n{F}\n");

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(folderOf(product_)));
    EXPECT_EQ(payloads("SELECT * FROM payloads; SELECT * FROM dependencies"), "");
    EXPECT_EQ(media("SELECT * FROM Payloads; SELECT * FROM Suites"), "");
    EXPECT_FALSE(exists(at("arguments")));
}

TEST_F(OlderInstallerTest, FilesStayWhileSomethingInstalledNeedsThem) {
    product_.packages.push_back(shared("Help", "{H}"));
    product_.packages.push_back({"Own", {{"Own", "bytes"}}});
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    record("Editor", kPdbInstalled, "{F}", kPdbCritical);
    record("Viewer", kPdbInstalled, "{H}", kPdbRecommended);
    record("Removed", kPdbNotInstalled, "{C}");

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"Fonts", "bytes"}, {"Help", "bytes"}}));
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_EQ(sql("SELECT * FROM package_installation_info"), "");
    EXPECT_EQ(payloads("SELECT PayloadID FROM payloads ORDER BY 1"), "Editor\nRemoved\nViewer\n");
}

TEST_F(OlderInstallerTest, FilesAndLinksStayWhenTheReferencesCannotBeRead) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    payloads("ALTER TABLE dependencies RENAME COLUMN type TO unreadable");

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"Color", "bytes"}, {"Fonts", "bytes"}}));
    EXPECT_EQ(payloads("SELECT PayloadID FROM payloads; SELECT count(*) FROM dependencies"), "SMPL1.0\n2\n");
}

TEST_F(OlderInstallerTest, AnUpdateKeepsTheLinks) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    product_.version = "1.3";
    product_.packages[0].version = "2.0";
    ASSERT_EQ(update(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(payloads("SELECT installState FROM payloads; SELECT PayloadIDb FROM dependencies ORDER BY 1"),
              "2\n{C}\n{F}\n");
}

TEST_F(OlderInstallerTest, ItsToolRemovesAPayloadThatItInstalledToo) {
    product_.packages = {shared("Fonts", "$(F) & <'G'>")};
    provideSetupTool("");
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    record("$(F) & <'G'>", kPdbInstalled);

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(readFile(at("arguments")), MatchesRegex("--deploymentFile=/.*/deploy.xml\n--mode=silent\n"
                                                        "--analyticsFilePath=/.*/analytics.txt\n"));
    EXPECT_THAT(readFile(at("deployment")), HasSubstr(R"(<Deployment>
  <Properties>
    <Property name="mediaSignature">$(F) &amp; &lt;'G'&gt;</Property>
  </Properties>
  <Payloads>
    <Payload kelvoCode="$(F) &amp; &lt;'G'&gt;">
      <Action>remove</Action>
    </Payload>
  </Payloads>
</Deployment>)"));
    EXPECT_THAT(log_.text(), HasSubstr("Successfully uninstalled KOVA payload using PX."));
    EXPECT_THAT(treeOf(at("tmp")), IsEmpty());
}

TEST_F(OlderInstallerTest, AToolThatFailsOrIsMissingIsOnlyLogged) {
    provideSetupTool("echo 'no room' >\"${3#*=}\"; rm " + shellWord(kSetupTool) + "; exit 7");
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    record("{F}", kPdbInstalled);
    record("{C}", kPdbInstalled);

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(log_.text(), HasSubstr("40 NBTAVHelperUtils: PX Setup Failed. Return Code: 7\n"
                                       "20 NBTAVHelperUtils: Analytics Data: no room\\n\n"));
    EXPECT_THAT(log_.text(), HasSubstr("40 NBTAVHelperUtils: Failed to launch process at path: "));
    EXPECT_THAT(log_.text(), testing::Not(HasSubstr("Successfully uninstalled KOVA payload")));
    EXPECT_THAT(treeOf(at("tmp")), IsEmpty());
}

}  // namespace
}  // namespace test
