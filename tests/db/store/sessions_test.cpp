#include <endian.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "store_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/processes.h"
#include "tests/support/small_volume.h"
#include "util/log/host_log.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Key;

using SessionsTest = StoreTest;

TEST_F(SessionsTest, WritesLastOnlyOnceCommittedOrClosed) {
    OwnSession lud(ludOpenSession, false);
    const auto stored = [&] { return sqlite(ludFile_, "SELECT key FROM domain_data ORDER BY 1"); };
    ASSERT_OK(ludSetDomainData(lud.get(), 1, "sub", "dropped", "v"));
    ASSERT_OK(ludSessionRollback(lud.get()));
    ASSERT_OK(ludSetDomainData(lud.get(), 1, "sub", "a", "v"));
    ASSERT_OK(ludSetDomainData(lud.get(), 1, "sub", "b", "v"));
    EXPECT_EQ(stored(), "");

    ASSERT_OK(ludSessionCommit(lud.get()));
    ASSERT_OK(ludRemoveDomainData(lud.get(), 1, "sub", "a"));
    EXPECT_EQ(stored(), "a\nb\n");
    ASSERT_OK(ludCloseSession(lud.release()));
    EXPECT_EQ(stored(), "b\n");

    const OwnSession reader(ludOpenSessionNoCreate, true);
    EXPECT_EQ(ludSetDomainData(reader.get(), 1, "sub", "c", "v"), kMirtiNoAccess);
}

TEST_F(SessionsTest, DomainDataTakesAnyText) {
    const OwnSession cache(ludOpenCacheSession, false);
    ASSERT_OK(ludSetDomainData(cache.get(), 1, "it's", "%s", "first"));
    ASSERT_OK(ludSetDomainData(cache.get(), 1, "it's", "%s", "'); DROP TABLE domain_data; --"));
    ASSERT_OK(ludSetDomainData(cache.get(), 2, "other", "key", "value"));
    EXPECT_EQ(fetched(ludGetDomainData, cache, 1, "it's", "%s"), "'); DROP TABLE domain_data; --");
    EXPECT_EQ(listed(ludGetDomainDataKeys, cache, 1, "it's"), Texts{"%s"});
    EXPECT_EQ(listed(ludGetDomainDataSubdomains, cache, 2), Texts{"other"});

    ASSERT_OK(ludSetDomainData(cache.get(), 1, "it's", "%s", nullptr));
    const char* value = "stale";
    EXPECT_EQ(ludGetDomainData(cache.get(), 1, "it's", "%s", &value), kMirtiNotFound);
    EXPECT_EQ(value, nullptr);
    const char** keys = nullptr;
    EXPECT_EQ(ludGetDomainDataKeys(cache.get(), 1, "it's", &keys), kMirtiNotFound);
    EXPECT_TRUE(keys && !keys[0]);

    EXPECT_EQ(ludSetDomainData(cache.get(), 1, nullptr, "key", "value"), kMirtiInvalidArgument);
    EXPECT_EQ(ludSetDomainData(nullptr, 1, "sub", "key", "value"), kMirtiInvalidArgument);
    EXPECT_EQ(ludGetDomainData(cache.get(), 2, "other", "key", nullptr), kMirtiInvalidArgument);
}

TEST_F(SessionsTest, ACloseThatCannotCommitSaysSo) {
    OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
    ASSERT_OK(add(payloads, "P"));
    {
        const SqliteLock reader(payloadFile_, "BEGIN; SELECT * FROM payloads");
        EXPECT_EQ(pdbCloseSession(payloads.release()), kMirtiBusy);
    }
    EXPECT_EQ(sqlite(payloadFile_, "BEGIN EXCLUSIVE; SELECT * FROM payloads"), "");
}

TEST_F(SessionsTest, AMissingFileIsMadeOnlyOnRequest) {
    const Tree before = treeOf(root());
    int time = 0;
    for (const MirtiStatus status : {OwnSession(pdbOpenSessionNoCreate, kMirtiOpenReadWrite).status(),
                                     OwnSession(mdbOpenSessionNoCreate, kMirtiOpenReadWrite).status(),
                                     OwnSession(mirtOpenSessionNoCreate, false).status(),
                                     OwnSession(ludOpenSessionNoCreate, false).status(),
                                     OwnSession(ludOpenCacheSessionNoCreate, false).status(),
                                     pdbGetLastModTime(&time), pdbBackup(), mdbPerformCleanup()}) {
        EXPECT_EQ(status, kMirtiNotFound);
    }
    EXPECT_EQ(OwnSession(mdbOpenSessionWithPath, at("nowhere").c_str(), true).status(), kMirtiFailure);
    EXPECT_EQ(treeOf(root()), before);

    // A question makes nothing either.
    std::filesystem::remove_all(at("Library"));
    for (const MirtiStatus status :
         {OwnSession(pdbOpenSession, kMirtiOpenReadOnly).status(),
          OwnSession(mdbOpenSession, kMirtiOpenReadOnly).status(), OwnSession(mirtOpenSession, true).status(),
          OwnSession(ludOpenSession, true).status(), OwnSession(ludOpenCacheSession, true).status()}) {
        EXPECT_EQ(status, kMirtiNoAccess);
    }
    EXPECT_FALSE(exists(at("Library")));
}

