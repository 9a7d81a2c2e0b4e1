#include "api/workflow/service_addresses.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "util/crypto/crypt_utils.h"

namespace {

namespace CryptUtils = IXELUtils::CryptUtils;
using IXELUtils::CryptStatus;

std::string configurationFor(const std::string& address) {
    return "<Q7Config><config><namespace name='wupc.panel.apps'><property name='packageServiceURL'>" +
           address + "</property></namespace></config></Q7Config>";
}

class ServiceAddressesTest : public test::ScratchRootTest {
protected:
    // Signs what the configuration file holds now.
    void sign() const {
        CryptUtils::YCRKey key;
        ASSERT_EQ(CryptUtils::GetRSAKeyFromFile(key, NBTAV_TEST_KEY_FILE, true), CryptStatus::Success);
        CryptUtils::CryptData record{.filePath = configuration_,
                                     .modulus = key.modulus,
                                     .publicExponent = key.publicExponent,
                                     .privateExponent = key.privateExponent};
        ASSERT_EQ(CryptUtils::GetSignature(record), CryptStatus::Success);
        test::writeFile(folder_ + "/Q7Config.sig", "<Signature><FileSize>" + std::to_string(record.dataSize) +
                                                       "</FileSize><CheckSum>" + record.signature +
                                                       "</CheckSum></Signature>");
    }

    const std::string folder_ = at("Applications/Utilities/Kelvo Brightvale");
    const std::string configuration_ = folder_ + "/Q7Config.xml";
};

TEST_F(ServiceAddressesTest, OnlyTheVerifiedConfigurationIsRead) {
    const std::string genuine = "https://genuine.test/apps";
    const std::string forged = "https://hostile.test/apps";
    ASSERT_EQ(genuine.size(), forged.size()) << "so that the size in the signature fits both";
    test::writeFile(configuration_, configurationFor(genuine));
    sign();

    const std::jthread swapper([&](const std::stop_token& done) {
        const std::string next = folder_ + "/next";
        for (bool isForged = true; !done.stop_requested(); isForged = !isForged) {
            test::writeFile(next, configurationFor(isForged ? forged : genuine));
            std::filesystem::rename(next, configuration_);
        }
    });
    int redirections = 0;
    for (int call = 0; call < 3000; ++call) {
        ServiceAddresses addresses;
        addresses.parseRedirectionToGetURL();
        ASSERT_NE(addresses.packageServiceURL, forged) << "in call " << call;
        redirections += addresses.packageServiceURL == genuine;
    }
    EXPECT_GT(redirections, 0);
}

}  // namespace
