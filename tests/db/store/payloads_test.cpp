#include <ctime>

#include "store_test.h"
#include "tests/support/sqlite_limit.h"

namespace test {
namespace {

using testing::_;
using testing::ElementsAre;

class PayloadsTest : public StoreTest {
protected:
    void addAll(std::initializer_list<const char*> payloadIDs) {
        for (const char* payloadID : payloadIDs) {
            ASSERT_OK(add(session_, payloadID));
        }
    }

    const OwnSession session_{pdbOpenSession, kMirtiOpenReadWrite};
    MirtiSessionHandle* const pdb_ = session_.get();
};

TEST_F(PayloadsTest, AddingAgainResetsTheStateAndKeepsTheRest) {
    const std::time_t start = std::time(nullptr);
    const char* const conflicts[] = {"C1", "C2", nullptr};
    const char* const upgrades[] = {"U", nullptr};
    ASSERT_OK(pdbAddPayload(pdb_, "P", "old", "old", "1.0", "", conflicts, upgrades));
    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, "key", "value"));
    ASSERT_OK(pdbSetInstallState(pdb_, "P", kPdbInstalled));
    EXPECT_EQ(listed(pdbGetPayloads, session_, kPdbInstalled), Texts{"P"});

    ASSERT_OK(pdbAddPayload(pdb_, "P", "family", "O'Name", "2.0", "signed", nullptr, nullptr));
    PdbPayloadStruct payload{};
    ASSERT_OK(pdbGetPayload(pdb_, "P", &payload));
    EXPECT_THAT((Texts{payload.payloadID, payload.productFamily, payload.productName, payload.version,
                       payload.signature}),
                ElementsAre("P", "family", "O'Name", "2.0", "signed"));
    EXPECT_EQ(payload.installState, kPdbNotInstalled);
    EXPECT_GE(payload.installTime, start);
    EXPECT_EQ(listed(pdbGetPayloadDependency, session_, "P", kPdbConflicts), (Texts{"C1", "C2"}));
    EXPECT_EQ(listed(pdbGetPayloadDependencyReverse, session_, "U", kPdbUpgrades), Texts{"P"});
    EXPECT_EQ(fetched(pdbGetPayloadData, session_, "P", 0, "key"), "value");
    EXPECT_EQ(pdbGetPayload(pdb_, "unknown", &payload), kMirtiNotFound);
}

TEST_F(PayloadsTest, RowsOfOtherWritersMayHoldNulls) {
    sqlite(payloadFile_,
           "INSERT INTO payloads (PayloadID, installTime) VALUES ('A', 9), ('B', 5), ('C', NULL);"
           "INSERT INTO payload_data VALUES ('A', 0, 'a', NULL), ('A', 0, 'b', 'hidden')");
    EXPECT_EQ(listed(pdbGetPayloads, session_, kPdbAnyState), (Texts{"C", "B", "A"}));
    EXPECT_EQ(listed(pdbGetPayloadDataKeysAndValues, session_, "A", 0), Texts{"a"});
    EXPECT_EQ(fetched(pdbGetPayloadData, session_, "A", 0, "a"), "");

    PdbPayloadStruct payload{"", "", "", "", "", 1, 1};
    ASSERT_OK(pdbGetPayload(pdb_, "C", &payload));
    EXPECT_EQ(payload.version, nullptr);
    EXPECT_EQ(payload.installTime, 0);
}

TEST_F(PayloadsTest, AnyRecordedPayloadInConflictBlocksAnInstall) {
    addAll({"A"});
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "A", kPdbConflicts, "B"));
    EXPECT_OK(pdbSetInstallState(pdb_, "A", kPdbInstalled));
    ASSERT_OK(pdbSetInstallState(pdb_, "A", kPdbNotInstalled));

    addAll({"B"});
    EXPECT_EQ(pdbSetInstallState(pdb_, "A", kPdbInstalled), kMirtiConflict);
    EXPECT_EQ(pdbSetInstallState(pdb_, "B", kPdbInstalled), kMirtiConflict);
    EXPECT_EQ(listed(pdbGetPayloads, session_, kPdbInstalled), Texts{"status 8"});

    ASSERT_OK(pdbAddPayloadDependency(pdb_, "A", kPdbRequired, "B"));
    EXPECT_OK(pdbSetInstallState(pdb_, "B", kPdbInstalled));
}

TEST_F(PayloadsTest, UpgradedPayloadsGoWithTheirUpgrade) {
    addAll({"v1", "v2", "v3", "other"});
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "v2", kPdbUpgrades, "unrecorded"));
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "v2", kPdbUpgrades, "v1"));
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "v3", kPdbUpgrades, "v2"));
    ASSERT_OK(pdbSetPayloadData(pdb_, "v1", 0, "key", "value"));
    ASSERT_OK(pdbSetInstallState(pdb_, "v2", kPdbInstalled));
    EXPECT_EQ(listed(pdbGetUpgradedPayloadsKeysAndValues, session_), (Texts{"v2", "v3", "v1", "v2"}));

    ASSERT_OK(pdbRemovePayload(pdb_, "v2"));
    EXPECT_THAT(listed(pdbGetPayloads, session_, kPdbAnyState), testing::UnorderedElementsAre("v3", "other"));
    EXPECT_EQ(listed(pdbGetPayloadDataKeys, session_, "v1", 0), Texts{"status 8"});
    EXPECT_EQ(listed(pdbGetPayloadDependencyKeysAndValues, session_, kPdbUpgrades), (Texts{"v3", "v2"}));

    ASSERT_OK(pdbRemoveUpgradePayloads(pdb_, "v2"));
    EXPECT_EQ(listed(pdbGetUpgradedPayloadsKeysAndValues, session_), (Texts{"v2", "v3"}));
}

