#include <gmock/gmock.h>

#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "util/text/string_utils.h"

namespace StringUtils {
namespace {

using Encodings = test::ScratchRootTest;

TEST_F(Encodings, Base64AgreesWithTheSystemTool) {
    for (const int size : {300, 301, 302}) {
        const std::string bytes = test::randomBytes(size);
        test::writeFile(at("data"), bytes);
        std::string text = "kept:";
        ASSERT_TRUE(EncodeDataInBase64(bytes.data(), size, text));
        EXPECT_EQ(text, "kept:" + test::shell("base64 -w0 " + at("data")));

        std::string decoded;
        ASSERT_TRUE(DecodeBase64Data(test::shell("base64 " + at("data")).c_str(), 1, decoded));
        EXPECT_EQ(decoded, bytes);
    }
}

TEST_F(Encodings, Base64DecodingIsLenientButNotAboutPadding) {
    const std::pair<const char*, std::string> cases[] = {
        {"Y-W \xC3Jj", "abc"}, {"YQ==YWI=", "aab"},   {"YQ_=", {"a\0", 2}},  {" ", ""},
        {"YQ=", "untouched"},  {"=QQQ", "untouched"}, {"Q=QQ", "untouched"}, {"YWJjQQ=Q", "untouched"},
    };
    for (const auto& [text, expected] : cases) {
        std::string out = "untouched";
        EXPECT_EQ(DecodeBase64Data(text, 1, out), expected != "untouched") << text;
        EXPECT_EQ(out, expected);
    }
}

TEST_F(Encodings, GuidsAreUniqueAndHaveAUrlSafeShortForm) {
    EXPECT_THAT(GUIDString(), testing::MatchesRegex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"));
    EXPECT_NE(GUIDString(), GUIDString());

    std::string guid = "{FBEFFF00-0000-0000-0000-000000000000}";
    EXPECT_TRUE(GUIDToBase64(guid));
    EXPECT_EQ(guid, "--__" + std::string(18, 'A'));
    guid = "{-}";
    EXPECT_FALSE(GUIDToBase64(guid));
}

TEST_F(Encodings, UrlEscapesRoundTripAndRefuseWhatIsNotUtf8) {
    std::string text = "a b+€/%~";
    EXPECT_TRUE(GetURLEncodedString(text));
    EXPECT_EQ(text, "a%20b%2B%E2%82%AC%2F%25~");
    text += "+%2";
    EXPECT_TRUE(GetURLDecodedString(text));
    EXPECT_EQ(text, "a b+€/%~ %2");

    text = "%FF";
    EXPECT_FALSE(GetURLDecodedString(text));
    EXPECT_EQ(text, "%FF");
}

TEST_F(Encodings, GunzipAcceptsOnlyCompleteData) {
    const std::string plain = test::randomBytes(200'000) + std::string(300'000, 'x');
    test::writeFile(at("data"), plain);
    const std::string packed = test::shell("gzip -c " + at("data"));
    std::string out;
    EXPECT_TRUE(GunzipString(packed, out));
    EXPECT_TRUE(out == plain);

    std::string flipped = packed;
    flipped[1000] ^= 1;
    for (const std::string& bad : {flipped, packed.substr(0, packed.size() - 1), plain}) {
        out = "old";
        EXPECT_FALSE(GunzipString(bad, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_TRUE(GunzipString("", out));
}

}  // namespace
}  // namespace StringUtils
