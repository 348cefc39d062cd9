/*
 * Checks opening, reading, seeking, writing and closing through a FileManager on real files in a
 * temporary directory. File contents are compared with bytes the test already knows, either
 * written beforehand by a helper or read back by one afterwards. A log sink captures alongside, so
 * the level 32 records that the calls leave are checked too.
 */
#include <gtest/gtest.h>

#include "kosu/filesystem/file_manager.h"
#include "log_capture.h"
#include "test_support.h"

using namespace kosu::filesystem;

namespace {
Path pathOf(const std::filesystem::path& p) { return Path(p.string()); }
}  // namespace

class FileTest : public ::testing::Test {
protected:
    mwk_test::TempDir dir;
    FileManager<1> fm;
    kosu_test::LogCapture capture;
};

TEST_F(FileTest, SizeReadSeekAndCloseAreLogged) {
    std::string bytes(1000, '\0');
    // The pattern repeats every 251 bytes, so the offsets used below start with different values
    // (10, 0 and 950 % 251 = 197) and a read from the wrong place shows.
    for (int i = 0; i < 1000; ++i) bytes[i] = static_cast<char>(i % 251);
    auto p = dir.write("data.bin", bytes);
    auto file = fm.Open(pathOf(p), READ);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Seek(10, BEGIN));
    capture.Clear();
    EXPECT_EQ(file->GetSize(), 1000u);
    char b = 0;
    EXPECT_EQ(file->Read(&b, 1), 1);
    EXPECT_EQ(b, bytes[10]);  // the size query kept the position

    char buf[100];
    ASSERT_TRUE(file->Seek(950, BEGIN));
    // Only 1000 - 950 = 50 bytes are left, so a request for 100 returns the shorter count.
    EXPECT_EQ(file->Read(buf, 100), 50);
    EXPECT_EQ(std::string(buf, 50), bytes.substr(950));
    // The short read left no error state behind.
    EXPECT_TRUE(file->Seek(0, BEGIN));
    EXPECT_EQ(file->Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), bytes.substr(0, 10));
    EXPECT_TRUE(file->Seek(-5, END));
    EXPECT_EQ(file->Read(buf, 10), 5);

    EXPECT_TRUE(capture.Has("Filesize: 1000", 32));
    EXPECT_TRUE(capture.Has("(_size = 100)", 32));
    EXPECT_TRUE(capture.Has("(readed = 50)", 32));
    EXPECT_TRUE(capture.Has("(_offset = 950) (_direction = 0)", 32));

    capture.Clear();
    file->Close();
    file->Close();
    auto closes = capture.Records(32);
    // The second Close of the same file is expected to leave its own record.
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].function, "kosu::filesystem::File::Close");
    EXPECT_EQ(closes[0].text, "");
    EXPECT_EQ(file->Read(buf, 10), 0);
}

TEST_F(FileTest, WritesGrowTheFileAndSurviveReleaseWithoutClose) {
    auto p = dir / "out.bin";
    {
        // The block ends without Close, so the read below also depends on release writing out what
        // is pending.
        auto file = fm.Open(pathOf(p), WRITE | CREATE);
        ASSERT_TRUE(file);
        std::string block(16384, 'z');
        EXPECT_EQ(file->Write(block.data(), block.size()), 16384);
        EXPECT_EQ(file->GetSize(), 16384u);
        // Seeking past the end and writing extends the file.
        EXPECT_TRUE(file->Seek(20000, BEGIN));
        EXPECT_EQ(file->Write("tail", 4), 4);
        EXPECT_TRUE(capture.Has("(written = 16384)", 32));
    }
    std::string content = mwk_test::readFile(p);
    // 20000 + 4 bytes; offset 17000 lies in the gap from 16384 to 19999 that was never written and
    // must read as zero.
    ASSERT_EQ(content.size(), 20004u);
    EXPECT_EQ(content.substr(0, 3), "zzz");
    EXPECT_EQ(content[17000], '\0');
    EXPECT_EQ(content.substr(20000), "tail");
}

TEST_F(FileTest, WriteToAFileOpenedForReadingFails) {
    auto p = dir.write("ro.bin", "abc");
    auto file = fm.Open(pathOf(p), READ);
    ASSERT_TRUE(file);
    // Rules out only the full count, so zero or a negative result both pass.
    EXPECT_NE(file->Write("xyz", 3), 3);
    EXPECT_EQ(mwk_test::readFile(p), "abc");
    // A seek clears the failure; reading works again.
    EXPECT_TRUE(file->Seek(0, BEGIN));
    char buf[3];
    EXPECT_EQ(file->Read(buf, 3), 3);
}
