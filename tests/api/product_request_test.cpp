#include "api/workflow/product_request.h"

#include <gmock/gmock.h>

#include "engine/core/exceptions.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_root.h"
#include "util/log/host_log.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::Pair;

NBProductRequest parse(const std::string& productInfo, const std::string& requestInfo = "") {
    NBProductRequest request;
    request.populateFromDriverXML("<DriverInfo><ProductInfo>" + productInfo + "</ProductInfo><RequestInfo>" +
                                  requestInfo + "</RequestInfo></DriverInfo>");
    return request;
}

std::string needing(const std::string& dependency) {
    return "<Dependencies><Dependency>" + dependency + "</Dependency></Dependencies>";
}

std::string esd(const std::string& folder) {
    return "<EsdDirectory>" + folder + "</EsdDirectory>";
}

const std::string kCode = "<SapCode>A</SapCode>";
const std::string kVersion = "<ZarnexVersion>1.0</ZarnexVersion>";
const std::string kBase = "<BaseVersion>1.0</BaseVersion>";
const std::string kPlatform = "<Platform>osx10</Platform>";
const std::string kProduct = kCode + kVersion + kPlatform;
const std::string kOther = "<SapCode>B</SapCode>" + kVersion + kPlatform;

TEST(ProductRequestTest, ReadsProductsUnderEitherSpellingAndTheProperties) {
    const NBProductRequest request = parse(
        "<SapCode/><SAPCode>A</SAPCode><ProductVersion>2</ProductVersion><ZarnexVersion>1</ZarnexVersion>"
        "<BuildVersion>1.5</BuildVersion><EsdDirectory>/a &amp; b</EsdDirectory><Platform>osx10</Platform>"
        "<Dependencies>"
        "<Dependency><SAPCode>no</SAPCode><SapCode>B</SapCode><ProductVersion>3</ProductVersion></Dependency>"
        "<Dependency><SAPCode>C</SAPCode><BaseVersion>4</BaseVersion></Dependency>"
        "</Dependencies>",
        "<installDir>/first</installDir><!-- comment --><installDir>/second</installDir><Empty/>");

    EXPECT_THAT(request.driver, FieldsAre("A", "1", "", "1.5", "/a & b", "osx10"));
    EXPECT_THAT(request.dependencies,
                ElementsAre(FieldsAre("B", "3", "", "", "", ""), FieldsAre("C", "", "4", "", "", "")));
    EXPECT_THAT(request.properties, ElementsAre(Pair("Empty", ""), Pair("installDir", "/first")));
}

TEST(ProductRequestTest, ValuesArriveUnchanged) {
    NBProductRequest request;
    request.populateFromDriverXML(
        R"(<DriverInfo xmlns:x="urn:x"><RequestInfo x:a="b"><A> é&#13;&lt;<![CDATA[&]]> </A><B> </B>)"
        "</RequestInfo></DriverInfo>");
    EXPECT_THAT(request.properties, ElementsAre(Pair("A", " é\r<& "), Pair("B", " ")));
}

TEST(ProductRequestTest, AnElementThatDoesNotParseIsLoggedUnlessItMayHoldASecret) {
    const test::LogCapture log;
    NB::setHostLogFunction(test::LogCapture::function);
    NBProductRequest request;
    EXPECT_THROW(request.populateFromProductInfoXML("<ProductInfo>shown"), NB::CException);
    EXPECT_THROW(request.populateFromRequestKeyXML("<RequestInfo><ProxyPassword>secret"), NB::CException);
    EXPECT_THAT(log.text(), AllOf(HasSubstr("<ProductInfo>shown"), Not(HasSubstr("secret"))));
}

TEST(ProductRequestTest, EachKindOfRequestNamesItsFirstProblem) {
    const auto install = &NBProductRequest::sanitizeForInstallProduct;
    const auto update = &NBProductRequest::sanitizeForUpdateProduct;
    const auto download = &NBProductRequest::sanitizeForDownloadProduct;
    const auto uninstall = &NBProductRequest::sanitizeForUninstallProduct;
    const auto repair = &NBProductRequest::sanitizeForRepairProduct;
    const auto launch = &NBProductRequest::sanitizeForLaunchProduct;
    const struct {
        void (NBProductRequest::*check)();
        std::string productInfo;
        std::string problem;
    } cases[] = {
        {install, "", ": Product sapCode is empty"},
        {launch, kProduct + kBase, "Both version and baseversion should not be specified in product"},
        {repair, kCode, "At least one of version and baseversion should be specified in product"},
        {install, kCode + kVersion, "Platform should be specified"},
        {install, kProduct + needing(kVersion), "Dependent Product sapCode is empty"},
        {install, kProduct + needing(kProduct + esd("/none")),
         "'/none' for dependent product does not exist"},
        {install, kProduct + esd("/" + std::string(300, 'n')), "for product does not exist"},
        {update, kCode + kBase + kPlatform, "It should be provided for update mode"},
        {download, kProduct, "must be specified for driver product"},
        {download, kCode + kBase + kPlatform + esd("/"), "Base Version should not be specified for driver"},
        {download, kProduct + esd("/") + needing(kOther), "must be specified for dependent product"},
        {download, kProduct + esd("/") + needing(kOther + esd("/")), "must be different"},
        {download, kProduct + esd("/") + needing(kCode + kBase + esd("/usr")),
         "not be specified for dependent"},
        {uninstall, kProduct + needing(kOther), "Dependent products should not be specified"},
        {uninstall, kProduct + needing(kProduct), "Dependent product A 1.0 is the product itself"},
        {install, kProduct + needing(kCode + kBase + kPlatform), "is the product itself"},
        {download, kProduct + needing(kCode + "<ProductVersion>1.0.0</ProductVersion>" + kPlatform),
         "is the product itself"},
        {install, kProduct + needing(kCode + kVersion + "<Platform>osx10-64</Platform>"), ""},
        {install, kProduct + needing(kCode + "<BaseVersion>2.0</BaseVersion>" + kPlatform), ""},
        {uninstall, kProduct + esd("/"), "ESD directory should not be specified"},
        {repair, needing(kProduct), "during repair"},
        {repair, kCode + kBase + esd("/none"), ""},
        {launch, kCode + kVersion + needing(""), ""},
        {install, kProduct + needing(kCode + kBase), ""},
    };
    NB::setHostLogFunction(test::LogCapture::function);
    for (const auto& [check, productInfo, problem] : cases) {
        SCOPED_TRACE(productInfo);
        NBProductRequest request = parse(productInfo);
        const test::LogCapture log;
        nbtavStatus status = NBTAV_OK;
        try {
            (request.*check)();
        } catch (const NB::CException& failure) {
            status = failure.code();
        }
        EXPECT_EQ(status, problem.empty() ? NBTAV_OK : NBTAV_ERROR_INVALID_ARGUMENT);
        EXPECT_THAT(log.text(), HasSubstr(problem));
    }
}

