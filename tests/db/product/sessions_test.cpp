/*
 * Checks how sessions are opened, found and closed, and what becomes of their writes when they
 * race, are killed or run out of disk space. Writes go through a session id handed out by the C
 * functions, and the outcome is read back by separate SQL on the file, so that only committed rows
 * count. The racing tests remove the file before each round, which makes its creation part of the
 * race. Other tests bring in a raw SQLite connection, child processes or a small volume.
 */
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <thread>

#include "database_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/small_volume.h"

namespace test {
namespace {

using testing::HasSubstr;

class Sessions : public DatabaseTest {
protected:
    // Static, so that the lambdas below can call it without capturing the fixture.
    static TAVDBWrapperStatus add(const char* session, const char* sapCode) {
        return tavDbAddProduct(session, sapCode, "1.0", k64, kNBStatusInstalled);
    }
    std::string products() const { return sql("SELECT SAPCode FROM product_installation_info ORDER BY 1"); }
};

TEST_F(Sessions, AreKnownByTheAddressOfTheirId) {
    char* id = nullptr;
    ASSERT_EQ(tavDbCreateSession(&id, kDBOpenReadWrite), kTAVDBSuccess);
    // The same 36 characters at another address. A session is found by its pointer and not by its
    // text, so callers have to keep the very pointer they were given.
    const std::string copy = id;
    EXPECT_EQ(copy.size(), 36u);

    EXPECT_EQ(add(copy.c_str(), "A"), kTAVDBUnknownSession);
    EXPECT_EQ(add(nullptr, "A"), kTAVDBUnknownSession);
    EXPECT_EQ(tavDbCloseSession(copy.c_str()), kTAVDBUnknownSession);
    // A null id counts as an unknown session when adding, but as an invalid argument when closing.
    EXPECT_EQ(tavDbCloseSession(nullptr), kTAVDBInvalidArgument);
    EXPECT_EQ(tavDbCloseSession(id), kTAVDBSuccess);
    EXPECT_EQ(tavDbCloseSession(id), kTAVDBUnknownSession);
}

TEST_F(Sessions, AQuestionMakesNothingAndAWriterTheFolderAndTheFile) {
    // With the whole tree gone, a writer has to make the folders as well as the file, while a
    // read-only open must leave no trace.
    std::filesystem::remove_all(at("Library"));
    EXPECT_EQ(tryToOpen(kDBOpenReadOnly), kTAVDBNoAccess);
    EXPECT_FALSE(exists(at("Library")));
    EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBSuccess);
    EXPECT_TRUE(exists(file()));

    std::filesystem::remove_all(at("Library"));
    // A plain file now has the folder's name, so the folder cannot be made.
    writeFile(at("Library"), "in the way");
    EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBNoAccess);
}

TEST_F(Sessions, ClosingRollsBackWhatWasNotCommitted) {
    Session first;
    ASSERT_EQ(tavDbBeginTransaction(first, "t"), kTAVDBSuccess);
    ASSERT_EQ(add(first, "A"), kTAVDBSuccess);
    first.close();
    EXPECT_EQ(products(), "");

    // The first half rolled back on a database without products. Now B is committed, and it must
    // survive when C is rolled back.
    ASSERT_EQ(add(Session(), "B"), kTAVDBSuccess);
    Session second;
    ASSERT_EQ(tavDbBeginTransaction(second, "t"), kTAVDBSuccess);
    ASSERT_EQ(add(second, "C"), kTAVDBSuccess);
    second.close();
    EXPECT_EQ(products(), "B\n");
}

