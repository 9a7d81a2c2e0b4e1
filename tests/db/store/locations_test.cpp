/*
 * Checks how the store finds where a payload or an application lies now, as opposed to where it
 * was recorded. The fixture records an install folder together with an alias of a key folder that
 * may lie elsewhere, then asks for the state, the folder or the launch path. Launch paths come
 * either from a payload's description on a merged medium or from a search for application bundles
 * by identifier, version and document extension.
 */
#include <array>

#include "platform/alias_record.h"
#include "store_test.h"

namespace test {
namespace {

namespace fs = std::filesystem;

using testing::FieldsAre;

class LocationsTest : public StoreTest {
protected:
    // Records the payload as installed in `recorded`, with a key folder that really lies in `actual`.
    void install(const char* payloadID, const std::string& recorded, const std::string& actual) {
        fs::create_directories(actual + "/Contents/Key");
        std::string alias;
        // The alias is made from the real place, so the folder must exist by now. Whenever
        // `actual` differs from `recorded`, the payload looks as if it had been moved after its
        // installation.
        ASSERT_TRUE(pdbGetAliasDataForFile(actual + "/Contents/Key", alias));
        ASSERT_OK(add(session_, payloadID));
        ASSERT_OK(pdbSetInstallState(pdb_, payloadID, kPdbInstalled));
        ASSERT_OK(pdbSetPayloadData(pdb_, payloadID, 0, "INSTALLDIR", recorded.c_str()));
        // The token is stored as it stands and filled in at lookup, so changing INSTALLDIR also
        // changes where the key folder is expected.
        ASSERT_OK(pdbSetPayloadData(pdb_, payloadID, 0, "KeyFolder", "[INSTALLDIR]/Contents/Key"));
        ASSERT_OK(pdbSetPayloadData(pdb_, payloadID, 0, "KeyFolderAlias", alias.c_str()));
        ASSERT_OK(pdbSessionCommit(pdb_));
    }

    std::tuple<MirtiStatus, PdbLocationState, std::string> locate(const char* payloadID,
                                                                  bool update = false) {
        // Neither start value is an expected answer, so a call that leaves an output untouched
        // shows up in the comparison, even when it fails.
        PdbLocationState state = -1;
        const char* folder = "stale";
        const MirtiStatus status =
            update ? pdbGetSetInstalledPayloadState(pdb_, payloadID, &state, &folder, true)
                   : pdbGetInstalledPayloadState(pdb_, payloadID, &state, &folder);
        return {status, state, Mirti::textOf(folder)};
    }

    // Answers the path of its executable. `more` are further entries of its description.
    std::string bundle(const std::string& name, const std::string& identifier,
                       const std::string& more) const {
        const std::string contents = at("Applications/" + name + "/Contents");
        // `more` is inserted as raw XML, so it has to consist of whole key and value pairs.
        writeFile(contents + "/Info.plist",
                  "<plist><dict>" + entry("CFBundleIdentifier", identifier) + more + "</dict></plist>");
        writeFile(contents + "/MacOS/Tool", "", 0755);
        return contents + "/MacOS/Tool";
    }

    static std::string entry(const std::string& key, const std::string& value) {
        return "<key>" + key + "</key><string>" + value + "</string>";
    }

    static std::string launchPath(const char* payloadID) {
        unsigned size = 0;
        // Without a buffer the call only reports the length, not counting the final null.
        const MirtiStatus status = pdbGetAppLaunchPath(payloadID, nullptr, &size);
        if (status != kMirtiSuccess) return "status " + std::to_string(status);
        // The string gets the old size, and the second call is told one more. For a path of 4
        // characters, `path` has 4 and `size` says 5, so the null falls on the string's own
        // terminator.
        std::string path(size++, '?');
        EXPECT_OK(pdbGetAppLaunchPath(payloadID, path.data(), &size));
        return path;
    }

    void describeLaunch(const std::string& path) const {
        // The path goes into an XML attribute inside an SQL literal, so it must contain neither
        // kind of quote.
        const std::string folder =
            medium("medium", member("S", "P") + "INSERT INTO PayloadData VALUES ('P', 0, 'PayloadInfo', " +
                                 "'<Info><AppLaunch path=\"" + path + "\" other=\"x\"/></Info>')");
        ASSERT_OK(UpdateLocalMediaDB(folder.c_str(), nullptr));
    }