TEST_F(SessionsTest, EachDatabaseHasItsOwnTime) {
    const std::pair<MirtiStatus (*)(int*), std::string> files[] = {{mirtGetLastModTime, mirtFile_},
                                                                   {pdbGetLastModTime, payloadFile_},
                                                                   {ludGetLastModTime, ludFile_},
                                                                   {ludCacheGetLastModTime, cacheFile_}};
    int written = 1'000'000;
    for (const auto& [getTime, file] : files) {
        writeFile(file, "");
        shell("touch -d @" + std::to_string(++written) + " " + shellWord(file));
        int time = 0;
        EXPECT_OK(getTime(&time));
        EXPECT_EQ(time, written);
    }
}

TEST_F(SessionsTest, ALinkInThePlaceOfTheCacheIsLeftAloneAndTheLudStillOpens) {
    writeFile(at("secret"), "", 0600);
    std::filesystem::create_directories(inKelvo("Kelvo LUD/cache"));
    std::filesystem::create_symlink(at("secret"), cacheFile_);
    EXPECT_EQ(OwnSession(ludOpenCacheSession, false).status(), kMirtiFailure);

    const OwnSession lud(ludOpenSession, false);
    EXPECT_EQ(lud.status(), kMirtiInvalidArgument);
    EXPECT_OK(ludSetDomainData(lud.get(), 1, "sub", "key", "value"));

    Mirti::mirtiSetDbAccess(inKelvo("Kelvo LUD/cache"), "cache.db", Mirti::Access::Everyone);
    EXPECT_EQ(modeOf(at("secret")), 0600u);
    EXPECT_EQ(readFile(at("secret")), "");
}

// Every user may write to the cache and beside it, and root opens it with each LUD session.
class PlantedCacheTest : public StoreTest {
protected:
    void SetUp() override { ASSERT_OK(OwnSession(ludOpenSession, false).status()); }

    const std::string journal_ = cacheFile_ + "-journal";
};

TEST_F(PlantedCacheTest, AJournalCannotNameAFileToDelete) {
    const auto bigEndian = [](uint32_t number) {
        number = htobe32(number);
        return std::string(reinterpret_cast<const char*>(&number), sizeof number);
    };
    const std::string victim = at("victim");
    writeFile(victim, "precious");
    const std::string superJournalRecord = victim + bigEndian(victim.size()) +
                                           bigEndian(std::accumulate(victim.begin(), victim.end(), 0)) +
                                           "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    writeFile(journal_, "hot" + superJournalRecord);

    EXPECT_OK(OwnSession(ludOpenSession, false).status());
    EXPECT_FALSE(exists(journal_));
    EXPECT_TRUE(exists(victim));
}

TEST_F(PlantedCacheTest, APipeForAJournalIsNotWaitedFor) {
    ASSERT_EQ(mkfifo(journal_.c_str(), 0666), 0);
    EXPECT_OK(OwnSession(ludOpenSession, false).status());
}

// Another user's file is put aside for a fresh one, root's is refused.
TEST_F(PlantedCacheTest, AHardLinkIsNeitherOpenedNorGivenAway) {
    for (const uid_t owner : {4321u, geteuid()}) {
        const std::string victim = at("victim" + std::to_string(owner));
        writeFile(victim, "", 0600);
        std::ignore = chown(victim.c_str(), owner, owner);
        const auto identity = [&] {
            const auto status = std::filesystem::status(victim);
            struct stat ids {};
            stat(victim.c_str(), &ids);
            return std::tuple(status.permissions(), ids.st_uid, ids.st_gid, readFile(victim).size());
        };
        const auto before = identity();
        std::filesystem::remove(cacheFile_);
        std::filesystem::create_hard_link(victim, cacheFile_);

        Mirti::mirtiSetDbAccess(inKelvo("Kelvo LUD/cache"), "cache.db", Mirti::Access::Everyone);
        EXPECT_EQ(identity(), before);
        const bool foreign = owner != geteuid() && geteuid() == 0;
        EXPECT_EQ(OwnSession(ludOpenCacheSession, false).status() == kMirtiSuccess, foreign) << owner;
        EXPECT_EQ(identity(), before);
    }
}

