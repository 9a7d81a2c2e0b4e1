#include <cryptopp/base64.h>
#include <cryptopp/files.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "tests/host/end_to_end_test.h"
#include "tests/support/loopback.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::HasSubstr;

// The maker's way: the file's MD5 digest, carried inside an RSA signature.
std::string signatureOf(const std::string& path) {
    const std::string digest = shell("openssl md5 -binary " + shellWord(path));
    CryptoPP::FileSource key(NBTAV_TEST_KEY_FILE, true);
    const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(key);

    CryptoPP::AutoSeededRandomPool random;
    std::vector<CryptoPP::byte> signature(signer.MaxSignatureLength(digest.size()));
    signature.resize(signer.SignMessageWithRecovery(random,
                                                    reinterpret_cast<const CryptoPP::byte*>(digest.data()),
                                                    digest.size(), nullptr, 0, signature.data()));
    std::string text;
    CryptoPP::VectorSource(signature, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text)));
    return text;
}

using SignedConfigurationTest = EndToEndTest;

TEST_F(SignedConfigurationTest, RedirectsTheRequestOnlyWhileItIsIntact) {
    const ReservedPort closed;
    const ScopedVariable defaultService("NBTAV_SERVICE_HOST", closed.address());
    const SampleProduct product{.packages = {{"Core", {{"tool", "tool"}}}}};
    online(product);

    const std::string stem = at("Applications/Utilities/Kelvo Brightvale/Q7Config");
    std::string configuration =
        "<Q7Config><config><namespace name='wupc.panel.apps'><property name='packageServiceURL'>" +
        nginx().url(placeOf(product) + "/Application.json") +
        "</property><property name='other'>A</property></namespace></config></Q7Config>";
    writeFile(stem + ".xml", configuration);
    writeFile(stem + ".sig", "<Signature><FileSize>" + std::to_string(configuration.size()) +
                                 "</FileSize><CheckSum>" + signatureOf(stem + ".xml") +
                                 "</CheckSum></Signature>");
    ASSERT_EQ(install(byVersion(product)), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(product)), NBTAV_OK);

    configuration[configuration.find(">A<") + 1] = 'B';
    writeFile(stem + ".xml", configuration);
    EXPECT_THAT(install(byVersion(product)), testing::AnyOf(NBTAV_ERROR_DOWNLOAD, NBTAV_ERROR_CONNECTION));
    EXPECT_THAT(log_.text(),
                HasSubstr("Signature validation failed for Q7Config file! YCR Return status : 6"));
}

}  // namespace
}  // namespace test
