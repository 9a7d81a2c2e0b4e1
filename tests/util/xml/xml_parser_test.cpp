/*
 * The tests load small documents into a parser, from a string or through a file in the scratch
 * folder, and compare query results, markup or written files with literals. Loading from a file is
 * more lenient than loading from a string, so the choice between the two is part of what a test
 * checks. Where a harvest takes elements out during loading, a plain parse of the same file
 * supplies the expected result.
 */
#include "util/xml/xml_parser.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_root.h"

namespace IXELUtils {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Node = XMLParser::Node;

class Xml : public test::ScratchRootTest {
protected:
    // Overwrites the same "in.xml" each time, which lets a test load a document here and then have
    // a second parser read that very file.
    bool load(XMLParser& target, std::string_view content) {
        test::writeFile(at("in.xml"), content);
        return target.initWithXMLPath(at("in.xml"));
    }

    // Takes the "i" in each "l" as `source` reads it, as markup.
    static XMLParser::Harvest collecting(const XMLParser& source, std::vector<std::string>& taken) {
        // Both lambdas keep references, so `source` and `taken` must outlive the harvest. `source`
        // may be the parser that is still loading. `forget` empties the list when a reading is
        // given up, so that a second one does not add its elements to those of the first.
        return {.path = {"l", "i"},
                .take =
                    [&source, &taken](Node node) {
                        std::string xml;
                        source.getXMLStringOfNode(node, xml);
                        taken.push_back(xml);
                    },
                .forget = [&taken] { taken.clear(); }};
    }

    static std::string valueAt(const XMLParser& source, const std::string& query) {
        // The marker survives when the query writes nothing, which tells a missing node from one
        // whose value is "".
        std::string value = "<none>";
        source.stringValueForXQuery(query, value);
        return value;
    }

    std::string markupOf(Node node) const {
        std::string xml;
        parser.getXMLStringOfNode(node, xml);
        return xml;
    }

