#include "util/log/binary_lock.h"

#include <sys/sem.h>

#include <tuple>

#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace ixel {
namespace {

constexpr int kProjectId = 11;

class BinaryLockTest : public test::ScratchRootTest {
protected:
    BinaryLockTest() { test::writeFile(file_, ""); }

    // A set left behind, rigged or still counting a killed user, would outlive the file and meet the next
    // test's file on the same inode.
    ~BinaryLockTest() override {
        std::ignore = lock_.finalize();
        if (const int left = semget(ftok(file_.c_str(), kProjectId), 0, 0); left != -1) {
            semctl(left, 0, IPC_RMID);
        }
    }

    const std::string file_ = at("file");
    BinaryLock lock_;
};

TEST_F(BinaryLockTest, NeedsAnExistingFile) {
    EXPECT_FALSE(lock_.create(at("missing"), kProjectId));
    EXPECT_FALSE(lock_.wait());
    EXPECT_EQ(lock_.getReferenceCount(), -1);
    EXPECT_TRUE(lock_.finalize());
}

TEST_F(BinaryLockTest, CountsItsUsersAndGoesWithTheLast) {
    BinaryLock other;
    ASSERT_TRUE(lock_.create(file_, kProjectId));
    ASSERT_TRUE(lock_.create(file_, kProjectId));
    ASSERT_TRUE(other.create(file_, kProjectId));
    EXPECT_EQ(lock_.getReferenceCount(), 2);

    EXPECT_TRUE(lock_.finalize());
    EXPECT_EQ(other.getReferenceCount(), 1);
    EXPECT_TRUE(other.finalize());
    EXPECT_FALSE(platform::SemaphoreSet::find({file_, kProjectId}));
}

TEST_F(BinaryLockTest, GivesUpOnASetThatSomeoneHasRiggedToAdmitNobody) {
    const int rigged = semget(ftok(file_.c_str(), kProjectId), 2, IPC_CREAT | 0666);
    ASSERT_EQ(semctl(rigged, 0, SETVAL, 32767), 0);
    EXPECT_FALSE(lock_.create(file_, kProjectId));
}

TEST_F(BinaryLockTest, AKilledHolderGivesItBack) {
    test::ChildProcess holder([&] {
        if (lock_.create(file_, kProjectId) && lock_.wait()) test::writeFile(at("taken"), "");
        return pause();
    });
    ASSERT_TRUE(test::eventually([&] { return test::exists(at("taken")); }));
    ASSERT_TRUE(lock_.create(file_, kProjectId));
    EXPECT_FALSE(lock_.signal());

    holder.kill();
    EXPECT_TRUE(lock_.signal());
    EXPECT_TRUE(lock_.release());
}

}  // namespace
}  // namespace ixel
