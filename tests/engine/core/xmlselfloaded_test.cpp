/*
 * Loads short XML documents into a logging record and compares the exact order of the callbacks it
 * receives. When a child element opens, the current record may hand out an object for it, which
 * then receives that element's attributes and end before the parent is told that the child is
 * finished. The record and the children it creates write to one shared log, so the order between
 * parent and child can be checked too.
 */
#include "engine/core/xmlselfloaded.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using mwk::core::CFileData;
using mwk::core::CFixedString;
using mwk::core::CStringRef;
using mwk::core::CXmlParseRecord;
using mwk::res::CXmlSelfLoadedData;

namespace {

// A record that logs what it receives and claims the child elements named in `claims`.
struct Node : CXmlSelfLoadedData {
    std::string label;
    // Borrowed and shared with the children; the vector must outlive the whole tree of records.
    std::vector<std::string>* log;
    std::vector<std::string> claims;
    // Holds the children through pointers so that the address given out in OnChildElement stays
    // valid when the vector grows.
    std::vector<std::unique_ptr<Node>> children;

    Node(std::string l, std::vector<std::string>* lg, std::vector<std::string> c = {})
        : label(std::move(l)), log(lg), claims(std::move(c)) {}

    // Leaving out.object untouched is how an element is declined; the loader then skips everything
    // inside it. Returning true lets the parse go on in both cases.
    bool OnChildElement(CXmlParseRecord* records, int depth, CChildEntry& out) override {
        std::string name = records[depth].name.Str();
        log->push_back(label + " child " + name);
        for (const std::string& c : claims)
            if (c == name) {
                // The child inherits the same claims, so a claimed name is accepted at any depth
                // below claimed parents. Its label grows into a path such as root/asset/frame.
                children.push_back(std::make_unique<Node>(label + "/" + name, log, claims));
                out.object = children.back().get();
                // This name comes back in the entry given to OnChildEnd, where it is logged.
                out.name.Assign(name.c_str());
            }
        return true;
    }
    bool OnAttribute(CXmlParseRecord*, int, const CStringRef& n, const CStringRef& v, bool) override {
        log->push_back(label + " attr " + n.Str() + "=" + v.Str());
        return true;
    }
    bool OnElementEnd() override {
        log->push_back(label + " end");
        return true;
    }
    bool OnChildEnd(const CChildEntry& child) override {
        log->push_back(label + " childend " + std::string(child.name.View()));
        return true;
    }
};

// Passes a pointer to the string's own bytes, so the tests keep the document in a named variable
// until loading is done.
CFileData fileOf(const std::string& text) { return CFileData{text.data(), static_cast<std::uint32_t>(text.size()), 1}; }

}  // namespace

// The second frame has a claimed name, yet x=3 does not reach the log, because its parent was
// declined and nothing below a declined element is offered.
TEST(XmlSelfLoaded, WholeDocumentThroughTheRootObject) {
    std::vector<std::string> log;
    Node root("root", &log, {"asset", "frame"});
    std::string doc = "<?xml version=\"1.0\"?><asset id=\"a1\"><frame x=\"1\"/><other y=\"2\"><frame x=\"3\"/></other>"
                      "</asset>";
    CFileData file = fileOf(doc);
    EXPECT_EQ(root.LoadFromXml(CFixedString<char, 88>(""), &file), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "root child asset", "root/asset attr id=a1", "root/asset child frame",
                       "root/asset/frame attr x=1", "root/asset/frame end", "root/asset childend frame",
                       "root/asset child other",  // not claimed: its subtree is skipped
                       "root/asset end", "root childend asset"}));
}

// Given a name, the loader feeds matching elements at different depths to the same object, one
// after another. Attributes of elements around them, such as a on top, are not reported, and both
// ways of closing an element produce an end.
TEST(XmlSelfLoaded, NamedElementsAnywhere) {
    std::vector<std::string> log;
    Node frame("frame", &log);
    std::string doc = "<?xml version=\"1.0\"?><top a=\"ignored\"><group><frame n=\"1\"/></group><frame n=\"2\"></frame>"
                      "</top>";
    CFileData file = fileOf(doc);
    EXPECT_EQ(frame.LoadFromXml(CFixedString<char, 88>("frame"), &file), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"frame attr n=1", "frame end", "frame attr n=2", "frame end"}));
}

// A null file, a default-made one and a document without an XML declaration give the same error
// code, and no callback runs before the refusal.
TEST(XmlSelfLoaded, BadInputIsBadData) {
    std::vector<std::string> log;
    Node n("n", &log);
    CFileData empty;
    std::string noDecl = "<asset/>";
    CFileData rejected = fileOf(noDecl);
    EXPECT_EQ(n.LoadFromXml(CFixedString<char, 88>(""), nullptr), 0x80000006u);
    EXPECT_EQ(n.LoadFromXml(CFixedString<char, 88>(""), &empty), 0x80000006u);
    EXPECT_EQ(n.LoadFromXml(CFixedString<char, 88>(""), &rejected), 0x80000006u);
    EXPECT_TRUE(log.empty());
}
