/*
 * Turns JSON product descriptions into NBTAVProduct objects and checks the properties, languages,
 * conflicting processes and packages that come out, then what sanitizeForInstall accepts or
 * refuses. The Model tests get their product from the fixture's productFrom, alter properties
 * where needed, and only then sanitize, since that call gives the verdict on the product's current
 * state. The JsonValues and JsonPruning tests need no fixture and call JSONUtils directly. For
 * pruning, the plain JSONUtils::parse serves as the reference: parseReading has to reach the same
 * verdict on any listed text, while it keeps less of the document.
 */
#include <json/reader.h>

#include "engine/model/json_pruning.h"
#include "engine/model/json_utils.h"
#include "engine_test.h"

namespace test {
namespace {

using namespace NB;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Model = EngineTest;

// Several tests start from this text and spoil one property, so it has to stay acceptable to
// sanitizeForInstall as it stands. Large is the highest unsigned 64-bit number, while Negative and
// the size of Extra don't fit into 32 bits. Core gives its size as a hexadecimal string, which
// must not lead to a refusal.
constexpr const char* kDescription = R"({
    "SAPCode": "ABCD", "ProductVersion": "1.2.3", "BaseVersion": "1.0", "Platform": "osx10",
    "Ratio": 2.5, "Large": 18446744073709551615, "Negative": -5000000000, "Flag": true, "Nothing": null,
    "Cdn": {"NonSecure": "http://cdn", "Limits": {"a": 1}},
    "InstallDir": {"value": "[KelvoProgramFiles]\\Abcd", "isFixed": true},
    "SupportedLanguages": {"Language": [{"locale": "en_US"}, "fr_FR", {}]},
    "conflictingProcesses": {"process": ["plain", ""]},
    "ConflictingProcesses": {"ConflictingProcess": [
        {"RegularExpression": "a<b", "ParentDisplayName": "Parent", "headless": true,
         "RelativePath": "unread"}]},
    "packages": {"package": [
        {"PackageName": "Core", "Type": "core", "DownloadSize": "0x10", "InstallSequenceNumber": 5,
         "Features": {"Feature": [{"Name": "A"}, {"Name": ""}, {"Name": "A"}]}},
        {"PackageName": "Extra", "PackageVersion": "7", "DownloadSize": 5000000000},
        {"PackageName": "Last", "DownloadSize": 1, "InstallSequenceNumber": 0}]}
})";