TEST_F(Sessions, TheCreatorOfTheFileLeavesItToWhoeverElseUsesIt) {
    {
        // The creator ends without writing in three situations: another session is still open,
        // another has committed and closed, or a raw connection has a transaction under way. The
        // file must stay in each.
        Session creator;
        const Session other;
        creator.close();
        EXPECT_EQ(add(other, "opened"), kTAVDBSuccess);
    }
    EXPECT_EQ(products(), "opened\n");

    std::filesystem::remove(file());
    {
        const Session creator;
        EXPECT_EQ(add(Session(), "committed"), kTAVDBSuccess);
    }
    EXPECT_EQ(products(), "committed\n");

    std::filesystem::remove(file());
    Session creator;
    // The row is not yet committed when the creator closes. If the file were removed then, the
    // later commit would go to a file that no longer has this path.
    const auto outsider = rival("BEGIN; INSERT INTO product_installation_info (SAPCode) VALUES ('pending')");
    creator.close();
    EXPECT_EQ(sqlite3_exec(outsider.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(products(), "pending\n");
}

TEST_F(Sessions, AFirstWriteSurvivesQueriesOnOtherThreads) {
    for (int round = 0; round < 10; ++round) {
        std::filesystem::remove(file());
        std::atomic<bool> written = false;
        // Four parties: the three query threads and the writing thread below.
        std::barrier start(4);
        const auto query = [&] {
            start.arrive_and_wait();
            // Sessions are opened and closed at least once and then until the write is over, so
            // some of them are likely to fall between its steps.
            do {
                EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBSuccess);
                std::this_thread::yield();
            } while (!written);
        };
        {
            const std::jthread queries[] = {std::jthread(query), std::jthread(query), std::jthread(query)};
            // Declared after the threads and so destroyed before them: the flag is set first, and
            // the joins can then finish. In the opposite order they would wait forever.
            const platform::ScopeGuard stopQueries([&] { written = true; });
            start.arrive_and_wait();
            const Session session;
            EXPECT_EQ(tavDbBeginTransaction(session, "t"), kTAVDBSuccess);
            EXPECT_EQ(add(session, "A"), kTAVDBSuccess);
            EXPECT_EQ(tavDbEndTransaction(session, "t"), kTAVDBSuccess);
        }
        ASSERT_EQ(products(), "A\n");
    }
}

TEST_F(Sessions, AFirstWriteSurvivesSessionsOfOtherProcesses) {
    // The outcome is passed back as a number, the first status that is not success, or 0 if all
    // went well.
    const auto writer = [] {
        const Session session;
        TAVDBWrapperStatus status = tavDbBeginTransaction(session, "t");
        if (status == kTAVDBSuccess) status = add(session, "A");
        if (status == kTAVDBSuccess) status = tavDbEndTransaction(session, "t");
        return static_cast<int>(status);
    };
    const auto opener = [] {
        for (int i = 0; i < 5; ++i) {
            if (const TAVDBWrapperStatus status = tryToOpen(kDBOpenReadWrite))
                return static_cast<int>(status);
        }
        return 0;
    };
    // Ends after 30 rounds or 20 seconds, whichever comes first. The clock is read between rounds,
    // so a round once begun is completed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 30 && std::chrono::steady_clock::now() < end; ++round) {
        std::filesystem::remove(file());
        ASSERT_THAT(runTogether({writer, opener, opener, opener}), testing::Each(0)) << "round " << round;
        ASSERT_EQ(products(), "A\n");
    }
}

TEST_F(Sessions, AKilledWriterLeavesOnlyWhatItCommitted) {
    ASSERT_EQ(add(Session(), "committed"), kTAVDBSuccess);
    // Used twice: the file must be larger than this when the writer dies, and exactly this size
    // again after recovery.
    const size_t committedSize = std::filesystem::file_size(file());

    ChildProcess writer([&] {
        const Session session;
        tavDbBeginTransaction(session, "t");
        add(session, "lost");
        // More than SQLite's cache holds, so that uncommitted pages reach the file.
        tavDbAddProductMetaInfoC(session, "lost", "1.0", k64, "Big", std::string(4 << 20, 'x').c_str(),
                                 false);
        // SIGKILL cannot be caught, so neither the session's destructor nor a rollback runs, and
        // the journal stays beside the file.
        return raise(SIGKILL);
    });
    ASSERT_EQ(writer.wait(), 128 + SIGKILL);
    ASSERT_GT(std::filesystem::file_size(file()), committedSize);

    // On the next access SQLite finds the leftover journal, restores the old pages from it and
    // cuts the file back to its earlier length.
    EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBSuccess);
    EXPECT_EQ(std::filesystem::file_size(file()), committedSize);
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(products(), "committed\n");
}

TEST_F(Sessions, ACommitToAFullDiskFailsAndKeepsTheEarlierRecords) {
    // 256 << 10 is 262144, half the 524288 bytes of the value stored below, so the transaction
    // cannot fit.
    const SmallVolume volume(at("Library/Application Support/Kelvo/mirt"), 256 << 10);
    if (!volume) GTEST_SKIP() << "cannot mount";
    ASSERT_EQ(add(Session(), "A"), kTAVDBSuccess);

    const Session session;
    ASSERT_EQ(tavDbBeginTransaction(session, "t"), kTAVDBSuccess);
    ASSERT_EQ(add(session, "B"), kTAVDBSuccess);
    // The space may run out here or only at the commit, so this result is left unchecked and the
    // one of the commit decides.
    tavDbAddProductMetaInfoC(session, "B", "1.0", k64, "Big", std::string(512 << 10, 'x').c_str(), false);
    EXPECT_EQ(tavDbEndTransaction(session, "t"), kTAVDBIOError);
    EXPECT_EQ(products(), "A\n");
}

TEST_F(Sessions, FailuresReachTheSessionsLogger) {
    ASSERT_EQ(add(Session(), "A"), kTAVDBSuccess);
    LogCapture log;
    const Session session(kDBOpenReadOnly);
    ASSERT_EQ(tavDbSetIXELLogger(session, static_cast<ixel::AbstractLogger*>(&log)), kTAVDBSuccess);

    EXPECT_EQ(add(session, "B"), kTAVDBNoAccess);
    // No transaction was begun, so ending one fails. The name contains "%s" and must reach the log
    // as it stands, not be read as a format.
    EXPECT_EQ(tavDbEndTransaction(session, "100%s"), kTAVDBFailure);
    EXPECT_THAT(log.text(), HasSubstr("50 : error : attempt to write a readonly database\n"));
    EXPECT_THAT(log.text(), HasSubstr("60 : ERROR Faild to endTransaction END TRANSACTION \"100%s\"\n"
                                      "50 : error in committing transaction Install\n"));
}

}  // namespace
}  // namespace test
