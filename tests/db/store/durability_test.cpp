/*
 * Checks that a write is on the disk by the time the call that made it returns. The databases lie
 * on a loop volume, and after each write a copy of that volume, as a power cut would leave it, is
 * queried with SQLite. The writes run in a fixed order on the same databases, so later answers
 * build on earlier ones. The test is skipped without root or a loop device.
 */
#include <unistd.h>

#include <functional>

#include "store_test.h"
#include "tests/support/loop_volume.h"

namespace test {
namespace {

// The databases on a volume of their own, which can be cut off as by a power failure.
class PowerCutTest : public StoreTest {
protected:
    // What `query` answers in `file` on the volume that a power cut now would leave.
    std::string afterPowerCut(const std::string& file, const std::string& query) {
        // The counter gives each cut a folder of its own, so one copy never meets the remains of
        // another.
        const auto cut = volume_.afterPowerCut(cuts_.path() + "/" + std::to_string(++cutCount_));
        if (!cut || !*cut) throw std::runtime_error("no copy of the volume");
        // `file` must lie below `root()`, whose prefix is exchanged for the copy's: with root `/r`
        // and a copy in `/c/1`, `/r/x.db` becomes `/c/1/x.db`.
        const std::string copy = cut->path() + file.substr(root().size());
        return exists(copy) ? sqlite(copy, query) : "no file";
    }

    const ScratchFolder cuts_;
    const LoopVolume volume_{root(), 32 << 20};
    int cutCount_ = 0;
};

TEST_F(PowerCutTest, EveryDatabaseHoldsWhatItCommittedWhenTheCallReturns) {
    SKIP_UNLESS_ROOT();
    if (!volume_) GTEST_SKIP() << "no loop device";
    const std::string first = medium("first", member("S", "P"));
    const std::string second = medium("second", member("S", "Q"));
    // Puts the media on the disk first, so that a loss can only come from the writes under test.
    sync();

    const auto setDomainData = [](MirtiStatus (*open)(MirtiSessionHandle**, bool)) {
        // Captures by value, because the returned function runs after `open` has gone out of
        // scope.
        return [=] {
            OwnSession session(open, false);
            ASSERT_OK(ludSetDomainData(session.get(), 1, "sub", "key", "value"));
            // `release` gives up the handle, so the explicit close, whose status is checked, is
            // the only one.
            ASSERT_OK(ludCloseSession(session.release()));
        };
    };
    const auto removePayload = [] {
        OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
        ASSERT_OK(pdbSetInstallState(payloads.get(), "P", kPdbNotInstalled));
        ASSERT_OK(pdbRemovePayload(payloads.get(), "P"));
        ASSERT_OK(pdbCloseSession(payloads.release()));
    };
    const std::string mediaPayloads = "SELECT PayloadID FROM SuitePayloads ORDER BY 1";
    // The order matters: the second medium adds Q to the P of the first, and the last case removes
    // the payload that the first one recorded.
    const struct {
        std::function<void()> write;
        std::string file;
        std::string query;
        std::string answer;
    } cases[] = {
        {[&] {
             OwnSession payloads(pdbOpenSession, kMirtiOpenReadWrite);
             ASSERT_OK(add(payloads, "P"));
             ASSERT_OK(pdbSetInstallState(payloads.get(), "P", kPdbInstalled));
             ASSERT_OK(pdbSessionCommit(payloads.get()));
         },
         payloadFile_, "SELECT PayloadID, installState FROM payloads", "P|2\n"},
        {setDomainData(ludOpenSession), ludFile_, "SELECT key FROM domain_data", "key\n"},
        {setDomainData(ludOpenCacheSession), cacheFile_, "SELECT key FROM domain_data", "key\n"},
        {[&] { ASSERT_OK(UpdateLocalMediaDB(first.c_str(), nullptr)); }, mediaFile_, mediaPayloads, "P\n"},
        {[&] { ASSERT_OK(UpdateLocalMediaDB(second.c_str(), nullptr)); }, mediaFile_, mediaPayloads,
         "P\nQ\n"},
        {removePayload, payloadFile_, "SELECT count(*) FROM payloads", "0\n"},
    };
    for (const auto& [write, file, query, answer] : cases) {
        write();
        // Nothing may sync between the write and the cut, or a write that was left in memory would
        // pass.
        EXPECT_EQ(afterPowerCut(file, query), answer) << query;
    }
}

}  // namespace
}  // namespace test