TEST_F(PlantedCacheTest, AFileOfAnotherUserIsSetAsideForAFreshOne) {
    SKIP_UNLESS_ROOT();
    constexpr uid_t kUser = 4321;
    OwnSession(ludOpenCacheSession, false);
    ASSERT_EQ(chown(cacheFile_.c_str(), kUser, kUser), 0);
    const std::string hers = readFile(cacheFile_);
    const LogCapture log;
    NB::setHostLogFunction(LogCapture::function);

    const OwnSession cache(ludOpenCacheSession, false);
    ASSERT_OK(cache.status());
    ASSERT_OK(ludSetDomainData(cache.get(), 1, "sub", "key", "value"));
    EXPECT_EQ(ownerOf(cacheFile_), 0u);
    EXPECT_EQ(readFile(cacheFile_ + ".of-user-4321"), hers);
    EXPECT_THAT(log.text(), HasSubstr("of user 4321 aside"));
    NB::setHostLogFunction(nullptr);
}

// She flips the name between a file of hers and a link to a file of root's while root opens the cache.
TEST_F(PlantedCacheTest, NoSwapOfTheNameLeadsRootToAnotherFile) {
    SKIP_UNLESS_ROOT();
    const std::string victim = at("victim");
    writeFile(victim, "", 0600);
    const Swapper swapper(cacheFile_, victim, readFile(cacheFile_), 4321);
    repeatForAWhile(100000, [&] {
        OwnSession cache(ludOpenCacheSession, false);
        if (cache.status() == kMirtiSuccess) ludSetDomainData(cache.get(), 1, "sub", "key", "value");
        ludCloseSession(cache.release());
        ASSERT_TRUE(readFile(victim).empty());
        ASSERT_EQ(modeOf(victim), 0600u);
        ASSERT_EQ(ownerOf(victim), 0u);
    });
}

TEST_F(PlantedCacheTest, AnEndlessViewIsNotRun) {
    sqlite(cacheFile_,
           "DROP TABLE lud_meta; CREATE VIEW lud_meta (key, value) AS "
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) SELECT i, i FROM n");
    EXPECT_OK(OwnSession(ludOpenSession, false).status());
}

TEST_F(SessionsTest, RootMakesTheFoldersWithFixedRights) {
    SKIP_UNLESS_ROOT();
    std::filesystem::permissions(root(), std::filesystem::perms::all);
    ChildProcess user([] {
        return setuid(getpwnam("nobody")->pw_uid) == 0 ? OwnSession(ludOpenSession, false).status() : -1;
    });
    EXPECT_EQ(user.wait(), kMirtiNoAccess);
    EXPECT_FALSE(exists(at("Library")));
    std::filesystem::permissions(root(),
                                 std::filesystem::perms::others_write | std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);

    const mode_t previous = umask(077);
    EXPECT_OK(OwnSession(ludOpenSession, false).status());
    EXPECT_EQ(umask(previous), 077u);
    EXPECT_EQ(shell("cd " + shellWord(inKelvo("Kelvo LUD")) +
                    " && stat -c '%a %u:%g' .. . lud.db cache cache/cache.db"),
              "775 0:0\n755 0:80\n644 0:80\n1777 0:80\n666 0:80\n");
}

// Where another user may write, a folder just made can be exchanged at once for a link to someone else's.
TEST_F(SessionsTest, AFolderJustMadeIsNeverChangedThroughALinkInItsPlace) {
    SKIP_UNLESS_ROOT();
    const std::string parent = at("open"), made = at("open/made"), bait = at("open/bait"),
                      victim = at("victim");
    std::filesystem::create_directories(parent);
    std::filesystem::create_directories(victim);
    chmod(parent.c_str(), 0777);
    chmod(victim.c_str(), 0700);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0; round < 3'000 && std::chrono::steady_clock::now() < deadline; ++round) {
        std::filesystem::remove_all(made);
        std::filesystem::remove_all(bait);
        std::filesystem::create_directory_symlink(victim, bait);
        std::jthread intruder([&](std::stop_token stop) {
            while (!stop.stop_requested() &&
                   renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, bait.c_str(), RENAME_EXCHANGE) != 0) {
            }
        });
        std::ignore = Mirti::mirtiCreatePath(made);
        intruder.request_stop();
        intruder.join();
        if (modeOf(victim) != 0700u) break;
    }
    EXPECT_EQ(modeOf(victim), 0700u);
}

