#include <atomic>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "util/sync/native_lock.h"
#include "util/sync/system_level_mutex.h"

namespace IXELUtils {
namespace {

using Locks = test::ScratchRootTest;

constexpr int kId = 0x71;

TEST_F(Locks, AnotherProcessKeepsTheMutexUntilItIsKilled) {
    test::ChildProcess holder([&] {
        SystemLevelMutex mutex(0x66CC2600 | kId);
        if (mutex.acquireLock()) test::writeFile(at("held"), "");
        return pause();
    });
    ASSERT_TRUE(test::eventually([&] { return test::exists(at("held")); }));

    SystemLevelMutex mutex(kId);
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.acquireLock());
    EXPECT_TRUE(mutex.releaseLock());
    EXPECT_TRUE(mutex.isLocked());

    holder.kill();
    EXPECT_TRUE(mutex.waitUntilReleased());
    EXPECT_TRUE(mutex.acquireLock());
    EXPECT_TRUE(mutex.acquireLock());
    EXPECT_TRUE(mutex.releaseLock());
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(Locks, AMutexThatCannotBeMadeIsNotCalledHeld) {
    SystemLevelMutex mutex(kId);
    test::ChildProcess holder([&] {
        if (mutex.acquireLock()) test::writeFile(at("held"), "");
        return pause();
    });
    ASSERT_TRUE(test::eventually([&] { return test::exists(at("held")); }));
    EXPECT_EQ(mutex.tryAcquire(), SystemLevelMutex::Attempt::HeldByAnother);

    test::writeFile(at("file"), "");
    const test::ScopedVariable nowhere("NBTAV_ROOT", at("file"));
    EXPECT_EQ(SystemLevelMutex::folder(), at("file/tmp"));
    EXPECT_EQ(mutex.tryAcquire(), SystemLevelMutex::Attempt::Unavailable);
    EXPECT_FALSE(mutex.acquireLock());
}

// Anyone can compute the key of the engine lock. What she makes of it before root, or does to the one that
// root made, holds no later session of root's back.
TEST_F(Locks, TheMutexIsRootsWhateverSheDoesWithItsKey) {
    SKIP_UNLESS_ROOT();
    const test::OtherUser her = test::otherUser();
    test::settleIn(her, root());
    const std::string folder = SystemLevelMutex::folder();
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const auto asHer = [&](const std::string& script) {
        const std::string key = "ftok('" + folder + "', " + std::to_string(kId) + ")";
        test::shellAs(her, "perl -MIPC::SysV=ftok,IPC_CREAT,IPC_NOWAIT -e " +
                               test::shellWord("my $id = semget(" + key + ", 0, 0) // semget(" + key +
                                               ", 1, IPC_CREAT | 0666) // die; " + script));
    };
    // Made before root's first session, and held: a wait for zero marks it as set up.
    asHer("semop($id, pack('s!3', 0, 0, 0)) or die;");

    SystemLevelMutex first(kId);
    EXPECT_EQ(first.tryAcquire(), SystemLevelMutex::Attempt::Taken);
    ASSERT_TRUE(first.removedSet());
    EXPECT_EQ(first.removedSet()->maker, her.uid);
    EXPECT_TRUE(first.releaseLock());

    // Taken for good, without an undo.
    EXPECT_THROW(asHer("semop($id, pack('s!3', 0, -1, IPC_NOWAIT)) or die;"), std::exception);
    SystemLevelMutex later(kId);
    EXPECT_EQ(later.tryAcquire(), SystemLevelMutex::Attempt::Taken);
    EXPECT_FALSE(later.removedSet());
}

TEST_F(Locks, ACountingLockAdmitsItsCountAndGoesWithItsLastUser) {
    test::writeFile(at("tmp/key"), "");
    {
        NativeLock first(kId, 2, LockType::InTemporaryFolder, "key", true);
        {
            NativeLock second(kId, 2, LockType::AtPath, at("tmp/key").c_str(), true);
            NativeLock third(kId, 2, LockType::InTemporaryFolder, "key", true);
            EXPECT_FALSE(first.isLocked());
            EXPECT_TRUE(first.acquireLock());
            EXPECT_TRUE(second.acquireLock());
            EXPECT_FALSE(third.acquireLock());
        }
        EXPECT_EQ(first.getCurrentLockCount(), 1);
    }
    EXPECT_FALSE(platform::SemaphoreSet::find({at("tmp/key"), kId}));
}

TEST_F(Locks, UsersWhoComeAndGoNeverShareALockOrLoseIt) {
    test::writeFile(at("key"), "");
    std::atomic<int> holders = 0;
    std::vector<std::jthread> users;
    while (users.size() < 4) {
        users.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                NativeLock lock(kId, 1, LockType::AtPath, at("key").c_str(), false);
                ASSERT_TRUE(lock.acquireLockWithWait());
                EXPECT_EQ(++holders, 1);
                --holders;
            }
        });
    }
}

}  // namespace
}  // namespace IXELUtils
