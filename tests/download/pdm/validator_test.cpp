#include "download/pdm/validator.h"

#include <cerrno>

#include "pdm_fixture.h"

namespace kelvo::PackageDownloadManager {
namespace {

constexpr const char* kDigestOfAbc = "900150983cd24fb0d6963f7d28e17f72";

class ValidatorTest : public PDMTest {
protected:
    std::string write(const std::string& content) {
        test::writeFile(at("file"), content);
        return at("file");
    }

    std::string dataOf(const std::string& content) { return test::validationDataOf(write(content), 3); }

    std::unique_ptr<ValidatorBase> load(const std::string& xml) {
        test::writeFile(at("validation.xml"), xml);
        return ValidatorFactory::createFromPath(at("validation.xml"));
    }
};

TEST_F(ValidatorTest, ChecksSegmentsAndWholeFiles) {
    const auto validator = load(dataOf("abcdefgh"));
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->getSegmentSize(), 3);
    EXPECT_EQ(validator->getFileSize(), 8);

    EXPECT_TRUE(validator->isSegmentValid("abc", 0));
    EXPECT_TRUE(validator->isSegmentValid("gh", 2));
    EXPECT_FALSE(validator->isSegmentValid("abc", 1));
    EXPECT_FALSE(validator->isSegmentValid("", 3));

    for (const char* wrong : {"", "abcdef", "abcdefg", "abcdefghi", "Xbcdefgh", "abcdefgX"}) {
        EXPECT_FALSE(validator->isAssetValid(write(wrong))) << wrong;
    }
    EXPECT_FALSE(validator->isAssetValid(at("missing")));
    EXPECT_TRUE(validator->isAssetValid(write("abcdefgh")));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(validator->isAssetValid(at("file"), stop.get_token()));
}

TEST_F(ValidatorTest, RejectsUnusableData) {
    const std::string good = dataOf("abcdefgh");
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"TYPE1", "type1", "Validator type (type1) is not defined"},
        {"<segmentSize>3</segmentSize>", "", "Segment size not specified"},
        {"<segmentSize>3", "<segmentSize>x", "Invalid segment size (x) specified"},
        {"<segmentSize>3", "<segmentSize>-3", "Invalid segment size (-3) specified"},
        {"<lastSegmentSize>2</lastSegmentSize>", "", "Last segment size not specified"},
        {"<lastSegmentSize>2", "<lastSegmentSize>-2", "Invalid Last segment size (-2) specified"},
        {"<lastSegmentSize>2", "<lastSegmentSize>4", "Last segment size is more than segment size"},
        {"<segmentCount>3</segmentCount>", "", "Segment count not specified"},
        {"<segmentCount>3", "<segmentCount>0", "Segment count is invalid"},
        {"<segmentCount>3", "<segmentCount>2", "Segment count mismatch in the validation information"},
    };
    // The errno of an earlier failure must not make data that was read look unreadable.
    for (const auto& [from, to, message] : cases) {
        log_.clear();
        errno = EIO;
        EXPECT_FALSE(load(replaced(good, from, to))) << message;
        EXPECT_EQ(errno, 0) << message;
        EXPECT_THAT(log_.text(), HasSubstr(message));
    }
    EXPECT_FALSE(load("<html>"));
    EXPECT_EQ(errno, 0);

    EXPECT_FALSE(ValidatorFactory::createFromPath(at("missing")));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ValidatorTest, DigestsAreComparedAsTheyStand) {
    const std::string good = dataOf("abc");
    EXPECT_TRUE(load(good)->isSegmentValid("abc", 0));
    for (const char* digest : {"900150983CD24FB0D6963F7D28E17F72", " 900150983cd24fb0d6963f7d28e17f72", ""}) {
        EXPECT_FALSE(load(replaced(good, kDigestOfAbc, digest))->isSegmentValid("abc", 0)) << digest;
    }
}

TEST_F(ValidatorTest, FileSizeCountsOnlyNumberedSegmentsAndDoesNotWrap) {
    EXPECT_EQ(load(replaced(dataOf("abcdefgh"), "Number=\"2\"", "Number=\"x\""))->getFileSize(), 5);
    EXPECT_EQ(load(replaced(dataOf("ab"), "Number=\"1\"", "Number=\"0\""))->getFileSize(), 0);
    EXPECT_EQ(
        load(replaced(dataOf("abcdefghij"), "<segmentSize>3", "<segmentSize>2000000000"))->getFileSize(),
        6'000'000'001);
}

TEST_F(ValidatorTest, WritesWhatMd5sumGivesAndForgetsAnEarlierFile) {
    MD5Validator validator;
    for (const char* content : {"abcdefghij", "abcdef"}) {
        const std::string expected = dataOf(content);
        ASSERT_TRUE(validator.createSignatureFile(at("file"), at("made.xml"), 3));
        EXPECT_THAT(test::readFile(at("made.xml")),
                    HasSubstr(expected.substr(expected.find("<validationInfo>"))));
    }
    EXPECT_FALSE(validator.createSignatureFile(at("file"), at("none.xml"), 0));
    EXPECT_FALSE(validator.createSignatureFile(at("missing"), at("none.xml"), 3));
    EXPECT_FALSE(validator.createSignatureFile(at("out"), at("none.xml"), 3));
    EXPECT_FALSE(test::exists(at("none.xml")));
}

}  // namespace
}  // namespace kelvo::PackageDownloadManager