    const OwnSession session_{pdbOpenSession, kMirtiOpenReadWrite};
    // Initialised from `session_`, which therefore has to be declared first.
    MirtiSessionHandle* const pdb_ = session_.get();
    const std::string home_ = at("Applications/Tool");
};

TEST_F(LocationsTest, WithoutAKeyFolderTheRecordIsBelieved) {
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiNotFound, kPdbLocationNone, ""));
    ASSERT_OK(add(session_, "P"));
    // The folder under 5 is used only as long as there is none under 0, as the answers below show.
    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 5, "INSTALLDIR", "/five"));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiSuccess, kPdbLocationNone, ""));

    ASSERT_OK(pdbSetInstallState(pdb_, "P", kPdbInstalled));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiSuccess, kPdbLocationAsRecorded, "/five"));
    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, "INSTALLDIR", "/zero"));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiSuccess, kPdbLocationAsRecorded, "/zero"));

    // Naming a key folder ends the trust in the record: nothing lies at `/zero/Key`, and there is
    // no alias to follow. The old folder is still answered.
    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, "KeyFolder", "[INSTALLDIR]/Key"));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiNotFound, kPdbLocationLost, "/zero"));
}

TEST_F(LocationsTest, ANewPlaceIsRecordedOnRequestUnlessItIsTheTrash) {
    install("P", home_, at("Elsewhere"));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiSuccess, kPdbLocationMoved, at("Elsewhere")));
    // The updating call still answers "moved", as it describes what it found. Only the next lookup
    // sees the new place as the recorded one.
    EXPECT_THAT(locate("P", true), FieldsAre(kMirtiSuccess, kPdbLocationMoved, at("Elsewhere")));
    EXPECT_THAT(locate("P"), FieldsAre(kMirtiSuccess, kPdbLocationAsRecorded, at("Elsewhere")));

    // The alias still leads to `Elsewhere/Contents/Key`, but that path doesn't end in
    // `/Other/Key`, so no install folder can be derived from it.
    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, "KeyFolder", "[INSTALLDIR]/Other/Key"));
    EXPECT_THAT(locate("P", true), FieldsAre(kMirtiNotFound, kPdbLocationLost, at("Elsewhere")));

    // A home folder's trash, a volume's trash with a user number, and the form used on Linux
    // desktops. The payload counts as lost there, and the record must keep its old folder even
    // though an update was requested.
    for (const char* trash : {".Trash/Tool", ".Trashes/501/Tool", ".Trash-1000/files/Tool"}) {
        install("P", home_, at(trash));
        EXPECT_THAT(locate("P", true), FieldsAre(kMirtiNotFound, kPdbLocationLost, home_));
        EXPECT_EQ(fetched(pdbGetPayloadData, session_, "P", 0, "INSTALLDIR"), home_);
    }
}

TEST_F(LocationsTest, OneLostPayloadBlocksTheUpdatesOfItsChannel) {
    const auto canApply = [&] {
        // Starts as true, so the false expected from the first call must have been written by it.
        bool answer = true;
        const MirtiStatus status = pdbCanApplyUpdateForInventory(pdb_, "C", &answer);
        return std::pair{status, answer};
    };
    EXPECT_THAT(canApply(), FieldsAre(kMirtiNotFound, false));

    const std::string folder =
        medium("medium",
               member("S", "A") + member("S", "B") +
                   "INSERT INTO PayloadData VALUES ('A', 0, 'ChannelID', 'C'), ('B', 0, 'ChannelID', 'C')");
    ASSERT_OK(UpdateLocalMediaDB(folder.c_str(), nullptr));
    install("A", at("A"), at("A"));
    // B is on the medium but not recorded yet, which shows in the status and not in the answer.
    EXPECT_THAT(canApply(), FieldsAre(kMirtiNotFound, true));
    install("B", at("B"), at("Moved"));
    // A payload that was moved but can be found doesn't block the channel.
    EXPECT_THAT(canApply(), FieldsAre(kMirtiSuccess, true));
    // Now B is neither at its recorded place nor where its alias led, and that alone blocks the
    // channel although A is in place.
    fs::remove_all(at("Moved"));
    EXPECT_THAT(canApply(), FieldsAre(kMirtiSuccess, false));
}

