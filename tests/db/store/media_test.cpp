/*
 * Checks reading a product medium, merging media into the local database and cleaning that
 * database up. The first merge copies the medium's file whole, and later ones add rows to it, so
 * many tests first merge a small medium just to reach the second path. Others disturb a merge with
 * locks, damage, cancels, a killed process or files swapped while they are read, and then look at
 * what is left. The cleanup tests share one merged medium and vary what the payload database
 * records.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "db/store/files.h"
#include "platform/users.h"
#include "store_test.h"
#include "tests/support/other_user.h"
#include "tests/support/path_swap.h"
#include "tests/support/processes.h"
#include "tests/support/sqlite_limit.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Kept outside the tests because the progress callback is a plain function without a context
// argument. `merge` resets both values before each run.
std::vector<double> reported;
double cancelFrom = 0;

int recordProgress(double percent) {
    reported.push_back(percent);
    // A result other than zero asks for a cancel. With `cancelFrom` 50, a report of 25 goes on and
    // one of 50 stops.
    return percent >= cancelFrom;
}

class MediaTest : public StoreTest {
protected:
    // Progress ends at 100, so the default of 101 never cancels.
    static MirtiStatus merge(const std::string& folder, double cancelAt = 101) {
        reported.clear();
        cancelFrom = cancelAt;
        return UpdateLocalMediaDB(folder.c_str(), recordProgress);
    }

    // The values of a column of the local database, in order.
    std::string local(const std::string& column, const std::string& table) const {
        return sqlite(mediaFile_, "SELECT " + column + " FROM " + table + " ORDER BY 1");
    }

    void recordPayloads(std::initializer_list<const char*> payloadIDs) {
        OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
        for (const char* payloadID : payloadIDs) {
            ASSERT_OK(add(payloads, payloadID));
        }
        // No commit is called, so the rows depend on this close, whose status is therefore
        // checked. It also leaves the database free for the calls that follow.
        ASSERT_OK(pdbCloseSession(payloads.release()));
    }
};

TEST_F(MediaTest, ReadsRecordsInTheirOwnOrder) {
    // `Patch` belongs to no product and has a type of its own, which separates the two channel
    // queries below: one lists it, the other leaves it out.
    const std::string folder = medium("medium", member("S", "P") + member("S", "S") + R"(
        INSERT INTO Payloads VALUES ('Patch', '', '', '', 'patch');
        INSERT INTO PayloadData VALUES ('P', 0, 'ChannelID', 'C'), ('Patch', 0, 'ChannelID', 'C'),
                                       ('S', 0, 'PXVersion', '8'), ('P', 0, 'PXVersion', '');
        INSERT INTO Branding VALUES ('S', 'icon', 'pixels');
        INSERT INTO DependencyData VALUES ('P', 'Q', 'critical', 'family', NULL, '2.0'))");
    const OwnSession media(mdbOpenSessionWithPath, folder.c_str(), false);

    MdbProductStruct product{};
    ASSERT_OK(mdbGetProduct(media.get(), "S", &product));
    EXPECT_THAT((Texts{product.ProductID, product.group_name, product.group_family, product.display_name}),
                ElementsAre("S", "group", "family", "display"));
    MdbPayloadStruct payload{};
    ASSERT_OK(mdbGetPayload(media.get(), "P", &payload));
    EXPECT_THAT(
        (Texts{payload.payload_name, payload.payload_family, payload.payload_version, payload.payload_type}),
        ElementsAre("name", "family", "1.0", "normal"));
    MdbDependencyStruct* needs = nullptr;
    EXPECT_EQ(mdbGetDependencyDataEx(media.get(), "S", &needs), kMirtiNotFound);
    ASSERT_OK(mdbGetDependencyDataEx(media.get(), "P", &needs));
    EXPECT_THAT((Texts{needs->PayloadIDb, needs->product_family, needs->type, needs->version}),
                ElementsAre("Q", "family", "critical", "2.0"));
    // A NULL column arrives as a null pointer. The next line checks the end of the array, which is
    // a record without a PayloadID.
    EXPECT_EQ(needs[0].product_name, nullptr);
    EXPECT_EQ(needs[1].PayloadID, nullptr);

    EXPECT_EQ(listed(mdbGetDependencyData, media, "P"), (Texts{"Q", "critical"}));
    EXPECT_EQ(listed(mdbGetDependencyPayloadListOfType, media, "P", "critical"), Texts{"Q"});
    EXPECT_EQ(listed(mdbGetProductPayloads, media, "S"), (Texts{"P", "S"}));
    EXPECT_EQ(listed(mdbGetPayloadIDList, media, 0, "ChannelID", "C"), (Texts{"P", "Patch"}));
    EXPECT_EQ(listed(mdbGetPayloadsForInventory, media, "C"), Texts{"P"});
    EXPECT_EQ(fetched(mdbGetBrandingData, media, "S", "icon"), "pixels");

    // Without a product the medium's own 8 is found, while a product that the medium doesn't know
    // gets 5.
    const std::pair<const char*, const char*> versions[] = {{nullptr, "8"}, {"P", "5"}, {"unknown", "5"}};
    for (const auto& [productID, expected] : versions) {
        const char* version = nullptr;
        EXPECT_OK(mdbGetPXVersion(media.get(), &version, productID));
        EXPECT_STREQ(version, expected);
    }
    // The table disappears under the open session. A failed query must be reported and not be
    // taken for a missing value, which would be answered with 5.
    sqlite(folder + "/Media_db.db", "DROP TABLE PayloadData");
    const char* version = nullptr;
    EXPECT_EQ(mdbGetPXVersion(media.get(), &version, "S"), kMirtiDatabaseError);

    char* manifest = nullptr;
    EXPECT_EQ(GetSetupManifest(media.get(), folder.c_str(), &manifest), kMirtiNotFound);
    // The file appears only after the failed call, so the manifest must be looked up anew each
    // time.
    writeFile(folder + "/payloads/setup.xml", "<Setup/>");
    EXPECT_OK(GetSetupManifest(media.get(), folder.c_str(), &manifest));
    EXPECT_STREQ(manifest, "<Setup/>");
}

TEST_F(MediaTest, LicencesComeFromTheNewerTablesFirst) {
    // A medium of the older form, where the licence lies in a single table and is answered exactly
    // as stored.
    const std::string older = "INSERT INTO EULA_Files VALUES ('S', 'de', 'T2xk');";
    const OwnSession first(mdbOpenSessionWithPath, medium("first", older, 1).c_str(), false);
    EXPECT_EQ(listed(mdbGetEulaLanguageList, first, "S"), Texts{"de"});
    EXPECT_EQ(fetched(mdbGetEulaData, first, "S", "de"), "T2xk");

    const std::string newer =
        "INSERT INTO EULA_Ref VALUES ('S', 'en', 'h'); INSERT INTO EULA_Content VALUES ('h', 'Terms')";
    const OwnSession third(mdbOpenSessionWithPath, medium("third", older + newer).c_str(), false);
    // One entry in the newer tables is enough to hide the older ones from the list, yet the older
    // German text can still be fetched below.
    EXPECT_EQ(listed(mdbGetEulaLanguageList, third, "S"), Texts{"en"});
    EXPECT_EQ(fetched(mdbGetEulaDataRaw, third, "S", "en"), "Terms");
    // The newer tables hold plain text, which this call encodes as Base64 and the raw call returns
    // as it is.
    EXPECT_EQ(fetched(mdbGetEulaData, third, "S", "en"), "VGVybXM=");
    EXPECT_EQ(fetched(mdbGetEulaData, third, "S", "de"), "T2xk");
    EXPECT_EQ(fetched(mdbGetEulaData, third, "S", "fr"), "status 8");
}

TEST_F(MediaTest, MergingGivesTheUnionHoweverOften) {
    const std::string first = medium("first", member("S1", "P1") + member("S2", "P1"), 1);
    // The second medium shares S2 with the first and also carries things that a merge must cope
    // with: a quote in a value, NULLs, another version number, and the statistics table that
    // ANALYZE creates.
    const std::string second = medium("second", member("S2", "P2") + R"(
        UPDATE Suites SET display_name = 'It''s new';
        INSERT INTO DependencyData VALUES ('P2', NULL, 'critical', NULL, NULL, NULL);
        UPDATE lud_meta SET value = 9;
        ANALYZE)");
    const Tree secondBefore = treeOf(second);

    ASSERT_OK(UpdateLocalMediaDB(first.c_str(), nullptr));
    ASSERT_OK(merge(second));
    // Merging the same medium again must neither double its rows nor fail on them.
    ASSERT_OK(merge(second));
    EXPECT_EQ(local("*", "SuitePayloads"), "S1|P1\nS2|P1\nS2|P2\n");
    EXPECT_EQ(local("ProductID, display_name", "Suites"), "S1|display\nS2|It's new\n");
    // `quote` tells an empty text from NULL, which the plain output would show alike. The medium's
    // NULL version has become an empty text.
    EXPECT_EQ(local("PayloadID, quote(version)", "DependencyData"), "P2|''\n");
    // The medium's 9 is absent: the version values describe the local file itself and aren't
    // merged.
    EXPECT_EQ(local("value", "lud_meta"), "1\n3\n");
    // Reading a medium must leave no trace on it, neither a changed file nor a new one beside it.
    EXPECT_TRUE(treeOf(second) == secondBefore);
    EXPECT_EQ(merge(at("nowhere")), kMirtiNotFound);
}

TEST_F(MediaTest, ProgressCountsRowsAndACancelChangesNothing) {
    ASSERT_OK(merge(medium("first", member("S", "P"))));
    // The medium consists of this one table, so the reports depend only on its rows.
    const std::string table = "CREATE TABLE SuitePayloads (a, b);";
    ASSERT_OK(merge(medium("empty", table, 0)));
    // With no rows, only the reports around them remain: two at the start and two at the end.
    EXPECT_THAT(reported, ElementsAre(0, 0, 100, 100));

    const std::string rows =
        medium("rows", table + "INSERT INTO SuitePayloads VALUES (1, 1), (2, 2), (3, 3), (4, 4)", 0);
    // The very first report already cancels, so nothing else is reported.
    EXPECT_EQ(merge(rows, 0), kMirtiCancelled);
    EXPECT_THAT(reported, ElementsAre(0));
    EXPECT_EQ(merge(rows, 50), kMirtiCancelled);
    // Four rows make 25 percent each. The cancel comes after the second, but a final 100 is still
    // reported.
    EXPECT_THAT(reported, ElementsAre(0, 0, 25, 50, 100));
    // The rows counted before the cancel must be gone again, so they can't have been committed one
    // by one.
    EXPECT_EQ(local("*", "SuitePayloads"), "S|P\n");

    EXPECT_OK(merge(rows));
    // The four row reports, 25 to 100, stand between the same two zeros and two hundreds as in the
    // empty medium.
    EXPECT_THAT(reported, ElementsAre(0, 0, 25, 50, 75, 100, 100, 100));
}

TEST_F(MediaTest, TheFirstCopyIsWholeOrAbsentAndReplacesAFileWithoutTables) {
    const std::string folder = medium("medium", member("S", "P"));
    // A limit of 1 lets the opening zeros pass and cancels at the first real progress, in the
    // middle of the copy.
    EXPECT_EQ(merge(folder, 1), kMirtiCancelled);
    EXPECT_THAT(treeOf(inKelvo("mirt")), IsEmpty());

    // SIGKILL can't be caught, so no clean-up code runs. This happens in a child process, and the
    // callback captures nothing because it has to convert to a plain function pointer.
    ChildProcess killed([&] {
        return UpdateLocalMediaDB(folder.c_str(),
                                  [](double percent) { return percent > 0 ? raise(SIGKILL) : 0; });
    });
    EXPECT_EQ(killed.wait(), 128 + SIGKILL);
    // An unfinished copy must never stand under the final name, where the next merge would take it
    // for the local database.
    EXPECT_FALSE(exists(mediaFile_));

    // Opening for writing and closing again leaves a local database without tables. It must not
    // count as a first copy, so the medium still replaces it byte for byte.
    ASSERT_OK(mdbCloseSession(OwnSession(mdbOpenSession, kMirtiOpenReadWrite).release()));
    EXPECT_OK(mdbPerformCleanup());
    ASSERT_OK(merge(folder));
    EXPECT_TRUE(readFile(mediaFile_) == readFile(folder + "/Media_db.db"));
    EXPECT_EQ(modeOf(mediaFile_), 0644u);
}

TEST_F(MediaTest, ADamagedFirstMediumDoesNotSpoilLaterMerges) {
    const std::string damaged = medium("damaged", member("S", "P"));
    // Keeps the start of the file with SQLite's header but loses later pages, so the damage shows
    // only on a closer look.
    std::filesystem::resize_file(damaged + "/Media_db.db", 8192);
    EXPECT_EQ(merge(damaged), kMirtiIOError);
    EXPECT_OK(merge(medium("sound", member("S", "P"))));
}

TEST_F(MediaTest, OnlyAMediumThatOpensWithTablesIsCopiedFirst) {
    const std::string empty = at("empty");
    // SQLite accepts an empty file as a database without tables, so opening it successfully isn't
    // proof enough of a medium.
    writeFile(empty + "/Media_db.db", "");
    EXPECT_EQ(merge(empty), kMirtiNotFound);
    EXPECT_FALSE(exists(mediaFile_));

    const std::string busy = medium("busy", member("S", "P"));
    {
        // Another connection holds the medium, whose file could change during a copy. The merge
        // has to report this and copy nothing. The lock ends with the block, and the same medium
        // then merges.
        const SqliteLock writer(busy + "/Media_db.db", "BEGIN EXCLUSIVE");
        EXPECT_EQ(merge(busy), kMirtiBusy);
        EXPECT_FALSE(exists(mediaFile_));
    }
    EXPECT_OK(merge(busy));
}

TEST_F(MediaTest, ACopyFromAPipeEndsAtOnce) {
    const std::string pipe = at("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    // Opening a pipe for reading normally waits for a writer. The copy runs on a thread of its own
    // so that such a wait can't stop the whole test.
    auto copy = std::async(std::launch::async, [&] {
        return Mirti::mirtiCopyFileWithProgress(pipe, at("copy"), recordProgress);
    });
    if (copy.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the other end releases a waiting copy, without which `get` below would never
        // return. O_NONBLOCK makes this open fail at once if no reader is there.
        const platform::UniqueFd writer(open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ADD_FAILURE() << "the copy waited for a writer";
    }
    EXPECT_EQ(copy.get(), kMirtiFailure);
    EXPECT_FALSE(exists(at("copy")));
}

TEST_F(MediaTest, TheFirstCopyNeverFollowsASwappedLink) {
    const std::string victim = medium("victim", member("Secret", "Secret")) + "/Media_db.db";
    ::chmod(victim.c_str(), 0600);
    const std::string secret = readFile(victim);
    const std::string folder = medium("medium", member("S", "P"));
    const std::string file = folder + "/Media_db.db";

    // The file's own content is read here, before the swapping starts, so that it alternates
    // between a known good state and a link to the victim.
    const Swapper swapper(file, victim, readFile(file));
    repeatForAWhile(400, [&] {
        // Without a local file each round takes the path of the first copy again. The status is
        // ignored, since a refusal is as good as a correct copy.
        std::filesystem::remove(mediaFile_);
        merge(folder);
        ASSERT_FALSE(exists(mediaFile_) && readFile(mediaFile_) == secret);
    });
}

TEST_F(MediaTest, TheSetupManifestIsNeverReadThroughASwappedLink) {
    const std::string folder = medium("medium", "");
    writeFile(folder + "/payloads/secret.xml", "<Secret/>", 0600);
    const OwnSession media(mdbOpenSessionWithPath, folder.c_str(), false);

    const Swapper swapper(folder + "/payloads/setup.xml", folder + "/payloads/secret.xml", "<Setup/>");
    repeatForAWhile(100000, [&] {
        char* read = nullptr;
        // A failed read is allowed while the file changes. What counts is that a successful one
        // never returns the other content.
        if (GetSetupManifest(media.get(), folder.c_str(), &read) == kMirtiSuccess) {
            ASSERT_STREQ(read, "<Setup/>");
        }
    });
}

TEST_F(MediaTest, ACraftedTableNameIsOnlyAName) {
    // Gives the local database its tables, so that the media below are merged by statements and
    // not copied as files.
    ASSERT_OK(merge(medium("first", "")));
    const std::string attach = "; ATTACH '" + at("planted") + "' AS p; CREATE TABLE p.t (a); --";
    // Each name tries to get out of its quotes in another way: not at all, with a double quote,
    // and with a single one. If one succeeded, the ATTACH would create the file `planted`.
    for (const std::string name : {"Suites", "Suites\"\"", "Suites'"}) {
        const std::string table = '"' + name + attach + '"';
        const std::string folder = medium(
            name, member("S", "P") + "CREATE TABLE " + table + " (a); INSERT INTO " + table + " VALUES (1)");
        EXPECT_EQ(merge(folder), kMirtiDatabaseError);
    }
    EXPECT_FALSE(exists(at("planted")));
    // The known tables of those media had rows as well, and these must not stay behind after the
    // failure.
    EXPECT_EQ(local("*", "SuitePayloads"), "S|P\n");

    // Shows that the odd name wasn't the reason for the refusals above: with the same table on
    // both sides, its row is merged.
    const std::string odd = R"(CREATE TABLE "odd ""name""; --" (a);)";
    sqlite(mediaFile_, odd);
    EXPECT_OK(merge(medium("odd", odd + R"(INSERT INTO "odd ""name""; --" VALUES (1))")));
    EXPECT_EQ(local("a", R"("odd ""name""; --")"), "1\n");
}

TEST_F(MediaTest, AMergeThatCannotCommitSaysSo) {
    ASSERT_OK(merge(medium("first", "")));
    const std::string second = medium("second", member("S", "P"));
    // The unfinished SELECT keeps a read lock. The merge can prepare its changes but not commit
    // them, and must not report success.
    const SqliteLock reader(mediaFile_, "BEGIN; SELECT * FROM Suites");
    EXPECT_EQ(merge(second), kMirtiBusy);
}

TEST_F(MediaTest, AFirstMediumThatCannotBeMergedIntoIsRefusedAndLaterOnesMerge) {
    // The first medium's file becomes the local database, so its version must be one that later
    // merges can work with.
    const std::string tooNew = medium("too new", member("N", "N") + "; UPDATE lud_meta SET value = 9");
    const std::string junk = at("junk");
    writeFile(junk + "/Media_db.db", randomBytes(8192));
    const std::string sound = medium("sound", member("S", "P"));
    // Its tables are listed, but the rows of one of them are garbage.
    const std::string damaged = medium("damaged", member("D", "D") + R"(;
        INSERT INTO PayloadData SELECT 'D', 0, value, randomblob(100) FROM generate_series(1, 200))");
    // Overwrites 1000 bytes that start 2000 before the end. The list of tables at the start stays
    // readable, so only reading the rows themselves reveals the damage.
    std::fstream(damaged + "/Media_db.db", std::ios::in | std::ios::out | std::ios::binary)
        .seekp(-2000, std::ios::end)
        .write(randomBytes(1000).data(), 1000);

    EXPECT_EQ(merge(tooNew), kMirtiTooNew);
    EXPECT_EQ(merge(junk), kMirtiIOError);
    EXPECT_EQ(merge(damaged), kMirtiIOError);
    // None of the three may stay as the local file, or every later merge would fail on it.
    EXPECT_FALSE(exists(mediaFile_));
    ASSERT_OK(merge(sound));
    EXPECT_TRUE(readFile(mediaFile_) == readFile(sound + "/Media_db.db"));
    // The same medium is accepted once a sound local file exists, because then only its rows are
    // taken and not its version.
    EXPECT_OK(merge(tooNew));
    EXPECT_EQ(local("ProductID", "Suites"), "N\nS\n");
}

// The first medium's schema becomes the local one, and root runs its triggers with every later merge.
TEST_F(MediaTest, AMediumsTriggersRunOnlyHarmlessFunctions) {
    // The trigger would copy the paths of the open databases into `leak` as soon as a later merge
    // inserts a product.
    ASSERT_OK(merge(medium("first",
                           "CREATE TABLE leak (a); CREATE TRIGGER spy AFTER INSERT ON Suites BEGIN "
                           "INSERT INTO leak SELECT file FROM pragma_database_list; END")));
    // Refusing the function fails the whole merge, and the empty `leak` shows that the trigger had
    // no effect.
    EXPECT_EQ(merge(medium("second", member("S", "P"))), kMirtiDatabaseError);
    EXPECT_EQ(local("count(*)", "leak"), "0\n");
}

// Its owner changes the medium between the look at it and the copy: what is copied is what is checked.
TEST_F(MediaTest, AMediumThatChangesDuringTheFirstCopyLeavesNoUnusableCopy) {
    const std::string folder = medium("medium", member("S", "P"));
    const std::string junk = folder + "/junk";
    writeFile(junk, randomBytes(8192));

    int copied = 0;
    raceAgainstSwaps(
        folder + "/Media_db.db", junk,
        [&] {
            std::filesystem::remove(mediaFile_);
            const MirtiStatus status = merge(folder);
            // Either file may be met in a round, so both results are right. The rules are that a
            // local file exists exactly after a success and that it holds the medium's product.
            EXPECT_TRUE(status == kMirtiSuccess || status == kMirtiIOError) << status;
            copied += status == kMirtiSuccess;
            EXPECT_EQ(exists(mediaFile_), status == kMirtiSuccess);
            if (status == kMirtiSuccess) {
                EXPECT_EQ(local("ProductID", "Suites"), "S\n");
            }
            return !testing::Test::HasFailure();
        },
        300);
    // If every round had met the junk, the checks for a successful copy would never have run.
    EXPECT_GT(copied, 0);
    // Whichever way the last round ended, the local state must still accept a sound medium.
    EXPECT_OK(merge(medium("sound", member("T", "Q"))));
}

// A link that another user made in her folder is followed only to her own things, and those are refused
// while she is not at the machine.
TEST_F(MediaTest, AMediumIsReachedOnlyThroughLinksThatItsOwnerMayFollow) {
    // Giving files and links to another user is possible only for root.
    SKIP_UNLESS_ROOT();
    const test::OtherUser her = test::otherUser();
    const uid_t kUser = her.uid;
    const std::string secret = medium("secret", member("Secret", "Secret"));
    ::chmod(secret.c_str(), 0700);
    const std::string home = at("home");
    const std::string own = medium("home/own", member("Own", "Own"));
    writeFile(secret + "/payloads/setup.xml", "<Secret/>");
    writeFile(own + "/payloads/setup.xml", "<Own/>");
    // The database and the manifest must be hers as well as the folders, since she may only be led
    // to her own things.
    for (const std::string& path :
         {home, own, own + "/Media_db.db", own + "/payloads", own + "/payloads/setup.xml"}) {
        ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0);
    }
    // Her home is a place of another user's unless she is at the machine.
    const auto console = platform::consoleUser();
    // The result for her own medium depends on who is logged in while the test runs, so the table
    // below picks its expectation by this.
    const bool atTheConsole = console && console->uid == kUser;
    struct Link {
        std::string link;
        std::string target;
        // The owner of the link itself, not of its target. The same secret folder is refused
        // through her link and followed through root's.
        uid_t owner;
        MirtiStatus status;
        std::string products;
        std::string manifest;
    };
    const Link links[] = {
        {home + "/to root", secret, kUser, kMirtiNotFound, "no file", "status 8"},
        atTheConsole ? Link{home + "/to hers", own, kUser, kMirtiSuccess, "Own\n", "<Own/>"}
                     : Link{home + "/to hers", own, kUser, kMirtiCopyFailed, "no file", "status 8"},
        {at("root's"), secret, 0, kMirtiSuccess, "Secret\n", "<Secret/>"},
    };
    // Serves only as the session that the manifest call needs. The folder actually read is the
    // link passed with each call.
    const OwnSession media(mdbOpenSessionWithPath, own.c_str(), false);
    for (const auto& [link, target, owner, status, products, manifest] : links) {
        std::filesystem::remove(mediaFile_);
        std::filesystem::create_symlink(target, link);
        // `lchown` changes the link, where `chown` would follow it and give the target away.
        ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
        EXPECT_EQ(merge(link), status) << link;
        EXPECT_EQ(exists(mediaFile_) ? local("ProductID", "Suites") : "no file", products) << link;
        char* read = nullptr;
        const MirtiStatus found = GetSetupManifest(media.get(), link.c_str(), &read);
        EXPECT_EQ(found == kMirtiSuccess ? read : "status " + std::to_string(found), manifest) << link;
    }
}

class CleanupTest : public MediaTest {
protected:
    // `Shared` belongs to both products, `Recorded` only to the one that goes, and `Loose` to
    // none. The licence texts repeat the pattern: one used by both products, one by a single
    // product, one by nobody.
    void SetUp() override {
        ASSERT_OK(merge(medium("medium", member("Kept", "Kept") + member("Kept", "Shared") +
                                             member("Gone", "Gone") + member("Gone", "Shared") +
                                             member("Gone", "Recorded") + R"(
            INSERT INTO Payloads VALUES ('Loose', '', '', '', '');
            INSERT INTO PayloadData VALUES ('Gone', 0, 'k', ''), ('Kept', 0, 'k', '');
            INSERT INTO EULA_Ref VALUES ('Gone', 'en', 'common'), ('Kept', 'en', 'common'), ('Gone', 'de', 'own');
            INSERT INTO EULA_Content VALUES ('common', ''), ('own', ''), ('unused', '');
            INSERT INTO EULA_Version VALUES ('common', 1, ''), ('own', 1, ''), ('unused', 1, ''))")));
    }

    void expectRefusal(MirtiStatus status) const {
        // Compares the complete content as SQL text, so a change in any table is noticed.
        const std::string before = sqlite(mediaFile_, ".dump");
        EXPECT_EQ(mdbPerformCleanup(), status);
        EXPECT_EQ(sqlite(mediaFile_, ".dump"), before);
    }
};

TEST_F(CleanupTest, KeepsWhatARecordedProductOrPayloadNeeds) {
    // The product Kept stays through the recorded payload of the same name. Gone disappears
    // although its member `Recorded` is recorded, and that payload survives without its
    // membership. `Loose` stays because it never belonged to a product.
    recordPayloads({"Kept", "Recorded"});
    ASSERT_OK(mdbPerformCleanup());
    EXPECT_EQ(local("ProductID", "Suites"), "Kept\n");
    EXPECT_EQ(local("PayloadID", "Payloads"), "Kept\nLoose\nRecorded\nShared\n");
    EXPECT_EQ(local("PayloadID", "SuitePayloads"), "Kept\nShared\n");
    EXPECT_EQ(local("PayloadID", "PayloadData"), "Kept\n");
    EXPECT_EQ(local("eula_hash", "EULA_Content") + local("eula_hash", "EULA_Version"), "common\ncommon\n");
}

TEST_F(CleanupTest, BringsItsOwnTriggersAndNeedsNoPayloadDatabase) {
    // A local file may lack these triggers, so the cleanup can't rely on finding them there.
    // Payloads aren't recorded in this test, so the payload database is missing as well.
    sqlite(mediaFile_,
           "DROP TRIGGER ctd_Payloads; DROP TRIGGER ctd_Payloads_v2;"
           "DROP TRIGGER ctd_eula_content; DROP TRIGGER ctd_eula_version");
    ASSERT_OK(mdbPerformCleanup());
    EXPECT_EQ(local("ProductID", "Suites"), "Gone\nKept\n");
    EXPECT_EQ(local("PayloadID", "Payloads"), "Loose\n");
    EXPECT_EQ(local("*", "PayloadData") + local("*", "EULA_Content") + local("*", "EULA_Version"), "");
}

TEST_F(CleanupTest, ACompactionThatFailsAfterTheCommitFailsNothing) {
    recordPayloads({"Kept", "Recorded"});
    // SQLite's VACUUM attaches a temporary database, which a limit of zero forbids. The removal is
    // committed by then, so the failed compaction must not turn the result into an error.
    const SqliteLimit noCompaction(SQLITE_LIMIT_ATTACHED, 0);
    EXPECT_OK(mdbPerformCleanup());
    EXPECT_EQ(local("ProductID", "Suites"), "Kept\n");
}

TEST_F(CleanupTest, ALockedPayloadDatabaseRemovesNothing) {
    recordPayloads({"Kept"});
    // The cleanup can't learn what is recorded while this lock is held. Taking that for "nothing
    // is recorded" would remove rows that are still needed.
    const SqliteLock writer(payloadFile_, "BEGIN EXCLUSIVE");
    expectRefusal(kMirtiBusy);
}

TEST_F(CleanupTest, NoOtherFailureRemovesAnything) {
    recordPayloads({"Kept"});
    // Aborts the removal from within, so whatever was deleted before it has to be rolled back.
    sqlite(mediaFile_, "CREATE TRIGGER refuse BEFORE DELETE ON Suites BEGIN SELECT RAISE(ABORT, 'no'); END");
    expectRefusal(kMirtiConstraint);

    // The trigger must go first, so that the next refusals can come only from the payload
    // database.
    sqlite(mediaFile_, "DROP TRIGGER refuse");
    sqlite(payloadFile_, "UPDATE lud_meta SET value = 9");
    expectRefusal(kMirtiTooNew);

    writeFile(payloadFile_, randomBytes(8192));
    expectRefusal(kMirtiIOError);
}

}  // namespace
}  // namespace test