TEST_F(Model, ADescriptionBecomesAProduct) {
    NBTAVProduct& product = productFrom(kDescription);

    // The keys are the names used after conversion: SAPCode is found as sapCode and ProductVersion
    // as ZarnexVersion. A member of a nested object gets a dotted name, but only one level deep,
    // so Cdn.Limits, itself an object, reads as empty. InstallDir is split into two properties and
    // its backslash becomes a slash. Fractions are written with three decimals, so 2.5 reads
    // 2.500.
    const std::pair<const char*, const char*> properties[] = {{"sapCode", "ABCD"},
                                                              {"ZarnexVersion", "1.2.3"},
                                                              {"Ratio", "2.500"},
                                                              {"Large", "18446744073709551615"},
                                                              {"Negative", "-5000000000"},
                                                              {"Flag", "true"},
                                                              {"Nothing", ""},
                                                              {"Cdn.NonSecure", "http://cdn"},
                                                              {"Cdn.Limits", ""},
                                                              {"INSTALLDIR", "[KelvoProgramFiles]/Abcd"},
                                                              {"isInstallDirFixed", "true"}};
    for (const auto& [key, value] : properties) {
        EXPECT_EQ(product.getProperty(key), value) << key;
    }
    // The entry {} has no locale and counts as the empty language. It stands last in the JSON but
    // first here, so the expected order is the sorted one and not that of the description.
    EXPECT_THAT(product.supportedLanguages, ElementsAre("", "en_US", "fr_FR"));
    // Both spellings of the key contribute, the plain strings first. The empty process name adds
    // no entry, the boolean headless becomes text, and RelativePath is not taken over from the
    // description.
    EXPECT_THAT(product.conflictingProcesses,
                ElementsAre(ConflictingProcessInfo{.RegularExpression = "plain"},
                            ConflictingProcessInfo{.RegularExpression = "a<b",
                                                   .ParentDisplayName = "Parent",
                                                   .headless = "true",
                                                   .forceKillAllowed = ""}));
    // Names are compared with their case: the package is called Core, and "core" is merely its
    // type.
    EXPECT_EQ(product.getPackageWithName("core"), nullptr);

    // The defaults are read after this call. Core has no PackageVersion and shows the product's
    // 1.2.3; Extra has no Type and shows noncore.
    ASSERT_TRUE(product.sanitizeForInstall());
    const NBTAVPackage& core = *product.getPackageWithName("Core");
    const NBTAVPackage& extra = *product.getPackageWithName("Extra");
    EXPECT_EQ(core.getPackageString(), "(Name: Core Version: 1.2.3)");
    EXPECT_EQ(core.getProperty("ProcessorFamily"), "32-bit");
    EXPECT_EQ(core.getProperty("InstallSequenceNumber"), "5");
    // The description lists A, an empty name and A again; empty and repeated features are dropped.
    EXPECT_THAT(core.features, ElementsAre("A"));
    EXPECT_EQ(extra.getProperty("Type"), "noncore");
    // Cut to 32 bits, this size would read 705032704.
    EXPECT_EQ(extra.downloadSize(), 5'000'000'000u);
    // Extra has no InstallSequenceNumber, whereas the last package of the description has 0. The
    // absent number must still sort first.
    EXPECT_TRUE(NBTAVPackage::sortBySequenceNumberIncreasing(extra, *product.packages.back()));
}

TEST_F(Model, TheGuidNamesTheProductForGood) {
    NBTAVProduct& product = productFrom(kDescription);
    // Code, version with its dots replaced, and 32 for the platform osx10 make up the name. A
    // later change of version must not alter it, or the same product would go by two names.
    EXPECT_EQ(product.getAPPGUID(), "ABCD_1_2_3_32");
    product.setProperty("ZarnexVersion", "2");
    EXPECT_EQ(product.getAPPGUID(), "ABCD_1_2_3_32");

    // Neither ASKED nor 9_9 stands in this description, so code and version fall back to what
    // productFrom supplies. The platform osx10-64 adds no suffix.
    EXPECT_EQ(productFrom(R"({"Platform": "osx10-64"})").getAPPGUID(), "ASKED_9_9");
}

// Puts eight values into five templates, 40 descriptions in all. An exception from any of them
// would fail the test. None has a Platform, so each must also be refused.
TEST_F(Model, NoShapeOfDescriptionThrows) {
    const std::string values[] = {"null", "7",  "1e300",         "\"text\"",
                                  "[]",   "{}", "[[], 1, null]", R"({"a": [1]})"};
    const std::string places[] = {
        "@",
        R"({"Cdn": @, "InstallDir": @, "packages": @, "SupportedLanguages": @, "ConflictingProcesses": @})",
        R"({"packages": {"package": @}, "SupportedLanguages": {"Language": @}, "InstallDir": {"value": @}})",
        R"({"conflictingProcesses": {"process": @}, "ConflictingProcesses": {"ConflictingProcess": @}})",
        R"({"packages": {"package": [@, {"Features": @}, {"Features": {"Feature": @}}]}})",
    };
    for (const std::string& value : values) {
        // The template is copied, because the loop below overwrites its placeholders. No value
        // contains an @, so the search from the start comes to an end.
        for (std::string json : places) {
            for (size_t at = json.find('@'); at != json.npos; at = json.find('@')) {
                json.replace(at, 1, value);
            }
            EXPECT_FALSE(productFrom(json).sanitizeForInstall()) << json;
        }
    }
}

TEST_F(Model, IncompleteAndPathSteeringDescriptionsAreRefused) {
    struct Case {
        bool ofPackage;
        std::string key;
        std::string value;
        // Used by the cases that alter a package, which give no reason of their own.
        std::string reason = "Sanity check failed for package";
    };
    // The name with a zero byte is built with an explicit length; from the bare literal the string
    // would end at that byte and become the acceptable name "a".
    const Case cases[] = {
        {false, "sapCode", "", "SapCode or Version can't be empty"},
        {false, "sapCode", "../../etc/x", "can't be part of a file name"},
        {false, "ZarnexVersion", "1/2", "can't be part of a file name"},
        {false, "Platform", "", "Platform can't be empty"},
        {false, "Platform", "win32", "Platform(win32) do not match"},
        {false, "BaseVersion", "", "Base Version can't be empty"},
        {true, "PackageName", ""},
        {true, "PackageName", ".."},
        {true, "PackageName", std::string("a\0b", 3)},
        {true, "PackageVersion", "1/../../2"},
        {true, "KOVACoexistenceCode", "..\\x"},
        {true, "AliasPackageName", "a/../../b"},
        {true, "DownloadSize", "0"},
        {true, "DownloadSize", "-1"},
    };
    for (const auto& [ofPackage, key, value, reason] : cases) {
        // A new product for every case, so that the altered property alone can explain the
        // refusal.
        NBTAVProduct& product = productFrom(kDescription);
        (ofPackage ? static_cast<NBProperty&>(*product.packages.back()) : product).setProperty(key, value);
        EXPECT_FALSE(product.sanitizeForInstall()) << key << "=" << value;
        // A refusal for some other cause would pass the check above, so the last logged line has
        // to give the expected reason.
        EXPECT_THAT(log.lines().back(), HasSubstr(reason));
    }

    // Two dots are refused only as a whole path component: "a..b" and "nested/..x" contain them
    // within a longer name and pass.
    NBTAVProduct& harmless = productFrom(kDescription);
    harmless.packages[0]->mergeProperties(
        NBProperty::Map{{"PackageName", "a..b"}, {"AliasPackageName", "nested/..x"}});
    EXPECT_TRUE(harmless.sanitizeForInstall());
}

TEST_F(Model, ConflictingProcessesSurviveTheirXml) {
    NBTAVProduct& original = productFrom(kDescription);
    // Fills all eight fields, so that a field lost on the way through XML shows up. The
    // description's own "a<b" needs escaping in the XML.
    original.conflictingProcesses.push_back(
        {"r", "d", "[INSTALLDIR]/p", "pr", "pd", "true", "false", "true"});
    std::string xml;
    ASSERT_TRUE(original.getCPInfoAsXML(xml));

    NBTAVProduct& copy = productFrom(kDescription);
    // The copy already holds the two processes of its description, so the parsed list has to
    // replace them instead of being appended.
    EXPECT_TRUE(copy.parseAndSetCPInfoFromXML(xml));
    // Placed before the comparison on purpose: text that can't be parsed is reported as false and
    // must leave the list as it was.
    EXPECT_FALSE(copy.parseAndSetCPInfoFromXML("not XML"));
    EXPECT_EQ(copy.conflictingProcesses, original.conflictingProcesses);

    // Well-formed XML without entries is no failure; it empties the list.
    EXPECT_TRUE(copy.parseAndSetCPInfoFromXML("<ConflictingProcesses/>"));
    EXPECT_THAT(copy.conflictingProcesses, IsEmpty());
}

TEST(JsonValues, CompositesAreRenderedOnlyOnRequest) {
    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(R"({"list": [1, "", "x", {"b": 2, "a": ""}], "text": "t"})", document));

    std::string text;
    EXPECT_FALSE(JSONUtils::jsonGetValue(document, text, "list"));
    EXPECT_EQ(text, "");
    // The result is false even when the composite is rendered. Empty items vanish, so 1, "", "x"
    // leave 1 and x; the object follows with its members in name order, a without a value as its
    // bare name and b as b=2.
    EXPECT_FALSE(JSONUtils::jsonGetValue(document, text, "list", true));
    EXPECT_EQ(text, "1{|}x{|}a{|}b=2");
    // The leading dot is ignored, and a path that goes on past a plain value ends at that value.
    EXPECT_TRUE(JSONUtils::jsonGetValue(document, text, ".text.beyond"));
    EXPECT_EQ(text, "t");

    std::vector<std::string> items;
    // Only non-empty plain values are collected; the empty string and the object are skipped.
    EXPECT_TRUE(JSONUtils::jsonGetArray(document, items, "list"));
    EXPECT_THAT(items, ElementsAre("1", "x"));
}

