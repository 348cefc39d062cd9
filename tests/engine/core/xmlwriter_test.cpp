/*
 * Builds XML text in a chunked in-memory writer and checks it directly, from a saved file and
 * through the settings reader. An element object opens its tag on construction and finishes it
 * when closed or destroyed, so the text is complete only after the element's scope has ended.
 * Saving goes through a neighbouring file with .tmp added to its name, which lets a failed save
 * leave the existing file alone.
 */
#include "engine/core/xmlwriter.h"

#include "core_test_env.h"
#include "engine/core/settings.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <filesystem>

using mwk::core::CXmlWriter;

namespace fs = std::filesystem;

namespace {
std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }
}  // namespace

TEST(XmlWriter, OneElementExactly) {
    // The flag decides whether the declaration line is written ahead of the first element.
    CXmlWriter w(true);
    {
        CXmlWriter::CElement e(w, "GameSettings");
        e.AddAttribute("music_volume", "80");
    }
    EXPECT_EQ(w.GetText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GameSettings music_volume=\"80\" />\n");
    CXmlWriter bare(false);
    CXmlWriter::CElement e(bare, "a");
    e.Close();
    e.Close();  // once only
    EXPECT_EQ(bare.GetText(), "<a />\n");
}

TEST(XmlWriter, ChunksFillExactlyAndSaveWithoutGaps) {
    CXmlWriter w(false);
    std::string fill(CXmlWriter::kChunkSize, 'a');
    w.Write(fill.c_str(), static_cast<std::int32_t>(fill.size()));
    // A chunk filled to the last byte does not start another one; the next byte written does.
    EXPECT_EQ(w.GetChunkCount(), 1u);
    EXPECT_EQ(w.GetUsed(), CXmlWriter::kChunkSize);
    w.Write("b");
    EXPECT_EQ(w.GetChunkCount(), 2u);
    EXPECT_EQ(w.GetUsed(), 1u);
    std::string big;
    // The running numbers make each stretch of text different, so a lost, repeated or swapped
    // piece at a chunk border shows up in the file comparison.
    for (int i = 0; big.size() < 600000; ++i) big += std::to_string(i) + ",";
    w.Write(big.c_str(), static_cast<std::int32_t>(big.size()));
    EXPECT_EQ(w.GetChunkCount(), 4u);
    mwk_test::TempDir dir;
    ASSERT_TRUE(w.SaveToFile(W(dir / "big.xml")));
    EXPECT_EQ(dir.read("big.xml"), fill + "b" + big);
    EXPECT_FALSE(fs::exists(dir / "big.xml.tmp"));
}

TEST(XmlWriter, EscapedValuesRoundTripThroughTheReader) {
    // Contains text that already looks escaped, so escaping it too little or decoding it twice
    // would change the value.
    const char* hostile = "a&b<c>d\"e'f &amp; <!-- x -->";
    CXmlWriter w(true);
    {
        CXmlWriter::CElement e(w, "GameSettings");
        e.AddAttribute("name", hostile);
        e.AddAttribute("plain", "80");
    }
    mwk_test::TempDir dir;
    ASSERT_TRUE(w.SaveToFile(W(dir / "settings.xml")));
    auto g = mwk::core::CSettingsGroup::Create("root");
    ASSERT_TRUE(g->LoadXmlFile(W(dir / "settings.xml")));
    EXPECT_EQ(g->GetChild("GameSettings")->GetValue("name"), hostile);
    EXPECT_EQ(g->GetChild("GameSettings")->GetInt("plain"), 80);
}

TEST(XmlWriter, SavingReplacesAtomicallyAndReportsFailure) {
    mwk_test::TempDir dir;
    dir.write("settings.xml", "old contents");
    CXmlWriter w(true);
    { CXmlWriter::CElement e(w, "New"); }
    ASSERT_TRUE(w.SaveToFile(W(dir.path()) + L"\\settings.xml"));
    EXPECT_EQ(dir.read("settings.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<New />\n");
    mwk_test::LogCapture log;
    // Missing parent folders make the save fail; they are not created on the way.
    EXPECT_FALSE(w.SaveToFile(W(dir.path()) + L"\\a\\b\\c.xml"));
    EXPECT_TRUE(log.contains("[xmlwriter][3]: Cannot open file to save (\"" + (dir / "a/b/c.xml").string() + "\")\n"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    // A failed save leaves the old file as it was.
    fs::create_directories(dir / "locked.xml.tmp");
    // A folder now occupies the temporary name, so the save fails before it gets to replace the
    // target.
    dir.write("locked.xml", "keep me");
    EXPECT_FALSE(w.SaveToFile(W(dir / "locked.xml")));
    EXPECT_EQ(dir.read("locked.xml"), "keep me");
}
