#include "engine/core/xmlparser.h"
#include "engine_log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using mwk::core::CStringRef;
using mwk::core::CXmlParseRecord;
using mwk::core::ParseXml;

namespace {

// Records every callback as one line of text.
struct Trace {
    std::vector<std::string> events;
    std::string stopAt;  // a callback whose event equals this answers false
    bool utf8Seen = false;

    bool add(std::string e) {
        events.push_back(e);
        return e != stopAt;
    }
};

bool onStart(void* u, CXmlParseRecord* r, int d) {
    return static_cast<Trace*>(u)->add("start " + std::to_string(d) + " " + r[d].name.Str());
}
bool onAttr(void* u, CXmlParseRecord*, int d, const CStringRef* n, const CStringRef* v, bool utf8) {
    static_cast<Trace*>(u)->utf8Seen = utf8;
    return static_cast<Trace*>(u)->add("attr " + std::to_string(d) + " " + n->Str() + "=" + v->Str());
}
bool onTagEnd(void* u, CXmlParseRecord*, int d) { return static_cast<Trace*>(u)->add("tagend " + std::to_string(d)); }
bool onEnd(void* u, CXmlParseRecord* r, int d) {
    return static_cast<Trace*>(u)->add("end " + std::to_string(d) + " " + r[d].name.Str());
}
bool onText(void* u, CXmlParseRecord* r, int d, bool) {
    return static_cast<Trace*>(u)->add("text " + std::to_string(d) + " [" + r[d].text.Str() + "]");
}

// Parses from a heap copy of exactly the document's bytes, so that any read past the end
// is caught by the address sanitizer.
int parse(const std::string& doc, Trace& t) {
    std::unique_ptr<char[]> buf(new char[doc.size() ? doc.size() : 1]);
    std::copy(doc.begin(), doc.end(), buf.get());
    return ParseXml(buf.get(), static_cast<std::uint32_t>(doc.size()), &t, onStart, onAttr, onTagEnd, onEnd, onText);
}

std::vector<std::string> events(const std::string& doc, int expectedResult = 1) {
    Trace t;
    EXPECT_EQ(parse(doc, t), expectedResult) << doc;
    return t.events;
}

const std::string kDecl = "<?xml version=\"1.0\"?>";

}  // namespace

TEST(XmlParser, TheDeclarationIsRequiredAndNeverReported) {
    EXPECT_TRUE(events("<root a=\"1\"/>", 0).empty());
    EXPECT_TRUE(events("no tag at all", 0).empty());
    EXPECT_TRUE(events("", 0).empty());
    EXPECT_EQ(events(kDecl + "<root/>"), (std::vector<std::string>{"start 0 root", "tagend 0", "end 0 root"}));
}

TEST(XmlParser, EventsOfAStructuredDocument) {
    std::string doc = kDecl + "\n<game version='2'>\n  <settings debug=\"true\" title='say \"hi\"'/>\n"
                              "  <list><item>text</item><item>a&amp;b&lt;&#65;&#x41;&#9;</item></list>\n</game>";
    EXPECT_EQ(events(doc), (std::vector<std::string>{
                               "start 0 game", "attr 0 version=2", "tagend 0",
                               "start 1 settings", "attr 1 debug=true", "attr 1 title=say \"hi\"", "tagend 1",
                               "end 1 settings",
                               "start 1 list", "tagend 1",
                               "start 2 item", "tagend 2", "text 2 [text]", "end 2 item",
                               "start 2 item", "tagend 2", "text 2 [a&b<AA\t]", "end 2 item",
                               "end 1 list", "end 0 game"}));
}

TEST(XmlParser, VersionedNamesKeepTheirPoint) {
    EXPECT_EQ(events(kDecl + "<Strings.2 id=\"a\"/>"),
              (std::vector<std::string>{"start 0 Strings.2", "attr 0 id=a", "tagend 0", "end 0 Strings.2"}));
}

TEST(XmlParser, ValueDecoding) {
    struct Case {
        const char* raw;
        std::string decoded;
    } cases[] = {
        {"a&amp;b", "a&b"},      {"&#65;", "A"},          {"&#x41;", "A"},        {"&#9;", "\t"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},                 {"&#xf;", "\x0f"},      {"&#xE9;", "\xE9"},
        {"x&", "x&"},            {"&#1234;", "&#1234;"}, {"&unknown;", "&unknown;"}, {"&#", "&#"},
        {"&am", "&am"},          {"\"", "\""},
    };
    for (const Case& c : cases) {
        std::string quote = std::string(c.raw).find('"') != std::string::npos ? "'" : "\"";
        auto ev = events(kDecl + "<a v=" + quote + c.raw + quote + "/>");
        ASSERT_GE(ev.size(), 2u) << c.raw;
        EXPECT_EQ(ev[1], "attr 0 v=" + c.decoded) << c.raw;
    }
}

