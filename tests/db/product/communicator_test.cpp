#include "db/product/communicator.h"

#include "database_test.h"
#include "tests/support/log_capture.h"
#include "util/xml/xml_parser.h"

namespace test {
namespace {

using namespace TAVWrapper;

constexpr ProductId kProduct{"A", "1.0", k64};
constexpr PackageId kPackage{"core", "7"};

class Communicator : public DatabaseTest {
protected:
    // The report's elements that hold no others, as "name=text" in document order.
    std::string report(const char* sapCode, const char* version) {
        char* xml = nullptr;
        EXPECT_EQ(database.getProductInfo(sapCode, version, &xml), kTAVDBSuccess);
        IXELUtils::XMLParser document;
        EXPECT_TRUE(xml && document.initWithXMLString(xml));
        std::string leaves;
        for (const auto node : document.getNodesForXQuery("/ProductsInfo/ProductInfo/*[not(*)] | "
                                                          "/ProductsInfo/ProductInfo/Packages/Package/*")) {
            for (const auto& [name, text] : document.getMapOfNode(node)) {
                leaves += name + "=" + text + " ";
            }
        }
        return leaves;
    }

    TAVDBCommunicator database{std::chrono::milliseconds(1)};
};

TEST(StoredStatus, IsReadLeniently) {
    const std::pair<const char*, unsigned> cases[] = {{"", 3},   {"0", 0},   {"2", 2}, {"7", 3},
                                                      {"-1", 3}, {"abc", 0}, {"1x", 1}};
    for (const auto& [text, status] : cases) {
        EXPECT_EQ(getInstallStatusFromString(text), status) << text;
    }
}

TEST_F(Communicator, WithoutAConnectionNothingSucceedsAndInitCanBeTriedAgain) {
    std::string value;
    EXPECT_EQ(database.addProduct(kProduct, kNBStatusInstalled), kTAVDBFailure);
    EXPECT_EQ(database.getProductMetaInfo(kProduct, "Name", value), kTAVDBFailure);

    EXPECT_EQ(database.init(kDBOpenReadOnly), kTAVDBNoAccess);
    EXPECT_EQ(database.init(kDBOpenReadOnly), kTAVDBNoAccess);
    EXPECT_EQ(database.beginTransction("t"), kTAVDBFailure);

    EXPECT_EQ(database.init(kDBOpenReadWrite), kTAVDBSuccess);
    EXPECT_EQ(database.init(kDBOpenReadOnly), kTAVDBSuccess);
    EXPECT_EQ(database.addProduct(kProduct, kNBStatusInstalled), kTAVDBSuccess);
    EXPECT_EQ(database.finalize(), kTAVDBSuccess);
    EXPECT_EQ(database.deleteProductInfo(kProduct), kTAVDBFailure);
}

TEST_F(Communicator, ALockedFileIsBusyAndNotEmpty) {
    ASSERT_EQ(database.init(kDBOpenReadWrite), kTAVDBSuccess);
    const auto writer = rival("BEGIN EXCLUSIVE");

    NBInstallStatus status = kNBStatusInstalled;
    char* xml = nullptr;
    EXPECT_EQ(database.getProductInstallStatus(kProduct, &status), kTAVDBBusy);
    EXPECT_EQ(database.getProductInfo(nullptr, nullptr, &xml), kTAVDBBusy);
    EXPECT_EQ(database.deleteTopLevelProduct(kProduct), kTAVDBBusy);
    EXPECT_EQ(status, kNBStatusInstalled);
    EXPECT_EQ(xml, nullptr);
}

TEST_F(Communicator, TheReportListsProductsThatHavePackages) {
    ASSERT_EQ(database.init(kDBOpenReadWrite), kTAVDBSuccess);
    EXPECT_EQ(report(nullptr, nullptr), "");

    const ProductId nine{"O'K", "9.0", k64};
    database.beginTransction("t");
    database.addPackageInfo(nine, kPackage, false);
    database.addPackageInfo({"O'K", "10.0", k64}, kPackage, false);
    database.addProductMetaInfo(nine, "Name", "<a & 'b'>", false);
    database.addProductMetaInfo(nine, "no <name>", "skipped", false);
    database.addPackageMetaInfo(nine, kPackage, "Type", "main", false);
    database.addPackageMetaInfo(nine, {"unrecorded", "1"}, "Type", "skipped", false);
    database.addProductMetaInfo(kProduct, "Name", "has no packages", false);

    const std::string ten = "SAPCode=O'K version=10.0 PackageName=core PackageVersion=7 ";
    EXPECT_EQ(report(nullptr, nullptr),
              ten + "SAPCode=O'K version=9.0 Name=<a & 'b'> PackageName=core PackageVersion=7 Type=main ");
    EXPECT_EQ(report("O'K", "10.0"), ten);
}

TEST_F(Communicator, TheReportLeavesOutOnlyWhatXMLCannotHoldAndSaysSo) {
    ASSERT_EQ(database.init(kDBOpenReadWrite), kTAVDBSuccess);
    LogCapture log;
    database.setLogger(&log);
    database.beginTransction("t");
    for (const ProductId& product : {kProduct, ProductId{"B\x01", "1.0", k64}, ProductId{"C", "\x02", k64}}) {
        database.addPackageInfo(product, kPackage, false);
    }
    database.addPackageInfo(kProduct, {"bad\x03", "1"}, false);
    database.addPackageInfo(kProduct, {"odd", "\xff"}, false);

    EXPECT_EQ(report(nullptr, nullptr), "SAPCode=A version=1.0 PackageName=core PackageVersion=7 ");
    const std::string logged = log.text();
    for (const char* name : {"product 'B", "product 'C'", "package 'bad", "package 'odd'"}) {
        EXPECT_THAT(logged, testing::HasSubstr("leaves out the " + std::string(name))) << logged;
    }
    database.setLogger(nullptr);
}

}  // namespace
}  // namespace test