// What is left out is judged all the same, by the parser's own rules and leniencies.
TEST(JsonPruning, JudgesAsTheParserDoes) {
    const JSONUtils::Shape shape = JSONUtils::Shape::ofPaths({"a.b"});
    // These nest 999 and 1000 levels deep, and the objects wrapped around them below add one or
    // two more, which puts the texts around JsonCpp's default limit of 1000.
    const std::string deep = std::string(999, '[') + std::string(999, ']');
    const std::string deeper = "[" + deep + "]";
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside two of the texts; as plain C strings they would end
    // there.
    for (const std::string& inner : {"1"s,
                                     "-"s,
                                     "+1.5"s,
                                     "+"s,
                                     "01"s,
                                     "1.e5"s,
                                     "1e"s,
                                     "-Infinity"s,
                                     "\"\\q\""s,
                                     "\"\\u00e9\""s,
                                     "\"\\ud800\""s,
                                     "t"s,
                                     "tru"s,
                                     "nul"s,
                                     "[1,]"s,
                                     "[/*c*/]"s,
                                     "[1 /*c*/ ]"s,
                                     "[ /*c*/ 1]"s,
                                     "{\"x\"/*c*/:1}"s,
                                     "{\"x\": /*c*/ 1}"s,
                                     "{\"x\":1 // line\n}"s,
                                     "{\"x\":1 // line\rh\"y\":2}"s,
                                     "{\"x\":1 /**/ 7 \"y\":2}"s,
                                     "{\"x\":1 /**/ hh}"s,
                                     "{/*c*/\"x\":1,/*c*/\"y\":2}"s,
                                     "[1 // line\n 2]"s,
                                     "[-Ix]"s,
                                     "{\"x\":1 /* open"s,
                                     "{\"\":1,}"s,
                                     "{\"x\":1,}"s,
                                     "{1:2}"s,
                                     "{'x':1}"s,
                                     "[\"a\0b\"]"s,
                                     "[1\0]"s,
                                     "\"open"s,
                                     deep,
                                     deeper}) {
        // Each text is judged on its own, under x, which the shape does not name, at a.b, which it
        // does, and behind a byte order mark with an unclosed quote after it.
        for (const std::string& text : {inner, "{\"x\":" + inner + "}", "{\"a\":{\"b\":" + inner + "}}",
                                        "\xEF\xBB\xBF" + inner + " trailing \""}) {
            Json::Value full;
            Json::Value pruned;
            // No verdict is written down here; the two parsers just have to agree, whether the
            // text is accepted or refused.
            EXPECT_EQ(JSONUtils::parseReading(text, shape, pruned), JSONUtils::parse(text, full)) << text;
        }
    }
}