TEST(XmlParser, TextCallbacks) {
    EXPECT_EQ(events(kDecl + "<a>text</a>"),
              (std::vector<std::string>{"start 0 a", "tagend 0", "text 0 [text]", "end 0 a"}));
    // A child element or a comment takes the text away.
    EXPECT_EQ(events(kDecl + "<a>x<b/>y</a>"), (std::vector<std::string>{"start 0 a", "tagend 0", "start 1 b",
                                                                          "tagend 1", "end 1 b", "end 0 a"}));
    EXPECT_EQ(events(kDecl + "<a>x<!-- note -->y</a>"),
              (std::vector<std::string>{"start 0 a", "tagend 0", "end 0 a"}));
    // Any closing tag closes the open element; "</>" closes it silently.
    EXPECT_EQ(events(kDecl + "<a><b></wrong></a>"),
              (std::vector<std::string>{"start 0 a", "tagend 0", "start 1 b", "tagend 1", "text 1 []", "end 1 b",
                                        "end 0 a"}));
    EXPECT_EQ(events(kDecl + "<a></>"), (std::vector<std::string>{"start 0 a", "tagend 0"}));
}

TEST(XmlParser, Utf8ModeFollowsTheDeclaration) {
    for (const char* decl : {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<?xml encoding='UTF-8'?>"}) {
        Trace t;
        parse(std::string(decl) + "<a v=\"\xC3\xA9\"/>", t);
        EXPECT_TRUE(t.utf8Seen) << decl;
    }
    Trace t;
    parse(kDecl + "<a v=\"x\"/>", t);
    EXPECT_FALSE(t.utf8Seen);
}

TEST(XmlParser, ACallbackAnsweringFalseEndsTheParse) {
    Trace t;
    t.stopAt = "start 1 b";
    EXPECT_EQ(parse(kDecl + "<a><b/><c/></a>", t), 1);
    EXPECT_EQ(t.events.back(), "start 1 b");
    // A "/" not followed by ">" ends it too.
    EXPECT_EQ(events(kDecl + "<a/ x='1'><b/></a>"), (std::vector<std::string>{"start 0 a", "tagend 0"}));
}

TEST(XmlParser, HostileInputEndsCleanly) {
    std::string deep = kDecl;
    for (int i = 0; i < 70; ++i) deep += "<e" + std::to_string(i) + ">";
    std::string longFirst = "<?xml " + std::string(400, 'v') + "?><a/>";
    // A document cut short (inside an element, a tag, a value or a comment) or nested deeper
    // than the records reports what it read and is refused; the other oddities end the
    // parse and are accepted.
    struct Case {
        std::string doc;
        std::size_t minEvents;
        int result;
    } cases[] = {
        {deep, 64 * 2, 0},                                              // deeper than the records
        {kDecl + "</x><a/>", 0, 1},                                     // closing tag at depth 0
        {kDecl + "<a v=\"unterminated", 1, 0},                          // quote runs to the end
        {kDecl + "<a><!-- comment never ends", 2, 0},                   // comment runs to the end
        {kDecl + "<a b", 1, 0},                                         // tag runs to the end
        {kDecl + "<", 0, 0},                                            //
        {kDecl + "<a v=", 1, 0},                                        //
        {kDecl + "<a><b/>", 3, 0},                                      // the root never closes
        {kDecl + "<a><b></b></a", 5, 0},                                // its closing tag is cut
        {kDecl + "<a><b/", 2, 0},                                       // cut after a "/"
        {longFirst, 3, 1},                                              // a first tag of 400 bytes
        {"<?xml encoding=\"utf-8\"?><a v=\"x\xF0\"/><b/>", 5, 1},       // lead byte before the quote
        {"<?xml encoding=\"utf-8\"?><a>\xF0</a>", 3, 1},                 // and before a closing tag
        {"<?xml encoding=\"utf-8\"?><a>x&amp;\xF0", 2, 0},              // text cut inside a sequence
        {kDecl + "<a v=\"x&\"/>", 3, 1},                                // "&" at the end of a value
        {kDecl + "<a v=\"&#x4\"/>", 3, 1},                              // reference cut by the quote
        {kDecl + "<!DOCTYPE html><a/>", 1, 0},                          // an element whose quote never comes
        {kDecl + "<a>" + std::string(5000, '&') + "</a>", 3, 1},         // long decoded text
    };
    for (const Case& c : cases) {
        Trace t;
        EXPECT_EQ(parse(c.doc, t), c.result) << c.doc.substr(0, 60);
        EXPECT_GE(t.events.size(), c.minEvents) << c.doc.substr(0, 60);
    }
    // The deep document reports its first 64 levels and fails with a log line.
    mwk_test::LogCapture log;
    Trace t;
    EXPECT_EQ(parse(deep, t), 0);
    EXPECT_EQ(t.events[2 * 63], "start 63 e63");
    EXPECT_EQ(t.events.size(), 2u * 64);
    EXPECT_TRUE(log.contains("[core][3]: XML document nested deeper than 64 elements at 'e63'; refused")) << log.text();
}

TEST(XmlParser, TheDeepestLevelThatFitsIsRead) {
    // 63 open elements and a self-closed one at depth 63 fit; one more open element does not.
    std::string open, close;
    for (int i = 0; i < 63; ++i) {
        open += "<e>";
        close += "</e>";
    }
    Trace t;
    EXPECT_EQ(parse(kDecl + open + "<leaf/>" + close, t), 1);
    EXPECT_EQ(t.events.back(), "end 0 e");
    EXPECT_EQ(events(kDecl + open + "<leaf></leaf>" + close, 0).back(), "tagend 63");
}
