/*
 * Checks an XML-backed key/value store, the document class under it, and the UTF-8 and UTF-16
 * helpers both rely on. Most cases load a source from a temporary file or from memory, read or
 * change it through keys or child elements, save it, and compare the bytes or parse them again.
 * Exact bytes matter because one fixture is both the expected output and the input of other cases.
 * A store also saves when it goes out of scope, so inner blocks and the last assignments before a
 * closing brace decide what the file finally holds.
 */
#include "updrift/XmlConfig.h"
#include "updrift/XmlDocument.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using namespace updrift;

namespace {
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n";
// Each level adds one tab and text stands on its own line, with CRLF throughout. Used both as
// expected output and as input, so a layout change shows up in several tests.
const std::string kConfigBytes =
    kDecl + "<root>\r\n\t<A_B>\r\n\t\t1.0.1\r\n\t</A_B>\r\n\t<A_C>\r\n\t\t2.0\r\n\t</A_C>\r\n</root>\r\n";
}  // namespace

TEST(XmlConfigStore, NewFileGetsTheExactLayout) {
    mwk_test::TempDir dir;
    std::string path = (dir / "up_A.bin").string();
    {
        XmlConfig config(path);
        // A key that is absent reads as an empty string, not as an error.
        EXPECT_EQ(config.GetValue("A_B"), "");
        // The value comes first and the key second. Success is 0 here, while Save reports it as 1.
        EXPECT_EQ(config.SetValue("1.0.0", "A_B"), 0);
        EXPECT_EQ(config.SetValue("1.0.1", "A_B"), 0);  // replaces, one content only
        ASSERT_EQ(config.document()->Save(path.c_str(), 1, XmlDocument::TARGET_UTF8_FILE), 1);
        EXPECT_EQ(mwk_test::readFile(path), kDecl + "<root>\r\n\t<A_B>\r\n\t\t1.0.1\r\n\t</A_B>\r\n</root>\r\n");
        // Left unsaved on purpose: only the save at the end of the block can bring A_C into the
        // file.
        config.SetValue("2.0", "A_C");
    }
    // The store saves once more when it ends.
    EXPECT_EQ(mwk_test::readFile(path), kConfigBytes);

    // A second store has to parse the file, so these values come from disk and not from the first
    // store's memory.
    XmlConfig again(path);
    EXPECT_EQ(again.GetValue("A_B"), "1.0.1");
    EXPECT_EQ(again.GetValue("A_C"), "2.0");
    EXPECT_EQ(again.GetValue("A_D"), "");
}

TEST(XmlConfigStore, RoundTripKeepsTheBytes) {
    mwk_test::TempDir dir;
    std::string path = dir.write("up_A.bin", kConfigBytes).string();
    XmlDocument doc;
    doc.Load(path, XmlDocument::SOURCE_FILE);
    EXPECT_EQ(doc.state(), XmlDocument::STATE_GOOD);
    // Saving under another name makes sure the compared bytes were written by this save and are
    // not the input left in place.
    std::string out = (dir / "out.bin").string();
    ASSERT_EQ(doc.Save(out.c_str(), 1, XmlDocument::TARGET_UTF8_FILE), 1);
    EXPECT_EQ(mwk_test::readFile(out), kConfigBytes);

    // A richer hand-made file: comments, character data, variables, an empty element.
    const std::string rich = kDecl + "<!--before-->\r\n<cfg mode=\"x\">\r\n\t<!--note-->\r\n\t<a v=\"1\"/>\r\n"
                                     "\t<![CDATA[<raw>]]>\r\n\ttext\r\n\t<b>\r\n\t\tin b\r\n\t</b>\r\n</cfg>\r\n<!--after-->\r\n";
    XmlDocument richDoc;
    richDoc.Load(rich, XmlDocument::SOURCE_MEMORY);
    std::string buffer;
    richDoc.SaveToMemory(buffer);
    EXPECT_EQ(buffer, rich);
}