    // Declared before `parser`, which gets its address: members are destroyed in reverse order, so
    // the log outlives the parser.
    test::LogCapture log;
    XMLParser parser{&log};
};

TEST_F(Xml, QueriesAnswerInDocumentOrderAndTellEmptyFromMissing) {
    ASSERT_TRUE(parser.initWithXMLString(
        "<r>\n <a k='1'>x</a>\n <b><a k='2'><![CDATA[<y>]]></a></b><e/><s> </s></r>"));
    EXPECT_EQ(valueAt(parser, "//a"), "x");
    EXPECT_EQ(valueAt(parser, "//a[@k=\"2\"]"), "<y>");
    EXPECT_EQ(valueAt(parser, "/r/e"), "");
    EXPECT_EQ(valueAt(parser, "/r/s"), " ");
    // The value joins all text below the node: "x", the CDATA content "<y>" and the blank in "s".
    // The line breaks and indentation between elements are not part of it.
    EXPECT_EQ(valueAt(parser, "/r"), "x<y> ");

    std::vector<std::string> values{"old"};
    int count = -1;
    EXPECT_TRUE(parser.stringValueListForXQuery("//@k", values, &count));
    EXPECT_THAT(values, ElementsAre("old", "1", "2"));
    EXPECT_EQ(count, 2);
    // No match is a null list with a count of 0, and the log is still empty after it. A malformed
    // query such as "/r[" fails instead.
    EXPECT_EQ(parser.getNodeListForXQuery("/r/none", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(log.text(), "");

    EXPECT_EQ(valueAt(parser, "/r/none"), "<none>");
    EXPECT_FALSE(parser.stringValueListForXQuery("/r[", values));
    // Two "a" elements have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(parser.getNodeAtIndexFromNodeList(parser.getNodeListForXQuery("//a"), 2), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("invalid index - 2 "));
}

TEST_F(Xml, NodesReadAsChildrenMapsAndMarkup) {
    ASSERT_TRUE(parser.initWithXMLString("<r k='é&amp;'><!--c-->a&amp;b<x>1</x><x>2</x></r>"));
    Node root = parser.getNodeForXQuery("/r");
    EXPECT_EQ(markupOf(root), "<r k=\"é&amp;\"><!--c-->a&amp;b<x>1</x><x>2</x></r>");
    // Of two children with the same tag, the first one's text stays in the map.
    EXPECT_EQ(parser.getMapFromNode(root), (XMLParser::Map{{"x", "1"}}));
    EXPECT_EQ(parser.getAttrsMapOfNode(root), (XMLParser::Map{{"k", "é&"}}));

    std::string text;
    EXPECT_TRUE(parser.getNodeXMLString(root, text));
    // This is the text child as markup, so "&" is still escaped. The first child as such is the
    // comment.
    EXPECT_EQ(text, "a&amp;b");
    EXPECT_TRUE(parser.getNodeFirstChildString(root, text));
    EXPECT_EQ(text, "<!--c-->");

    int count = 0;
    const XMLParser::NodeList children = parser.getChildrenNodeList(root, &count);
    // The root has four child nodes, but the comment is left out: the text and the two "x"
    // elements remain. The text comes first, which is why asking the front node for a tag fails.
    ASSERT_EQ(count, 3);
    EXPECT_FALSE(parser.getNodeTag(children->front(), text));
    EXPECT_EQ(parser.getMapOfNode(children->back()), (XMLParser::Map{{"x", "2"}}));
}

TEST_F(Xml, OnlyAFileMayHoldABareAmpersandAndNothingMayBeCutShort) {
    // Mixes a bare "&", a predefined entity, a character reference, an undeclared entity and a
    // CDATA section. Loaded from a file, the bare "&" and the undeclared "&x;" stay as literal
    // text, while the others are resolved as usual.
    const std::string sloppy = "<r>R&D &amp; &#233; &x; <![CDATA[&]]></r>";
    EXPECT_FALSE(parser.initWithXMLString(sloppy));
    EXPECT_FALSE(parser.initWithXMLString(""));
    EXPECT_FALSE(load(parser, "<r><a>1</a>"));
    EXPECT_FALSE(parser.initWithXMLPath(at("missing")));
    EXPECT_FALSE(parser.nodeExistsXQuery("/r"));

    ASSERT_TRUE(load(parser, sloppy));
    // A parser that holds a document refuses another and keeps the first, whereas the failed loads
    // above did not use it up.
    EXPECT_FALSE(parser.initWithXMLString("<r>second</r>"));
    EXPECT_EQ(valueAt(parser, "/r"), "R&D & é &x; &");
}

TEST_F(Xml, AnExternalEntityIsNeverRead) {
    test::writeFile(at("secret"), "secret");
    ASSERT_TRUE(load(parser, "<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + at("secret") + "'>]><r>[&e;]</r>"));
    // The document loads, but the reference yields nothing between the brackets, although the file
    // it names exists.
    EXPECT_EQ(valueAt(parser, "/r"), "[]");
}

TEST_F(Xml, EntitiesCannotBlowADocumentUp) {
    const std::string entities = "<!DOCTYPE r [<!ENTITY e '" + std::string(50'000, 'x') + "'>]>";
    std::string references;
    // 10,000 references to 50,000 characters would expand to 500 million. The limit must hold in
    // element content and in attribute values alike, while the two references further down,
    // 100,000 characters in all, are accepted.
    for (int count = 0; count < 10'000; ++count) {
        references += "&e;";
    }
    EXPECT_FALSE(parser.initWithXMLString(entities + "<r><a>" + references + "</a></r>"));
    EXPECT_FALSE(parser.initWithXMLString(entities + "<r a='" + references + "'/>"));

    ASSERT_TRUE(parser.initWithXMLString(entities + "<r>&e;&e;</r>"));
    EXPECT_EQ(valueAt(parser, "/r").size(), 100'000u);
}

// What a harvest takes is what the same path selects in a plain parse, and the rest of the document stays
// as that parse leaves it, also where text on both sides of a taken element joins. A bare "&" has the file
// read twice, and only the second reading counts.
TEST_F(Xml, AHarvestTakesWhatItsPathSelects) {
    // Two "i" elements must not be taken: one lies in "q" and not directly in "l", the other is in
    // a namespace that the path does not name. The text around the taken ones, "x", "yy" and the
    // run of "z", has to join up once they are gone.
    const std::string body = "<r><a>keep</a><l>x<i n='1'> <b/> </i>yy<i n='2'>t<!--c--></i>" +
                             std::string(100, 'z') + "<q><i>q</i></q></l><l xmlns='u'><i>spaced</i></l>";
    // In the first document an entity also holds an "l" with an "i", which the query on the plain
    // parse does not select. In the second, "R&D" forces another reading, so elements taken twice
    // would show up as duplicates.
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY e '<l><i>entity</i></l>'>]>" + body + "&e;<l><i n='3'/></l></r>",
        body + "<l><i n='3'/>R&D</l></r>",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        XMLParser plain;
        ASSERT_TRUE(load(plain, document));
        std::vector<std::string> selected;
        for (Node node : plain.getNodesForXQuery("//l/i")) {
            std::string xml;
            plain.getXMLStringOfNode(node, xml);
            selected.push_back(xml);
            // Removing each selected node leaves `plain` as the model for what the harvest has to
            // leave behind.
            plain.deleteNode(node);
        }
        EXPECT_THAT(selected, ElementsAre("<i n=\"1\"><b/></i>", "<i n=\"2\">t<!--c--></i>", "<i n=\"3\"/>"));

        XMLParser harvested;
        std::vector<std::string> taken;
        ASSERT_TRUE(harvested.initWithXMLPath(at("in.xml"), collecting(harvested, taken)));
        EXPECT_EQ(taken, selected);
        std::string rest;
        std::string expected;
        ASSERT_TRUE(harvested.getXMLString(rest) && plain.getXMLString(expected));
        // The markup shows that the same nodes are left, and the value of the root that the text
        // around the gaps is equal too.
        EXPECT_EQ(rest, expected);
        EXPECT_EQ(valueAt(harvested, "/r"), valueAt(plain, "/r"));
    }
}

// A harvest refuses what a plain parse refuses, and nothing taken from a refused text counts. Entities that
// would expand to too much in the elements taken out make the first reading fail, and the second one reads
// them as text, as a plain parse does.
TEST_F(Xml, AHarvestRefusesWhatAPlainParseRefuses) {
    XMLParser harvested{&log};
    std::vector<std::string> taken;
    const XMLParser::Harvest harvest = collecting(harvested, taken);
    EXPECT_FALSE(load(parser, "<r><l><i/></l></r><more/>"));
    EXPECT_FALSE(harvested.initWithXMLPath(at("in.xml"), harvest));
    // The "i" is complete before the error is met, so it must not remain in the list. The first
    // root element takes 18 characters, hence column 19 in the message.
    EXPECT_THAT(taken, ElementsAre());
    EXPECT_THAT(log.text(), HasSubstr("Extra content at the end of the document (line 1, column 19)"));

    std::string expanding = "<!DOCTYPE r [<!ENTITY e '" + std::string(50'000, 'x') + "'>]><r><l>";
    // 400 elements with ten references each would expand to 200 million characters.
    for (int count = 0; count < 400; ++count) {
        expanding += "<i>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</i>";
    }
    ASSERT_TRUE(load(parser, expanding + "</l></r>"));
    ASSERT_TRUE(harvested.initWithXMLPath(at("in.xml"), harvest));
    std::string literal;
    ASSERT_TRUE(parser.getXMLStringOfNode(parser.getNodeForXQuery("//l/i"), literal));
    EXPECT_THAT(literal, testing::StartsWith("<i>&amp;e;&amp;e;"));
    // Exactly 400 entries, all with unexpanded references: nothing is left over from the first
    // reading.
    EXPECT_EQ(taken, std::vector<std::string>(400, literal));
}

TEST_F(Xml, APipeIsNeverWaitedFor) {
    // Opening a pipe for reading normally blocks until somebody writes to it. Nobody does here, so
    // a parser that waited would hang the test.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    EXPECT_FALSE(parser.initWithXMLPath(at("pipe")));
}

TEST_F(Xml, AFileHasItsDeclaredEncodingButStringsAndOutputAreUtf8) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // In ISO-8859-1 the single byte E9 is "é"; as UTF-8 it would be malformed.
    ASSERT_TRUE(load(parser, declaration + "<r>\xE9</r>"));
    ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(at("out.xml")));
    EXPECT_EQ(test::readFile(at("out.xml")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>é</r>\n");

    std::string text;
    ASSERT_TRUE(parser.getXMLString(text));
    EXPECT_EQ(text, declaration + "<r>é</r>\n");
    // Both strings are UTF-8 whatever their declaration says. The first is the parser's own
    // output, which keeps the old declaration, so obeying it would garble "é" on the way back.
    for (const std::string& xml : {text, std::string("<?xml version='1.0' encoding='utf-16'?><r>é</r>")}) {
        XMLParser again;
        ASSERT_TRUE(again.initWithXMLString(xml));
        EXPECT_EQ(valueAt(again, "/r"), "é");
    }
}

TEST_F(Xml, WhatIsAddedReadsBackOrIsRefused) {
    // "&amp;" is literal text here and has to return as five characters. Raw line ends and tabs
    // would be normalised by an XML reader, so they survive only if written as character
    // references.
    const std::string awkward = "a&amp;b <\"é'>\r\n\t";
    ASSERT_TRUE(parser.initWithXMLString("<r><old>1</old></r>"));
    Node root = parser.getNodeForXQuery("/r");
    Node added = nullptr;
    ASSERT_TRUE(parser.addChildToNode("new", awkward, root, added));
    ASSERT_TRUE(parser.addAttributeToNode(added, "k", "first"));
    ASSERT_TRUE(parser.setValueForXQuery("/r/new/@k", awkward));
    ASSERT_TRUE(parser.setValueForXQuery("/r/old", awkward));
    // Refused are a name with a blank, a control character that XML 1.0 does not allow, and
    // malformed UTF-8. The last is meant for the existing "k", whose value must still be intact
    // when it is read back.
    EXPECT_FALSE(parser.addChildToNode("no name", "", root));
    EXPECT_FALSE(parser.addChildToNode("a", "\x01", root));
    EXPECT_FALSE(parser.addAttributeToNode(added, "k", "\xFF"));

    ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(at("out.xml")));
    XMLParser again;
    ASSERT_TRUE(again.initWithXMLPath(at("out.xml")));
    for (const char* query : {"/r/new", "/r/new/@k", "/r/old"}) {
        EXPECT_EQ(valueAt(again, query), awkward) << query;
    }
}

TEST_F(Xml, NodesOutliveTheirPlaceAndForeignOnesAreCopied) {
    ASSERT_TRUE(parser.initWithXMLString("<r><a>1</a><b>2</b><c><d/></c></r>"));
    Node root = parser.getNodeForXQuery("/r");
    Node a = parser.getNodeForXQuery("/r/a");
    Node text = parser.getNodeForXQuery("/r/b/text()");
    Node d = parser.getNodeForXQuery("//d");

    // The nodes move and are not copied: "2" joins "1" in "a", and "a" then goes behind "c".
    // Putting the root below its own descendant would make a cycle and is refused.
    EXPECT_TRUE(parser.addChildToNode(text, a));
    EXPECT_TRUE(parser.addChildToNode(a, root));
    EXPECT_FALSE(parser.addChildToNode(root, a));
    // Setting the value removes "d" from the tree, yet `d` stays usable, as does `text` after its
    // former parent is deleted.
    EXPECT_TRUE(parser.setValueForXQuery("/r/c", "3"));
    EXPECT_TRUE(parser.deleteNode(parser.getNodeForXQuery("/r/b")));
    {
        // `other` is gone before the markup is compared, so "f" has to be a copy that `parser`
        // owns.
        XMLParser other;
        ASSERT_TRUE(other.initWithXMLString("<f k='v'><g/></f>"));
        EXPECT_TRUE(parser.addChildToNode(other.getNodeForXQuery("/f"), root));
    }
    EXPECT_EQ(markupOf(root), "<r><c>3</c><a>12</a><f k=\"v\"><g/></f></r>");
    // The union answers in document order, in which "c" now precedes "a".
    EXPECT_EQ(valueAt(parser, "/r/a | /r/c"), "3");
    EXPECT_EQ(markupOf(text) + markupOf(d), "2<d/>");
}

}  // namespace
}  // namespace IXELUtils
