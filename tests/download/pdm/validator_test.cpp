#include "download/pdm/validator.h"

#include <malloc.h>

#include <cerrno>
#include <functional>

#include "pdm_fixture.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

using IXELUtils::XMLParser;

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
    for (const std::string& none : {std::string("<html>"), good + "<more/>"}) {
        errno = EIO;
        EXPECT_FALSE(load(none)) << none;
        EXPECT_EQ(errno, 0) << none;
    }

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

// Segments read as they are parsed say what a query of the whole document finds, however they are written.
// `valid` tells which of "abc", "def" and "gh" pass as segments 0, 1 and 2.
TEST_F(ValidatorTest, SegmentsReadAsTheyAreParsedSayWhatTheDocumentSays) {
    const std::string good = dataOf("abcdefgh");
    std::string abc, def, gh;
    MD5Validator md5;
    ASSERT_TRUE(md5.getSignatureStringOfData("abc", abc) && md5.getSignatureStringOfData("def", def) &&
                md5.getSignatureStringOfData("gh", gh));
    const auto segment = [](const char* number, const std::string& content) {
        return "<segment segmentNumber=\"" + std::string(number) + "\">" + content + "</segment>";
    };
    const std::string inOrder = segment("1", abc) + segment("2", def) + segment("3", gh);
    const struct {
        const char* name;
        std::string segments;
        int count;
        const char* valid;
        std::string entities = "";
    } cases[] = {
        {"in order", inOrder, 3, "111"},
        {"out of order, with a repeat whose last stands",
         segment("3", gh) + segment("2", abc) + segment("1", abc) + segment("2", def), 4, "111"},
        {"around comments, blanks and a section",
         "\n <segment segmentNumber='1'><!--a-->" + abc + "</segment> <!--b-->" + segment("2", " " + def) +
             segment("3", "<![CDATA[" + gh + "]]>"),
         3, "101"},
        {"with markup",
         segment("1", "<b>" + abc + "</b>") + segment("2", " <b/> ") +
             segment("3", gh.substr(0, 4) + "<!--c-->" + gh.substr(4)),
         3, "000"},
        {"with a character reference",
         segment("1", "&#57;" + abc.substr(1)) + segment("2", def) + segment("3", gh), 3, "111"},
        {"without numbers", "<segment/>" + segment("1", abc) + segment("x", def) + segment("3", gh), 4,
         "101"},
        {"elsewhere", segment("1", abc) + "<other>" + segment("2", def) + "</other>" + segment("3", gh), 2,
         "101"},
        {"in a namespace",
         "<segment xmlns='urn:x' segmentNumber='1'>" + abc + "</segment>" + segment("2", def) +
             segment("3", gh),
         2, "011"},
        {"through entities", segment("1", abc) + "&two;" + segment("2", "&def;") + segment("3", gh), 3, "101",
         "<!DOCTYPE validationInfo [<!ENTITY two '" + segment("2", def) + "'><!ENTITY def '" + def +
             "'>]>\n"},
    };
    const std::string head = good.substr(0, good.find("<segments>") + 10);
    const std::string tail = good.substr(good.find("</segments>"));
    for (const auto& [name, segments, count, valid, entities] : cases) {
        SCOPED_TRACE(name);
        std::string data = replaced(head, "<segmentCount>3<", "<segmentCount>" + std::to_string(count) + "<");
        data = replaced(data, "<validationInfo>", entities + "<validationInfo>") + segments + tail;
        const auto streamed = load(data);
        ASSERT_TRUE(streamed);
        std::string validity;
        for (const auto& [index, bytes] : {std::pair(0, "abc"), std::pair(1, "def"), std::pair(2, "gh")}) {
            validity += streamed->isSegmentValid(bytes, index) ? '1' : '0';
        }
        EXPECT_EQ(validity, valid);

        XMLParser xml;
        MD5Validator queried;
        ASSERT_TRUE(xml.initWithXMLPath(at("validation.xml")) && queried.initialize(xml));
        EXPECT_EQ(streamed->getFileSize(), queried.getFileSize());
        ASSERT_TRUE(streamed->outputToXML(at("streamed.xml")) && queried.outputToXML(at("queried.xml")));
        EXPECT_EQ(test::readFile(at("streamed.xml")), test::readFile(at("queried.xml")));
        if (std::string_view(name).starts_with("out of order")) {
            ASSERT_TRUE(load(good)->outputToXML(at("good.xml")));
            EXPECT_EQ(test::readFile(at("streamed.xml")), test::readFile(at("good.xml")));
        }
    }
}

// The segments are read as they are parsed, so the tree of a long list is never built: nearly 8 MiB of
// validation data, the most that a server may send, cost less than three times their size (the bytes read
// and the digests).
TEST_F(ValidatorTest, ReadingCostsMemoryNearTheSizeOfTheData) {
    if (!test::kMeasuresMemory) GTEST_SKIP() << "under a sanitizer";
    const std::string head = dataOf("abc");
    // The data of "abc" with `count` segments in place of its one.
    const auto padded = [&](int count, const std::function<std::string(int)>& segment) {
        std::string segments;
        for (int number = 1; number <= count; ++number) {
            segments += segment(number);
        }
        const std::string data =
            replaced(head, "<segmentCount>1<", "<segmentCount>" + std::to_string(count) + "<");
        const size_t begin = data.find("<segment ");
        return data.substr(0, begin) + segments + data.substr(data.find("</segments>"));
    };
    const struct {
        const char* name;
        std::string data;
        uint64_t fileSize;
    } cases[] = {
        {"unnumbered", padded(800'000, [](int) { return "<segment/>"; }), 0},
        {"numbered",
         padded(110'000,
                [](int number) {
                    return "<segment segmentNumber=\"" + std::to_string(number) + "\">" + kDigestOfAbc +
                           "</segment>";
                }),
         3 * 110'000},
    };
    for (const auto& [name, data, fileSize] : cases) {
        SCOPED_TRACE(name);
        ASSERT_LT(data.size(), size_t{8} << 20);
        test::writeFile(at("validation.xml"), data);
        malloc_trim(0);  // so that what an earlier case freed is not counted again
        const size_t before = test::restartPeakMemory();
        const auto validator = ValidatorFactory::createFromPath(at("validation.xml"));
        const size_t cost = test::peakMemory() - before;
        ASSERT_TRUE(validator);
        EXPECT_EQ(validator->getFileSize(), fileSize);
        EXPECT_LT(cost, 3 * data.size());
    }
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
