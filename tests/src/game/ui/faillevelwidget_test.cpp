// The suggestion panel of a lost level, loaded from its element by the toolkit's loaders with
// test pictures and strings: the icon fitted into its box, the prize text in place of the
// first "%d", and the icon and its plate following the panel's hidden flag a frame later.
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/faillevelwidget.h"

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/strings.h"

#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;

// Stands in for the external string source with a map the test fills. The returned pointer leads
// into the map's own string and holds until that entry is changed or removed.
struct SuggestionStrings : mwk::res::IExtStringsSource {
    std::map<int, std::wstring> texts;
    // An unknown id gives null, not an empty text.
    const wchar_t* GetString(int id) override {
        auto it = texts.find(id);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
};

// Fixture that loads the panel from an element naming the children the widget looks for. The
// pictures, strings and profile are in place before the widget exists, and the widget goes before
// them.
class FailLevelWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Load, which creates the nested boxes, images and labels by their type
        // keys.
        mwk::gui::RegisterWidgetTypes();
        services = std::make_unique<gui_test::PictureServices>();
        services->add("wide", wide.texture.get());
        services->add("tall", tall.texture.get());
        strings = mwk::res::CStringsFactory::CreateInstance();
        source = std::make_shared<SuggestionStrings>();
        source->texts = {{501, L"Build the %d and try %d again"}, {502, L"Houses make goods faster."},
                         {503, L"No number here"}};
        strings->SetExtStringsSource(source);
        // Called for its effect: the profile has to exist, since SetSuggestion changes nothing
        // without one.
        game::CNetworkProfile::GetInstance();
        widget = WidgetRef(new game::CFailLevelWidget());
        // icon_rect is the 100 x 50 box the icon is fitted into. The icon and its plate sit one
        // level down, in the panel box, and the icon starts at 10 x 10, a size no fitted picture
        // in these tests has.
        widget->Load(gui_test::Element(R"(<suggestion_widget width="400" height="200">
            <box_widget id="icon_rect" width="100" height="50"/>
            <box_widget id="panel"><image_widget id="prize_back" width="120" height="60"/>
              <image_widget id="prize_icon" width="10" height="10"/></box_widget>
            <label_widget id="suggestion_text"/><label_widget id="suggestion_text2"/>
          </suggestion_widget>)"),
                     mwk::core::CSettingsGroupPtr());
    }
    // Takes things down from the user to the used: the widget first, then the strings, the
    // profile, the network client and finally the pictures.
    void TearDown() override {
        widget = WidgetRef();
        mwk::res::CStringsFactory::DestroyInstance();
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        services.reset();
    }
    // The search goes through all levels, because the icon and its plate are grandchildren. The
    // pointer is borrowed from the tree.
    mwk::gui::CBaseWidget* child(const char* name) const { return widget->FindChild(name, true).Get(); }
    // A missing child or one that is not a label gives "(none)", which differs from an empty label
    // and from all expected texts.
    std::wstring text(const char* name) const {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(child(name));
        return label ? label->GetText() : L"(none)";
    }
    // Has no check for null, so the name must be one from the element loaded in SetUp.
    bool hidden(const char* name) const { return (child(name)->GetFlags() & WF_HIDDEN) != 0; }

    using WidgetRef = mwk::misc::CRefHandle<game::CFailLevelWidget>;
    // One picture is wider than the box's proportions and one is taller, so that each side of the
    // box gets to set the scale.
    gui_test::TestPicture wide{200, 40, 0xFFFF0000u};
    gui_test::TestPicture tall{20, 100, 0xFF00FF00u};
    std::unique_ptr<gui_test::PictureServices> services;
    // Borrowed; the factory owns the instance and destroys it in TearDown.
    mwk::res::CStringsFactory* strings = nullptr;
    std::shared_ptr<SuggestionStrings> source;
    WidgetRef widget;
};

}  // namespace

// A free function, because the factory registers a plain function pointer. The widget it returns
// has no owner until a handle takes it.
mwk::gui::CWidget* MakeFailLevelWidget() { return new game::CFailLevelWidget(); }