TEST_F(LocationsTest, TheLaunchPathFillsInEveryTokenAndFitsTheBuffer) {
    // The folder's own name looks like the token. Scanning the inserted text again would replace
    // it once more, so each token may be filled in only once, in any mix of upper and lower case.
    const std::string folder = at("[installdir]");
    install("P", folder, folder);
    describeLaunch("[InstallDir]/a:[INSTALLDIR]/b");
    const std::string expected = folder + "/a:" + folder + "/b";
    EXPECT_EQ(launchPath("P"), expected);

    // Five bytes hold four characters and the null. The call succeeds with the shortened text, and
    // `size` tells the full length so that the caller can notice.
    std::array<char, 5> small{};
    unsigned size = small.size();
    EXPECT_OK(pdbGetAppLaunchPath("P", small.data(), &size));
    EXPECT_EQ(small.data(), expected.substr(0, 4));
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(pdbGetAppLaunchPath("P", small.data(), nullptr), kMirtiInvalidArgument);
}

TEST_F(LocationsTest, TheLaunchPathFollowsAMove) {
    install("P", home_, home_);
    describeLaunch("[INSTALLDIR]/bin/tool");
    // Some systems can't find a renamed folder again from its record. Trying that directly
    // separates this case from a failure of the store.
    const std::string record = platform::makeAliasRecord(home_).value();
    fs::rename(home_, at("Moved"));
    if (!platform::resolveAliasRecord(record)) GTEST_SKIP() << "moves cannot be followed here";
    EXPECT_EQ(launchPath("P"), at("Moved/bin/tool"));
}

TEST_F(LocationsTest, ABundleIsFoundByIdentifierVersionAndExtension) {
    const std::string named = entry("CFBundleExecutable", "Tool");
    // Version 16 exists only in the trash, so the request for it below must find nothing.
    bundle(".Trash/Old.app", "org.tool", named + entry("CFBundleVersion", "16"));
    const std::string first = bundle("First.app", "org.tool", named + entry("CFBundleVersion", "17"));
    // Differs from the first bundle in several ways: an upper-case extension, only a short version
    // string, and no named executable, so that `Tool` has to come from the bundle's name.
    const std::string second =
        bundle("Tool.APP", "org.tool",
               entry("CFBundleShortVersionString", "17.0.1") +
                   "<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>"
                   "<array><string>doc</string></array></dict></array>");
    bundle("Hollow.app", "org.hollow", "");

    // A request is `identifier,version,extension`, and the later parts may be missing. `17.0`
    // matches 17.0.1 but not 17, while `17` matches both and leaves the choice to the extension
    // `doc`. A bundle whose executable can't be determined is answered as the folder itself.
    const std::pair<const char*, std::string> cases[] = {
        {"org.tool", first},
        {"org.tool,17.0,", second},
        {"org.tool,17,doc", second},
        {"org.tool,16", "status 8"},
        {"org.hollow,,doc", "status 8"},
        {"org.hollow", at("Applications/Hollow.app")},
        {"", "status 8"},
    };
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(launchPath(request), expected) << request;
    }
}

TEST_F(LocationsTest, ADescriptionFileOverridesOnlyTheKeysThatItGives) {
    // The bundles differ only in version, so the path found tells which BundleVersion was in
    // effect.
    const std::string first = bundle("1/Tool.app", "org.tool", entry("CFBundleVersion", "1"));
    const std::string second = bundle("2/Tool.app", "org.tool", entry("CFBundleVersion", "2"));
    const OwnSession lud(ludOpenSession, false);
    const auto set = [&](const char* subdomain, const char* key, const char* value) {
        ASSERT_OK(ludSetDomainData(lud.get(), 1, subdomain, key, value));
        // The session stays open during the lookups, so each value is committed at once to be
        // visible to them.
        ASSERT_OK(ludSessionCommit(lud.get()));
    };
    set("{P}", "TresklineCode", "T");
    set("{P}", "BundleVersion", "2");
    set("T", "BundleVersion", "1");
    set("T", "BundleIdentifier", "org.tool");
    // The payload's own version 2 wins over the 1 under T, while the identifier is found only
    // under T, which the payload names in TresklineCode.
    EXPECT_EQ(launchPath("{P}"), second);

    // The file lies in a subfolder and gives only the version. The identifier must still come from
    // the stored data, or nothing would be found.
    writeFile(inKelvo("PCF/deep/{P}.xml"), R"(<Payload><Data key="BundleVersion">1</Data></Payload>)");
    EXPECT_EQ(launchPath("{P}"), first);

    set("T", "MSIProductCode", "complete");
    fs::remove_all(inKelvo("Kelvo LUD/cache"));
    // A plain file in place of the folder keeps anything from being created there. The lookup must
    // still succeed, now with the stored version 2.
    writeFile(inKelvo("Kelvo LUD/cache"), "in the way");
    EXPECT_EQ(launchPath("{P}"), second);
}

}  // namespace
}  // namespace test