TEST_F(SessionsTest, BackupsHoldWhatIsCommitted) {
    EXPECT_OK(mirtVerifyIntegrity());
    ASSERT_OK(OwnSession(mirtOpenSession, false).status());
    const OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
    ASSERT_OK(add(payloads, "committed"));
    ASSERT_OK(pdbSessionCommit(payloads.get()));
    EXPECT_THAT(treeOf(inKelvo("backup")), ElementsAre(Key("mirt.db")));

    ASSERT_OK(add(payloads, "pending"));
    ASSERT_OK(pdbBackup());
    EXPECT_EQ(sqlite(inKelvo("backup/pdb.db"), "SELECT PayloadID FROM payloads"), "committed\n");
    EXPECT_EQ(modeOf(inKelvo("backup/pdb.db")), 0644u);

    // Closing a plain descriptor of the file would have dropped the session's lock.
    EXPECT_ANY_THROW(shell("sqlite3 " + shellWord(payloadFile_) + " 'BEGIN IMMEDIATE' 2>&1"));

    EXPECT_OK(mirtVerifyIntegrity());
    std::filesystem::remove(mirtFile_);
    EXPECT_EQ(mirtVerifyIntegrity(), kMirtiMissing);
}

TEST_F(SessionsTest, ADamagedFileDoesNotReplaceItsBackup) {
    ASSERT_OK(OwnSession(mirtOpenSession, false).status());
    ASSERT_OK(mirtBackup());
    const Tree backups = treeOf(inKelvo("backup"));

    writeFile(mirtFile_, randomBytes(8192));
    EXPECT_EQ(mirtBackup(), kMirtiIOError);
    EXPECT_TRUE(treeOf(inKelvo("backup")) == backups);
}

TEST_F(SessionsTest, AFullDiskIsReportedAndCostsNothingThatWasStored) {
    const SmallVolume volume(inKelvo(""), 512 << 10);
    if (!volume) GTEST_SKIP() << "cannot mount";
    OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
    ASSERT_OK(pdbBackup());
    const Tree backups = treeOf(inKelvo("backup"));

    const std::string large(300 << 10, 'x');
    ASSERT_OK(add(payloads, "P"));
    ASSERT_OK(pdbSetPayloadData(payloads.get(), "P", 0, "fits", large.c_str()));
    ASSERT_OK(pdbSessionCommit(payloads.get()));
    EXPECT_EQ(pdbBackup(), kMirtiIOError);
    EXPECT_TRUE(treeOf(inKelvo("backup")) == backups);

    ASSERT_OK(pdbSetPayloadData(payloads.get(), "P", 0, "too much", large.c_str()));
    EXPECT_EQ(pdbCloseSession(payloads.release()), kMirtiIOError);
    EXPECT_EQ(sqlite(payloadFile_, "SELECT key FROM payload_data"), "fits\n");
}

TEST_F(SessionsTest, WritesThatALaterFailureTookWithItAreNeverCalledStored) {
    OwnSession lud(ludOpenSession, false);
    const auto set = [&](const char* key) { return ludSetDomainData(lud.get(), 1, "sub", key, "v"); };

    // A full disk or an I/O error ends the whole transaction in the same way.
    sqlite(ludFile_,
           "CREATE TRIGGER fail BEFORE INSERT ON domain_data WHEN NEW.key = 'fatal' "
           "BEGIN SELECT RAISE(ROLLBACK, 'no'); END");
    EXPECT_EQ(set("fatal"), kMirtiConstraint);
    ASSERT_OK(set("stored"));
    ASSERT_OK(ludSessionCommit(lud.get()));

    ASSERT_OK(set("given up"));
    EXPECT_EQ(set("fatal"), kMirtiConstraint);
    ASSERT_OK(ludSessionRollback(lud.get()));
    EXPECT_OK(ludSessionCommit(lud.get()));

    ASSERT_OK(set("lost"));
    EXPECT_EQ(set("fatal"), kMirtiConstraint);
    ASSERT_OK(set("rest of the batch"));
    EXPECT_EQ(ludCloseSession(lud.release()), kMirtiConstraint);
    EXPECT_EQ(sqlite(ludFile_, "SELECT key FROM domain_data"), "stored\n");
}

}  // namespace
}  // namespace test