TEST(JsonPruning, KeepsOnlyWhatIsRead) {
    const JSONUtils::Shape shape = JSONUtils::Shape::ofPaths({"a.b", "list.item"});
    Json::Value pruned;
    // The first key of the list is spelled with an escape and decodes to "list", so names must be
    // matched after decoding.
    ASSERT_TRUE(JSONUtils::parseReading(
        R"({"a": {"b": {"c": [1], "s": 2}, "d": {"e": 1}, "s": 1}, "z": [{}, {}], "\u006cist": [
               {"item": {"q": [1]}, "k": {}}, 3], "s": "kept" /* a comment */})",
        shape, pruned));
    // Plain values stay wherever their parent is kept, and containers the shape does not lead into
    // stay as empty ones: d loses e, and z its two objects. At the end of a path the same holds
    // one level down, so c becomes [] beside s. A path also runs through arrays, to the item of
    // each element.
    Json::Value expected;
    ASSERT_TRUE(JSONUtils::parse(R"({"a": {"b": {"c": [], "s": 2}, "d": {}, "s": 1}, "z": [], "list": [
                                        {"item": {"q": []}, "k": {}}, 3], "s": "kept"})",
                                 expected));
    EXPECT_EQ(pruned, expected);
}

}  // namespace
}  // namespace test