TEST_F(PayloadsTest, TheFirstRecordedUpgradeIsTakenWhateverFollowsIt) {
    const std::string unreadable(2000, 'x');
    addAll({"P", "U", unreadable.c_str()});
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "U", kPdbUpgrades, "P"));
    ASSERT_OK(pdbAddPayloadDependency(pdb_, unreadable.c_str(), kPdbUpgrades, "P"));
    ASSERT_OK(pdbSessionCommit(pdb_));

    // The look-up of the second candidate is a statement too long to run.
    const SqliteLimit shortStatements(SQLITE_LIMIT_SQL_LENGTH, 1000);
    const OwnSession limited(pdbOpenSession, kMirtiOpenReadWrite);
    ASSERT_OK(limited.status());
    EXPECT_OK(pdbSetInstallState(limited.get(), "P", kPdbInstalled));
    EXPECT_EQ(listed(pdbGetUpgradedPayloadsKeysAndValues, limited), (Texts{"P", "U"}));
}

TEST_F(PayloadsTest, RemovalsTakeOnlyWhatTheyName) {
    addAll({"P"});
    for (const char* name : {"a", "b"}) {
        ASSERT_OK(pdbAddPayloadDependency(pdb_, "P", kPdbRequired, name));
        ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, name, "zero"));
        ASSERT_OK(pdbSetPayloadData(pdb_, "P", 5, name, "five"));
        ASSERT_OK(pdbSetUserAction(pdb_, name, "actor"));
    }
    ASSERT_OK(pdbAddPayloadDependency(pdb_, "P", kPdbCritical, "c"));

    ASSERT_OK(pdbRemovePayloadDependency(pdb_, "P", kPdbRequired, "a"));
    EXPECT_EQ(listed(pdbGetPayloadDependency, session_, "P", kPdbRequired), Texts{"b"});
    ASSERT_OK(pdbRemovePayloadDependency(pdb_, "P", kPdbRequired, nullptr));
    EXPECT_EQ(listed(pdbGetPayloadDependency, session_, "P", kPdbRequired), Texts{"status 8"});
    EXPECT_EQ(listed(pdbGetPayloadDependency, session_, "P", kPdbCritical), Texts{"c"});

    ASSERT_OK(pdbSetPayloadData(pdb_, "P", 0, "a", nullptr));
    ASSERT_OK(pdbRemovePayloadDomainData(pdb_, "P", 5));
    EXPECT_EQ(listed(pdbGetPayloadDataKeysAndValues, session_, "P", 0), (Texts{"b", "zero"}));
    EXPECT_EQ(listed(pdbGetPayloadDataKeys, session_, "P", 5), Texts{"status 8"});

    EXPECT_THAT(listed(pdbGetUserActionForProductID, session_, "a"), ElementsAre("a", "actor", _));
    ASSERT_OK(pdbRemoveUserAction(pdb_, "a"));
    EXPECT_THAT(listed(pdbGetUserAction, session_), ElementsAre("b", "actor", _));
}

TEST_F(PayloadsTest, BadArgumentsAreRefused) {
    addAll({"P"});
    const char** list = nullptr;
    EXPECT_THAT((std::vector{
                    pdbGetPayloads(pdb_, 5, &list),
                    pdbGetPayloadDependency(pdb_, "P", kPdbRequires, &list),
                    pdbGetPayloadDependencyReverse(pdb_, "P", 8, &list),
                    pdbGetPayloadDependencyKeysAndValues(pdb_, kPdbRequires, &list),
                    pdbAddPayloadDependency(pdb_, "P", 8, "Q"),
                    pdbSetInstallState(pdb_, "P", 1),
                    pdbSetInstallState(pdb_, nullptr, kPdbInstalled),
                    pdbRemovePayloadDomainData(pdb_, "P", 6),
                    pdbAddPayload(pdb_, "Q", "", "", "", nullptr, nullptr, nullptr),
                    pdbRemovePayload(nullptr, "P"),
                    pdbOpenSession(nullptr, kMirtiOpenReadWrite),
                    pdbCloseSession(nullptr),
                }),
                testing::Each(kMirtiInvalidArgument));

    EXPECT_OK(pdbAddPayloadDependency(pdb_, "P", kPdbRequires, "Q"));
    EXPECT_EQ(pdbAddPayloadDependency(pdb_, "unknown", kPdbRequired, "P"), kMirtiConstraint);
    EXPECT_EQ(pdbSetPayloadData(pdb_, "unknown", 0, "key", "value"), kMirtiConstraint);
}

}  // namespace
}  // namespace test