TEST(ProductRequestTest, EachUnknownElementIsNamedOnceOutsideTheProperties) {
    NB::setHostLogFunction(test::LogCapture::function);
    const test::LogCapture log;
    NBProductRequest request;
    request.populateFromDriverXML(
        "<DriverInfo><ProductInfo>" + kProduct + "<Platfrom/><Platfrom/><Dependencies><Dependancy>" + kOther +
        "</Dependancy><Dependency>" + kOther +
        "<EsdDir/></Dependency></Dependencies></ProductInfo>"
        "<RequestInfo><anyProperty>1</anyProperty></RequestInfo><Extra/></DriverInfo>");

    EXPECT_THAT(request.dependencies, ElementsAre(FieldsAre("B", "1.0", "", "", "", "osx10")));
    EXPECT_EQ(log.text(),
              "40 NBTAVProductRequest: The element Platfrom in /ProductInfo of the request is unknown, and "
              "ignored\n"
              "40 NBTAVProductRequest: The element Dependancy in /ProductInfo/Dependencies of the request is "
              "unknown, and ignored\n"
              "40 NBTAVProductRequest: The element EsdDir in /ProductInfo/Dependencies/Dependency of the "
              "request is unknown, and ignored\n"
              "40 NBTAVProductRequest: The element Extra in /DriverInfo of the request is unknown, and "
              "ignored\n");
}

TEST(ProductRequestTest, AFloodOfUnknownElementsGetsFewLines) {
    NB::setHostLogFunction(test::LogCapture::function);
    const test::LogCapture log;
    std::string flood;
    for (int index = 0; index < 10'000; ++index) {
        flood += "<e" + std::to_string(index) + "/>";
    }
    parse(kProduct + flood);
    EXPECT_EQ(log.lines().size(), 21u);
    EXPECT_THAT(log.text(), HasSubstr("The request holds more unknown elements, which are ignored\n"));
}

TEST(ProductRequestTest, ARequestOverItsLimitIsRefusedUnread) {
    NB::setHostLogFunction(test::LogCapture::function);
    const test::LogCapture log;
    const std::string atTheLimit =
        "<DriverInfo><ProductInfo>" + kProduct + "</ProductInfo><!--" +
        std::string(NBProductRequest::kLongestRequest - 59 - kProduct.size(), ' ') + "--></DriverInfo>";
    ASSERT_EQ(atTheLimit.size(), NBProductRequest::kLongestRequest);
    EXPECT_EQ(NBProductRequest::checkedText(atTheLimit.c_str()), atTheLimit);
    NBProductRequest request;
    request.populateFromDriverXML(atTheLimit);
    EXPECT_EQ(request.driver.sapCode, "A");

    const std::string overTheLimit = atTheLimit + " ";
    EXPECT_THROW(NBProductRequest::checkedText(overTheLimit.c_str()), NB::CException);
    EXPECT_THROW(request.populateFromDriverXML(overTheLimit), NB::CException);
    EXPECT_THAT(log.text(), HasSubstr("The request is longer than 1048576 bytes"));
}

TEST(ProductRequestTest, FindsAnEsdFolderAmongTheHostsProducts) {
    namespace fs = std::filesystem;
    const fs::path products = fs::read_symlink("/proc/self/exe").parent_path() / "Products";
    std::error_code error;
    fs::create_directory(products, error);
    if (error || access(products.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "needs to write beside the test program";
    }
    const test::ScratchFolder folder(products);

    NBProductRequest request = parse(kProduct + esd(fs::path(folder.path()).filename()));
    request.sanitizeForInstallProduct();
    EXPECT_EQ(request.driver.esdDirectory, folder.path());
}

}  // namespace
