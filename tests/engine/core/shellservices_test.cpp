// Message boxes, the thumbnail placement and the access-rights call.
#include "engine/core/shellservices.h"
#include "win32/dialogs.h"
#include "win32/text.h"

#include "core_test_env.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mwk::core;
using ::testing::HasSubstr;

namespace {

TEST(MessageBoxes, SilentByDefaultAndAlwaysLogged) {
    // The variable selects the silent mode for this test only, and the list of shown boxes is
    // process-wide, so it is cleared to make the counts below start from zero.
    mwk_test::ScopedEnv quiet("MWK_MESSAGE_BOX", "stderr");
    compat::ClearShownMessageBoxes();
    ASSERT_TRUE(IsMessageBoxSilent());
    mwk_test::LogCapture log;
    ShowMessageBox("Oops", "disk full");
    EXPECT_TRUE(compat::GetShownMessageBoxes().empty());
    EXPECT_THAT(log.text(), HasSubstr("[message][1]: caption: Oops\nmessage: disk full\n"));

    {
        // Boxes are shown only while this object lives. When the block ends the silent mode is
        // back, which the next check confirms.
        CVisibleMessageBoxes visible;
        ShowMessage("hello");
        ShowMessageBoxF("Count", "%i of %s", 3, "five");
    }
    EXPECT_TRUE(IsMessageBoxSilent());
    const auto boxes = compat::GetShownMessageBoxes();
    // Two boxes, not three: the silent "Oops" went to the log but was never recorded as shown.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, L"Message");
    EXPECT_EQ(boxes[0].text, L"hello");
    EXPECT_EQ(boxes[1].caption, L"Count");
    EXPECT_EQ(boxes[1].text, L"3 of five");
    // A caption or message from data is never a format.
    ShowMessageBox("%s%n", "%s%s%n");
    EXPECT_THAT(log.text(), HasSubstr("caption: %s%n\nmessage: %s%s%n\n"));
}

TEST(MessageBoxes, FormattedTextIsCutToTheBuffer) {
    const std::string longText(5000, 'a');
    // The result holds at most 2,047 bytes, whatever the length of the input.
    EXPECT_EQ(FormatMessageText("%s", mwk::core::ArgsOf(mwk::core::CaptureArgs(longText.c_str()))).size(), 2047u);
    // Never half a character.
    const std::string wide = std::string(2046, 'a') + "\xC3\xA9";
    EXPECT_EQ(FormatMessageText("%s", mwk::core::ArgsOf(mwk::core::CaptureArgs(wide.c_str()))), std::string(2046, 'a'));
    // A placeholder without an argument prints nothing, so the second %i leaves only the slash.
    EXPECT_EQ(FormatMessageText("%i/%i", mwk::core::ArgsOf(mwk::core::CaptureArgs(1))), "1/");
}

TEST(TaskbarThumbnail, PlacementAndInertWithoutComposition) {
    const struct {
        std::int32_t w, h, x, size;
    } cases[] = {{200, 100, 50, 100}, {100, 200, 0, 100}, {64, 64, 0, 64}, {201, 100, 50, 100}, {0, 50, 0, 0}};
    // The thumbnail is a square with the shorter side as its size, centred across the width and
    // placed at the top. For 201 x 100 the spare width is 101, and half of it rounds down to 50. A
    // zero width gives size 0.
    for (const auto& c : cases) {
        const CThumbnailPlacement p = ComputeThumbnailPlacement(c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.size, c.size);
    }
    CTaskbarThumbnail thumbnail;
    EXPECT_FALSE(thumbnail.IsAvailable());
    // The window handle is made up, so this and the next two calls must do nothing with it while
    // the thumbnail is unavailable. The icon name is still stored.
    thumbnail.SetWindow(nullptr, reinterpret_cast<HWND>(0x10), L"IDI_MAIN_ICON");
    thumbnail.SetIconicRepresentation(true);
    thumbnail.OnSendIconicThumbnail(200, 100);
    EXPECT_EQ(thumbnail.GetIconName(), L"IDI_MAIN_ICON");
}

TEST(AccessRights, DefaultRightsStayAndTheCallIsLogged) {
    mwk_test::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    ::chmod((dir / "data").c_str(), 0700);
    mwk_test::LogCapture log;
    GrantEveryoneAccess(compat::Utf8ToWide((dir / "data").string()), true);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "data").c_str(), &st), 0);
    // The mask drops the file type bits that stat also reports. The folder was set to 0700 before
    // the call and must still have exactly those rights, despite the name of the function.
    EXPECT_EQ(st.st_mode & 0777u, 0700u);
    EXPECT_THAT(log.text(), HasSubstr("keeps its default access rights"));
}

}  // namespace
