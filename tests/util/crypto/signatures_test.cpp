/*
 * Tests the sampled file digest and the RSA signatures built on it. The digest tests rebuild the
 * expected sample by hand and compare with the openssl tool. The signature tests sign with a
 * private key from a file and check with the built-in public key, changing one field at a time to
 * see which status results.
 */
#include <fcntl.h>
#include <gmock/gmock.h>

#include "platform/handles.h"
#include "platform/io.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "util/crypto/crypt_utils.h"
#include "util/crypto/maker.h"

namespace IXELUtils {
namespace {

using enum CryptStatus;
using testing::ElementsAre;
using testing::ElementsAreArray;
using CryptData = CryptUtils::CryptData;

class FileDigestTest : public test::ScratchRootTest {};

TEST_F(FileDigestTest, PlansChunksBySizeBand) {
    // In the sampled bands the last number is the size divided by the first, rounded down, plus
    // one: 1,048,576 / 102,400 gives 10 + 1 = 11. An exact multiple therefore gets an extra chunk,
    // as 11,264,000 / 1,024,000 gives 11 + 1 = 12. Neighbouring rows sit on both sides of each
    // band's edge.
    const std::pair<uint64_t, CryptUtils::ChunkPlan> cases[] = {
        {0, {0, 0, 1}},
        {1'048'575, {1'048'575, 1'048'575, 1}},
        {1'048'576, {102'400, 4096, 11}},
        {10'485'759, {102'400, 4096, 103}},
        {10'485'760, {1'024'000, 4096, 11}},
        {11'264'000, {1'024'000, 4096, 12}},
        {104'857'599, {1'024'000, 4096, 103}},
        {104'857'600, {10'240'000, 4096, 11}},
    };
    for (const auto& [size, plan] : cases) {
        EXPECT_EQ(CryptUtils::getChunkDetailsforFileSize(size), plan) << size;
    }
}

TEST_F(FileDigestTest, DigestsTheStartOfEachChunkAndALastChunkOfZeros) {
    // At exactly 11 chunks the plan has 12, and the twelfth starts at the end of the file. It has
    // nothing to read and still adds 4096 zeros to the sample.
    const std::string content = test::randomBytes(11 * 102'400);
    std::string sample;
    for (size_t offset = 0; offset < content.size(); offset += 102'400) {
        sample += content.substr(offset, 4096);
    }
    test::writeFile(at("file"), content);
    test::writeFile(at("sample"), sample + std::string(4096, '\0'));

    uint64_t size = 0;
    CryptUtils::Digest digest;
    ASSERT_EQ(CryptUtils::getFileHash(at("file"), size, digest), Success);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(std::string(digest.begin(), digest.end()),
              test::shell("openssl md5 -binary " + test::shellWord(at("sample"))));
}

TEST_F(FileDigestTest, SamplesBeyondFourGibibytes) {
    // The mark lies at 5,120,000,000, beyond what 32 bits can hold, and the file is sparse, so it
    // needs little disk space. It starts chunk 501, whose sample follows 500 others of 4096 bytes.
    // off_t{500} keeps the product from overflowing an int.
    const platform::UniqueFd sparse(open(at("file").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(platform::writeAllAt(sparse.get(), "mark", off_t{500} * 10'240'000));

    uint64_t size = 0;
    std::string sample;
    ASSERT_EQ(CryptUtils::getFilebuffer(at("file"), size, sample), Success);
    EXPECT_EQ(sample.size(), 501u * 4096);
    EXPECT_EQ(sample.find("mark"), 500u * 4096);
}

TEST_F(FileDigestTest, RefusesWhatIsMissingEmptyOrNoFile) {
    test::writeFile(at("empty"), "");
    // The last path, the root itself, is a folder.
    for (const std::string& path : {at("missing"), at("empty"), root()}) {
        uint64_t size = 0;
        CryptUtils::Digest digest;
        EXPECT_EQ(CryptUtils::getFileHash(path, size, digest), UnreadableFile) << path;
    }
}

TEST_F(FileDigestTest, ContentsHaveTheDigestOfTheirFile) {
    // Covers the smallest content, both sides of the edge where sampling begins, and a last chunk
    // of only 5 bytes.
    for (const size_t size : {size_t{1}, size_t{1'048'575}, size_t{1'048'576}, size_t{11'264'000} + 5}) {
        const std::string content = test::randomBytes(size);
        test::writeFile(at("file"), content);
        uint64_t fileSize = 0;
        CryptUtils::Digest ofFile;
        CryptUtils::Digest ofContents;
        ASSERT_EQ(CryptUtils::getFileHash(at("file"), fileSize, ofFile), Success);
        ASSERT_EQ(CryptUtils::getContentsHash(content, ofContents), Success);
        EXPECT_EQ(ofContents, ofFile) << size;
    }
    CryptUtils::Digest digest;
    EXPECT_EQ(CryptUtils::getContentsHash("", digest), UnreadableFile);
}

class SignatureTest : public test::ScratchRootTest {
protected:
    SignatureTest() { EXPECT_EQ(CryptUtils::GetRSAKeyFromFile(key_, NBTAV_TEST_KEY_FILE, true), Success); }

    // Takes the record by value, so the caller's copy keeps its own key fields.
    CryptData withPrivateKey(CryptData record) const {
        record.modulus = key_.modulus;
        record.publicExponent = key_.publicExponent;
        record.privateExponent = key_.privateExponent;
        return record;
    }

    // Clears the private exponent, so a check has to work from the public half alone.
    // ReadsKeysOnlyFromDerOfTheRightKind shows that the test key's public half equals these
    // values, so its signatures verify here.
    static CryptData withBuiltInKey(CryptData record) {
        record.modulus = N;
        record.publicExponent = E;
        record.privateExponent = {};
        return record;
    }

    std::string openssl(const std::string& arguments) const {
        return test::shell("cd " + test::shellWord(root()) + " && openssl " + arguments);
    }

    const std::string keyOption_ = "-inform DER -in " + test::shellWord(NBTAV_TEST_KEY_FILE);
    CryptUtils::YCRKey key_;
};

TEST_F(SignatureTest, AFileVerifiesAndEachChangeGivesItsCode) {
    test::writeFile(at("file"), "content");
    // The same length as "content", so the size matches and only the digest can differ.
    test::writeFile(at("changed"), "contend");
    CryptData signing = withPrivateKey({.filePath = at("file")});
    ASSERT_EQ(CryptUtils::GetSignature(signing), Success);
    EXPECT_EQ(signing.dataSize, 7u);
    // The 384 bytes of the signature take 512 characters in Base64.
    EXPECT_EQ(signing.signature.size(), 512u);

    std::vector<uint8_t> otherModulus = key_.modulus;
    otherModulus[100] ^= 1;
    const std::vector<uint8_t> noModulus(sizeof N, 0);
    // Starts from the valid record each time, so every result below comes from its one change.
    const auto checkWith = [&](const auto& change) {
        CryptData record = withBuiltInKey(signing);
        change(record);
        return CryptUtils::CheckSignature(record);
    };
    EXPECT_EQ(checkWith([](CryptData&) {}), Success);
    // Line breaks and spaces inside the signature are ignored.
    EXPECT_EQ(checkWith([](CryptData& r) { r.signature.insert(64, "\r\n  "); }), Success);
    EXPECT_EQ(checkWith([&](CryptData& r) { r.filePath = at("changed"); }), DigestMismatch);
    EXPECT_EQ(checkWith([&](CryptData& r) { r.filePath = at("missing"); }), UnreadableFile);
    EXPECT_EQ(checkWith([](CryptData& r) { ++r.dataSize; }), SizeMismatch);
    EXPECT_EQ(checkWith([&](CryptData& r) { r.modulus = otherModulus; }), BadSignature);
    EXPECT_EQ(checkWith([](CryptData& r) { r.signature.resize(100); }), BadSignature);
    EXPECT_EQ(checkWith([](CryptData& r) { r.signature += r.signature; }), BadSignature);
    EXPECT_EQ(checkWith([](CryptData& r) { r.signature = "?"; }), BadSignature);
    EXPECT_EQ(checkWith([&](CryptData& r) { r.modulus = noModulus; }), CryptoError);
    EXPECT_EQ(checkWith([](CryptData& r) { r.signature.clear(); }), MissingInput);
    EXPECT_EQ(checkWith([](CryptData& r) { r.dataSize = 0; }), MissingInput);
    EXPECT_EQ(checkWith([](CryptData& r) { r.publicExponent = {}; }), MissingInput);
}

TEST_F(SignatureTest, SignsOnlyTheCountedBytesAndAppendsASaltedSignature) {
    CryptData record =
        withPrivateKey({.inputType = CryptUtils::InputType::Bytes, .data = "abcdef", .dataSize = 3});
    ASSERT_EQ(CryptUtils::GetSignature(record), Success);
    // The second call appends to the first signature, giving 1024 characters. The halves differ
    // for the same data because each has its own salt.
    ASSERT_EQ(CryptUtils::GetSignature(record), Success);
    EXPECT_NE(record.signature.substr(0, 512), record.signature.substr(512));

    record = withBuiltInKey(record);
    // What remains is the second signature, which has to verify by itself.
    record.signature.erase(0, 512);
    // `dataSize` is still 3, so the bytes after "abc" do not count. "abX" differs within the
    // counted bytes, and "ab" is shorter than the count.
    record.data = "abcXYZ";
    EXPECT_EQ(CryptUtils::CheckSignature(record), Success);
    record.data = "abX";
    EXPECT_EQ(CryptUtils::CheckSignature(record), DigestMismatch);
    record.data = "ab";
    EXPECT_EQ(CryptUtils::CheckSignature(record), MissingInput);
    EXPECT_EQ(CryptUtils::GetSignature(record), MissingInput);
}

TEST_F(SignatureTest, ReadsKeysOnlyFromDerOfTheRightKind) {
    openssl("pkey -pubout -outform DER -out public.der " + keyOption_);
    openssl("pkey -out private.pem " + keyOption_);

    for (const char* name : {"public.der", "private.pem", "missing"}) {
        EXPECT_EQ(CryptUtils::GetRSAKeyFromFile(key_, at(name), true), CryptoError) << name;
    }
    // The failed reads above must leave the key loaded by the fixture in place.
    EXPECT_FALSE(key_.privateExponent.empty());

    EXPECT_EQ(CryptUtils::GetRSAKeyFromFile(key_, at("public.der"), false), Success);
    EXPECT_THAT(key_.modulus, ElementsAreArray(N));
    EXPECT_THAT(key_.publicExponent, ElementsAre(17));
    // Reading a public key into the same object also removes the old private exponent.
    EXPECT_TRUE(key_.privateExponent.empty());
}

TEST_F(SignatureTest, ATextComesBackWithThePublicKey) {
    // 384 bytes, less the digest, the salt and two bytes of framing, is the scheme's maximum.
    const std::string longest(384 - 20 - 20 - 2 - 1, 'x');
    // `longest` has 341 characters. The explicit length of 3 keeps the zero byte in the last text,
    // and reading it back stops there, leaving "a".
    const std::pair<std::string, std::string> cases[] = {{"", ""}, {longest, longest}, {{"a\0b", 3}, "a"}};
    for (const auto& [text, recovered] : cases) {
        CryptData signing = withPrivateKey({.data = text});
        ASSERT_EQ(CryptUtils::EncryptString(signing), Success);
        // The old text shows that a successful read replaces `data`, even with an empty result.
        CryptData reading = withBuiltInKey({.data = "old", .signature = signing.signature});
        EXPECT_EQ(CryptUtils::DecryptString(reading), Success);
        EXPECT_EQ(reading.data, recovered);
    }

    CryptData tooLong = withPrivateKey({.data = longest + "x"});
    EXPECT_EQ(CryptUtils::EncryptString(tooLong), TextTooLong);
    // 512 letters have the length of a real signature, so this gets past a mere length check and
    // fails as a forgery. The old text must survive the failure.
    CryptData forged = withBuiltInKey({.data = "old", .signature = std::string(512, 'Q')});
    EXPECT_EQ(CryptUtils::DecryptString(forged), BadSignature);
    EXPECT_EQ(forged.data, "old");
    // This record has no private exponent, which encrypting needs.
    EXPECT_EQ(CryptUtils::EncryptString(forged), MissingInput);
}

}  // namespace
}  // namespace IXELUtils