TEST(XmlConfigStore, ValueVariablePathsAndEscapes) {
    mwk_test::TempDir dir;
    std::string path = dir.write("c.bin",
                                 "<?xml version=\"1.0\"?>\n<r>\n  <App value=\"1.2.3\"/>\n"
                                 "  <deep><er><key>v&amp;1</key></er></deep>\n"
                                 "  <refs a=\"&#65;&#x41;&#X41;\">x</refs>\n</r>\n")
                           .string();
    XmlConfig config(path);
    // App has no text, so its value comes from the variable named "value".
    EXPECT_EQ(config.GetValue("App"), "1.2.3");
    // GetValue follows the slashes down through child elements, and the entity comes back decoded.
    EXPECT_EQ(config.GetValue("deep/er/key"), "v&1");
    EXPECT_EQ(config.GetValue("deep/nope/key"), "");
    // Children count from 0 in file order: App, deep, refs.
    const XmlElement* refs = config.root()->Child(2);
    // Variable values are kept as written in the file, so the caller decodes them. Decimal 65 and
    // hex 41 (4 * 16 + 1) are both "A".
    EXPECT_EQ(XmlDecode(refs->variables()[0].value), "AAA");

    // Special characters in names and values: escaped in the file, found by the plain text,
    // and the end tag matches the start tag so the file reads back.
    config.SetValue("1<2 & \"3\"", "a&b");
    // SetValue does not split at the slash as GetValue does: it makes one element whose name is
    // "k/slash", as the saved bytes show below.
    config.SetValue("x", "k/slash");
    EXPECT_EQ(config.GetValue("a&b"), "1<2 & \"3\"");
    std::string out = (dir / "out.bin").string();
    ASSERT_EQ(config.document()->Save(out.c_str(), 1, XmlDocument::TARGET_UTF8_FILE), 1);
    std::string bytes = mwk_test::readFile(out);
    EXPECT_NE(bytes.find("\t<a&amp;b>\r\n\t\t1&lt;2 &amp; &quot;3&quot;\r\n\t</a&amp;b>\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\t<k/slash>"), std::string::npos);
    XmlConfig reread(out);
    EXPECT_EQ(reread.GetValue("a&b"), "1<2 & \"3\"");
    EXPECT_EQ(reread.GetValue("App"), "1.2.3");
}

TEST(XmlDocumentLib, Utf16FilesAndSaves) {
    mwk_test::TempDir dir;
    // The accented letter fits one UTF-16 unit, but U+1F600 needs two: 1F600 - 10000 = F600, whose
    // upper ten bits (3D) give D83D and lower ten (200) give DE00.
    std::string utf8 = kDecl + "<root>\r\n\t<K>\r\n\t\tv\xC3\xA9\xF0\x9F\x98\x80\r\n\t</K>\r\n</root>\r\n";
    std::string utf16 = "\xFF\xFE" + Utf8ToUtf16Le(utf8);
    std::string path = dir.write("u16.bin", utf16).string();
    XmlConfig config(path);
    EXPECT_EQ(config.GetValue("K"), "v\xC3\xA9\xF0\x9F\x98\x80");

    std::string out = (dir / "o16.bin").string();
    ASSERT_EQ(config.document()->Save(out.c_str(), 1, XmlDocument::TARGET_UTF16_FILE), 1);
    std::string bytes = mwk_test::readFile(out);
    // Stops the test here on a short file, since substr(2) throws when fewer than two bytes exist.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Utf16LeToUtf8(bytes.substr(2)),
              "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>\r\n<root>\r\n\t<K>\r\n\t\tv\xC3\xA9\xF0\x9F\x98\x80\r\n\t</K>\r\n</root>\r\n");
    // A character beyond the basic plane is a surrogate pair on disk.
    EXPECT_NE(bytes.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);

    XmlDocument doc;
    std::string none;
    // Without a target even a given path is not written, and the result is 0.
    EXPECT_EQ(doc.Save(out.c_str(), 1, XmlDocument::TARGET_NONE), 0);
    EXPECT_EQ(doc.SaveToMemory(none), 1);
    EXPECT_EQ(none, kDecl + "<root/>\r\n");
}

