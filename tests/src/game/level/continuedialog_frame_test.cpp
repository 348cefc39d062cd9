// The continue offer as a player sees it at 4:3, 16:9 and 21:9, judged on the drawn frame: each
// button's text stands inside the button's border (the offer's text, the key's picture and the
// price side by side, none on another), and in the middle of the button's height.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/gameplaywindow.h"

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using text_boxes::Rect;

class ContinueDialogFrameTest : public level_test::OwnedLevelTest {};

TEST_P(ContinueDialogFrameTest, EachButtonsTextStandsInsideItsBorderAndInTheMiddleOfItsHeight) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(2, 1));
    game::CContinueLevelDialog* dialog = game::CContinueLevelDialog::Show();
    ASSERT_NE(dialog, nullptr);
    world.Frames(3);
    screen_test::DrawnFrame drawn(world);
    const std::string name = Size() + "-continue";
    const screen_test::Frame all = drawn.Draw(name);

    // The border of the buttons' picture: 4 of its 150 pixels across, 4 of its 60 down.
    struct Part {
        const char* button;
        std::vector<const char*> labels;
    };
    for (const Part& part : {Part{"skip_button", {"skip_label"}},
                             Part{"continue_button", {"continue_label", "label_continue_button"}}}) {
        mwk::gui::CWidget* button = dialog->GetChildWidget(part.button);
        ASSERT_NE(button, nullptr) << part.button;
        const Rect box = text_boxes::BoxOf(button);
        const float bx = (box.right - box.left) * 4 / 150, by = (box.bottom - box.top) * 4 / 60;
        const Rect inside{box.left + bx, box.top + by, box.right - bx, box.bottom - by};
        std::vector<Rect> texts;
        for (const char* id : part.labels) {
            const std::string where = Size() + ": " + id;
            auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(dialog->GetChildWidget(id));
            ASSERT_NE(label, nullptr) << where;
            ASSERT_FALSE(label->GetText().empty()) << where;
            const Rect text = text_boxes::TextBoxOf(label);
            EXPECT_TRUE(text.Within(text_boxes::BoxOf(label))) << where << ": the text " << text << " runs out of "
                                                               << text_boxes::BoxOf(label);
            for (const Rect& other : texts) EXPECT_FALSE(text.Overlaps(other)) << where << " lies on " << other;
            texts.push_back(text);
            // Drawn: every pixel of the text inside the button's border, and the text's rows
            // around the middle of the button's height.
            const std::vector<screen_test::Pixel> ink =
                    drawn.Changed(all, drawn.DrawWithout({label}, name + "-without-" + id),
                                  {box.left - 60, box.top - 60, box.right + 60, box.bottom + 60});
            ASSERT_FALSE(ink.empty()) << where << " is not drawn";
            float top = 1e9f, bottom = -1e9f;
            int off = 0;
            for (const screen_test::Pixel& p : ink) {
                const mwk::misc::CPoint2f at = drawn.DesignPoint(all, p);
                off += at.X < inside.left || at.X > inside.right || at.Y < inside.top || at.Y > inside.bottom ? 1 : 0;
                top = std::min(top, at.Y);
                bottom = std::max(bottom, at.Y);
            }
            EXPECT_EQ(off, 0) << where << ": " << off << " pixels of the text lie on or off the border of " << box;
            EXPECT_NEAR((top + bottom) / 2, (box.top + box.bottom) / 2, static_cast<float>(label->GetFont()->m_PixelHeight) / 6)
                    << where << ": the text stands from " << top << " to " << bottom << " in the button from " << box.top
                    << " to " << box.bottom;
        }
        // The offer's key picture stands between its text and the price.
        if (part.labels.size() == 2) {
            const mwk::gui::CImageWidget* key = nullptr;
            for (const mwk::gui::CWidgetRef& c : button->GetChildren())
                if (auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(c.Get());
                    image && image->GetActualSize().width < box.right - box.left - 1)
                    key = image;
            ASSERT_NE(key, nullptr) << Size() << ": the price has no key picture";
            const Rect picture = text_boxes::BoxOf(key);
            EXPECT_TRUE(picture.Within(inside)) << Size() << ": the key " << picture;
            EXPECT_TRUE(texts[0].right <= picture.left + 0.5f && picture.right <= texts[1].left + 0.5f)
                    << Size() << ": the key " << picture << " is not between the text " << texts[0] << " and the price "
                    << texts[1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ContinueDialogFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
