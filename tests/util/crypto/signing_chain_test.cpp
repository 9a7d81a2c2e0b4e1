#include "tests/support/code_signing.h"
#include "tests/support/files.h"
#include "tests/support/scratch_root.h"
#include "util/crypto/crypt_utils.h"

namespace IXELUtils {
namespace {

class SigningChainTest : public test::ScratchRootTest {
protected:
    // The content of a file that `certificate` has signed.
    std::string signedBy(const test::Certificate& certificate) {
        test::writeFile(at("file"), test::randomBytes(100'000));
        certificate.sign(at("file"));
        return test::readFile(at("file"));
    }

    std::string chainOf(const std::string& content) {
        const std::string path = at("x\nAuthority=Kelvo Testing Inc");
        test::writeFile(path, content);
        std::string chain = "old";
        const bool failed = CryptUtils::GetFileDSCANameChain(path, chain);
        EXPECT_EQ(failed, chain.empty());
        return chain;
    }

    const test::Certificate root_{at("root"), "Röot"};
    const test::Certificate issuer_{at("issuer"), "Issuer", &root_};
    const test::Certificate signer_{at("signer"), "Kelvo Testing, Inc.", &issuer_,
                                    "extendedKeyUsage=codeSigning"};
    const test::ScopedVariable roots_{"NBTAV_SIGNING_ROOTS", root_.pemFile()};
};

TEST_F(SigningChainTest, NamesTheCertificatesFromSignerToRoot) {
    EXPECT_EQ(chainOf(signedBy(signer_)), "Kelvo Testing, Inc.{|}Issuer{|}Röot");

    std::string chain = "X";
    CryptUtils::GetCANameChain(at("missing"), chain);
    CryptUtils::GetCANameChain(root(), chain);
    CryptUtils::GetCANameChain(at("file"), chain);
    EXPECT_EQ(chain, "X{|}Kelvo Testing, Inc.{|}Issuer{|}Röot");
}

TEST_F(SigningChainTest, AnAlteredOrUnsignedFileHasNoChain) {
    const std::string intact = signedBy(signer_);
    const size_t trailer = intact.size() - 40;
    // In the content, in the signature, in its kind, in its size, and in the closing text.
    for (const size_t offset :
         {size_t{0}, size_t{99'999}, trailer - 1, trailer + 2, trailer + 8, trailer + 11, trailer + 39}) {
        std::string altered = intact;
        altered[offset] ^= 1;
        EXPECT_EQ(chainOf(altered), "") << offset;
    }
    for (const std::string& content :
         {std::string(), intact.substr(0, 100'000), intact.substr(trailer), intact + "x"}) {
        EXPECT_EQ(chainOf(content), "") << content.size();
    }
}

TEST_F(SigningChainTest, ASignatureCountsOnlyFromACodeSignerBelowATrustedRoot) {
    EXPECT_EQ(chainOf(signedBy({at("own"), "Kelvo Testing Inc"})), "");
    EXPECT_EQ(chainOf(signedBy({at("server"), "Kelvo Testing Inc", &issuer_, "extendedKeyUsage=serverAuth"})),
              "");

    const test::Certificate customer(at("customer"), "Customer", &root_, "basicConstraints=CA:FALSE");
    EXPECT_EQ(chainOf(signedBy(customer)), "Customer{|}Röot");
    EXPECT_EQ(chainOf(signedBy({at("minted"), "Kelvo Testing Inc", &customer})), "");

    const test::ScopedVariable noRoots("NBTAV_SIGNING_ROOTS", std::nullopt);
    EXPECT_EQ(chainOf(signedBy(signer_)), "");
}

TEST(CompanyNameTest, IsFoundAnywhereInTheChainWhateverItsCaseAndPunctuation) {
    EXPECT_TRUE(CryptUtils::VerifyKelvoChainCertificate("Developer: KELVO Testing, I.n.c. (42){|}Root"));
    EXPECT_TRUE(CryptUtils::VerifyKelvoChainCertificate("Someone{|}Kelvo Testing Incorporated"));
    EXPECT_FALSE(CryptUtils::VerifyKelvoChainCertificate("Kelvo Testing{|}Inc."));
    EXPECT_FALSE(CryptUtils::VerifyKelvoChainCertificate(""));
}

}  // namespace
}  // namespace IXELUtils