TEST(XmlDocumentLib, StatesOfBrokenSources) {
    mwk_test::TempDir dir;
    {
        XmlDocument missing;
        std::string path = (dir / "missing.bin").string();
        missing.Load(path, XmlDocument::SOURCE_FILE);
        // A file that does not exist counts as a good, empty document, and its path is kept.
        EXPECT_EQ(missing.state(), XmlDocument::STATE_GOOD);
        EXPECT_EQ(missing.root()->name(), "root");
        EXPECT_EQ(missing.fileName(), path);
    }
    {
        // No declaration: state 1 and the file name is forgotten, so a save without a target
        // writes nothing while a save with one does.
        std::string path = dir.write("nodecl.bin", "<r><k>1</k></r>").string();
        XmlDocument doc;
        doc.Load(path, XmlDocument::SOURCE_FILE);
        EXPECT_EQ(doc.state(), XmlDocument::STATE_NO_DECLARATION_OR_ELEMENT);
        EXPECT_EQ(doc.root()->name(), "r");
        // A null path leaves only the document's own file name, which this load has cleared.
        EXPECT_EQ(doc.Save(nullptr, 1, XmlDocument::TARGET_UTF8_FILE), 0);
        EXPECT_EQ(mwk_test::readFile(path), "<r><k>1</k></r>");
        EXPECT_EQ(doc.Save(path.c_str(), 1, XmlDocument::TARGET_UTF8_FILE), 1);
    }
    {
        XmlDocument doc;
        doc.Load(kDecl + "just text", XmlDocument::SOURCE_MEMORY);
        EXPECT_EQ(doc.state(), XmlDocument::STATE_NO_DECLARATION_OR_ELEMENT);
        EXPECT_EQ(doc.root()->name(), "root");
    }
    {
        XmlDocument doc;
        // The element cut off by the end of the text still counts as a child, and the finished one
        // before it keeps its content.
        doc.Load(kDecl + "<root><a>1</a><b>2", XmlDocument::SOURCE_MEMORY);
        EXPECT_EQ(doc.state(), XmlDocument::STATE_UNCLOSED);
        ASSERT_EQ(doc.root()->ChildCount(), 2u);
        EXPECT_EQ(doc.root()->Child(0)->contents()[0].text, "1");
    }
    {
        // Nesting deeper than the reader goes stops with state 2 instead of exhausting the stack.
        std::string deep = kDecl;
        for (int i = 0; i < 100000; ++i) deep += "<a>";
        XmlDocument doc;
        doc.Load(deep, XmlDocument::SOURCE_MEMORY);
        EXPECT_EQ(doc.state(), XmlDocument::STATE_UNCLOSED);
    }
}

TEST(XmlDocumentLib, FailedWriteKeepsTheOldFile) {
    mwk_test::TempDir dir;
    std::string path = dir.write("up_A.bin", kConfigBytes).string();
    XmlConfig config(path);
    // 4096 characters put the new text well past the 1024-byte limit set below.
    config.SetValue(std::string(4096, '9'), "A_B");

    // Let the file system refuse the write part-way: a file size limit below the new text.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered: an unprivileged process may raise that again, but not a
    // lowered hard limit.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int saved = config.document()->Save(path.c_str(), 1, XmlDocument::TARGET_UTF8_FILE);
    // The limit goes back before the signal handler, because a write past the limit under the
    // default action would end the process. The result is checked only afterwards, so that test
    // output is not limited too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(saved, 0);
    // The old bytes must be complete, so a failing save may not have truncated the target first.
    EXPECT_EQ(mwk_test::readFile(path), kConfigBytes);
    // Nothing is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
    // The store's own save at its end would write the long value: keep the check honest.
    config.SetValue("1.0.1", "A_B");
}

TEST(XmlConfigStore, CacheGivesOneStorePerPath) {
    mwk_test::TempDir dir;
    std::string path = (dir / "cached.bin").string();
    XmlConfig* a = GetXmlConfig(path);
    // Both calls must give the same object: two stores on one path would each save at their end
    // and could overwrite each other's values.
    EXPECT_EQ(GetXmlConfig(path), a);
    EXPECT_NE(GetXmlConfig(path + "2"), a);
    EXPECT_EQ(a->path(), path);
}

TEST(TextConversion, Utf8RoundTripAndBadInput) {
    // Holds characters of two, three and four UTF-8 bytes beside plain ASCII.
    const std::string text = "Spiel \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80 1.0";
    std::wstring wide = ToWide(text);
    EXPECT_EQ(wide, L"Spiel \u00FC\u20AC\U0001F600 1.0");
    EXPECT_EQ(ToNarrow(wide), text);
    // C3 announces a second byte that never comes. One bad sequence empties the whole result,
    // including the valid text before it.
    EXPECT_EQ(ToWide("bad \xC3"), L"");
    EXPECT_EQ(ToWide("\xC0\xAF"), L"");  // overlong form
    // D800 is half of a surrogate pair and no character by itself, so it has no UTF-8 form.
    EXPECT_EQ(ToNarrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
}