TEST_F(FailLevelWidgetTest, TheWidgetFactoryMakesItUnderItsTypeKey) {
    mwk::gui::CWidgetFactory::Instance()->Register(CFixedString88("suggestion_widget"), &MakeFailLevelWidget);
    // The handle takes over the new widget and releases it at the end of the test.
    mwk::misc::CRefHandle<mwk::gui::CWidget> made(
            mwk::gui::CWidgetFactory::Instance()->Create(CFixedString88("suggestion_widget")));
    EXPECT_NE(dynamic_cast<game::CFailLevelWidget*>(made.Get()), nullptr);
    EXPECT_NE(dynamic_cast<mwk::gui::CButtonWidget*>(made.Get()), nullptr) << "it is a button";
}

// The prize name replaces a single placeholder. The text with two shows that the later "%d" stays
// as written, so the string is not passed through a formatter that would expect a second argument.
TEST_F(FailLevelWidgetTest, OnlyTheFirstPercentDTakesThePrizeText) {
    widget->SetSuggestion(CFixedString88("wide"), 501, 502, "Mill");
    EXPECT_EQ(text("suggestion_text"), L"Build the Mill and try %d again");
    EXPECT_EQ(text("suggestion_text2"), L"Houses make goods faster.");
    widget->SetSuggestion(CFixedString88("wide"), 503, 502, "Mill");
    EXPECT_EQ(text("suggestion_text"), L"No number here") << "a text without %d is shown as it is";
}

// The scale is the smaller of the two ratios: 200 x 40 allows 0.5 by width and 1.25 by height, so
// 0.5 gives 100 x 20. The missing picture comes last, so its size has to drop from 10 x 50 to
// nothing and cannot pass as the starting state.
TEST_F(FailLevelWidgetTest, TheIconFitsItsBoxKeepingItsAspect) {
    const struct {
        const char* id;
        float width, height;
        bool hidden;
    } cases[] = {
            {"wide", 100.0f, 20.0f, false},  // 200 x 40 into 100 x 50: scale 0.5
            {"tall", 10.0f, 50.0f, false},   // 20 x 100: scale 0.5 by the height
            {"missing", 0.0f, 0.0f, true},   // no picture: nothing to fit, hidden
    };
    for (const auto& c : cases) {
        widget->SetPrizeIcon(CFixedString88(c.id));
        // The size is right straight after the call, before any update.
        EXPECT_EQ(child("prize_icon")->GetActualSize().width, c.width) << c.id;
        EXPECT_EQ(child("prize_icon")->GetActualSize().height, c.height) << c.id;
        // The hidden flag follows in the update, so it is checked after this and not together with
        // the size.
        widget->UpdateTree();
        EXPECT_EQ(hidden("prize_icon"), c.hidden) << c.id;
    }
}

// The icon and plate copy the panel's hidden flag during UpdateTree. Code that hides the panel
// therefore sees them unchanged until the next frame.
TEST_F(FailLevelWidgetTest, HidingThePanelHidesTheIconAndItsPlateAtTheNextFrame) {
    widget->SetSuggestion(CFixedString88("wide"), 501, 502, "Mill");
    widget->UpdateTree();
    EXPECT_FALSE(hidden("prize_icon"));
    EXPECT_FALSE(hidden("prize_back"));
    widget->AddFlags(WF_HIDDEN);
    EXPECT_FALSE(hidden("prize_icon")) << "not before the frame";
    widget->UpdateTree();
    EXPECT_TRUE(hidden("prize_icon"));
    EXPECT_TRUE(hidden("prize_back"));
    // Clears the one bit and leaves any other flags of the widget as they are.
    widget->SetFlags(widget->GetFlags() & ~WF_HIDDEN);
    widget->UpdateTree();
    EXPECT_FALSE(hidden("prize_icon"));
    EXPECT_FALSE(hidden("prize_back"));
}

// Checks that the call backs out before touching any child: the label is as empty as it was loaded
// and the icon keeps its 10 from the element.
TEST_F(FailLevelWidgetTest, WithoutTheProfileTheSuggestionChangesNothing) {
    // TearDown releases the profile once more, so Release has to accept being called when it is
    // already gone.
    game::CNetworkProfile::Release();
    widget->SetSuggestion(CFixedString88("wide"), 501, 502, "Mill");
    EXPECT_EQ(text("suggestion_text"), L"");
    EXPECT_EQ(child("prize_icon")->GetActualSize().width, 10.0f);
}
