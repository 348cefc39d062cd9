// Widgets and windows loaded from GUI templates through the GUI templates factory.
#include "engine/gui/widget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "engine/res/resourcemanager.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::gui;
using mwk::res::CAssetData;
using mwk::res::CGuiFactory;

namespace {

// Lists the id in its "src" key, then its children's.
class ImageWidget : public CWidget {
public:
    // The base call fills in the common widget keys before the subclass adds its own. The id is
    // kept in a std::string, so it stays valid whatever happens to the settings group later.
    void Load(const mwk::core::CSettingsGroupPtr& e, const mwk::core::CSettingsGroupPtr& t) override {
        CWidget::Load(e, t);
        m_Src = e->GetValue(mwk::core::CSettingsGroup::Key("src"));
    }
    // The widget's own id goes in before the base call, so the order of the finished list shows
    // the order in which widgets were visited. The last check of the test depends on this.
    mwk::res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& f) override {
        ids.push_back(CFixedString88(m_Src));
        return CWidget::GetAssetDependencies(ids, f);
    }
    std::string m_Src;
};

// Builds the asset as the factory expects it here: block 0 holds the GUI text and block 1 the
// templates. Each text is copied into its own new[] array to match the kHeapArray tag, and the
// sizes leave out the terminating zero.
CAssetData* twoBlocks(const std::string& a, const std::string& b) {
    auto* d = new CAssetData();
    d->count = 2;
    const std::string* texts[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        auto* copy = new unsigned char[texts[i]->size()];
        std::memcpy(copy, texts[i]->data(), texts[i]->size());
        d->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
    }
    return d;
}

}  // namespace

TEST(GuiWidgetTest, WindowsBuildTheirChildrenFromTemplates) {
    mwk::res::CResourceManager::CreateInstance();
    CGuiFactory* factory = CGuiFactory::CreateInstance();
    RegisterWidgetTypes();
    // Children are created by their tag name, so "image" has to be registered before LoadTemplate
    // runs.
    CWidgetFactory::Instance()->Register(CFixedString88("image"),
                                         CWidgetFactory::Creator([]() -> CWidget* { return new ImageWidget(); }));
    EXPECT_TRUE(CWidgetFactory::Instance()->IsRegistered(CFixedString88("box_widget")));
    EXPECT_EQ(CWidgetFactory::Instance()->Create(CFixedString88("label")), nullptr);

    // The second image has different id and src values, so the name check and the dependency check
    // cannot pass by mixing the two up.
    const std::string gui =
        "<?xml version=\"1.0\"?>\n<GUI><window id=\"main\" x=\"5\"><image id=\"a\" src=\"a\"/>"
        "<image id=\"inner\" src=\"b\"/><label text=\"x\"/></window></GUI>";
    const std::string templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>";
    ASSERT_EQ(factory->OnNewResource(factory->CreateAssetDesc(CFixedString88("screens"), CFixedString88("hd"),
                                                              CFixedString88("Gui")),
                                     twoBlocks(gui, templates)),
              mwk::res::kResultOk);

    mwk::misc::CRefHandle<CWindow> window(new CWindow());
    ASSERT_TRUE(window->LoadTemplate(CFixedString88("main")));
    EXPECT_EQ(window->GetName().Str(), "main");
    EXPECT_EQ(window->GetPos().X, 5.0f);
    // The background and the two widgets (the label type is not registered).
    ASSERT_EQ(window->GetChildren().size(), 3u);
    EXPECT_TRUE(window->FindChild("__mwk_window_background", false));
    // Both added on layer 0 take layer 1; the later one goes above.
    EXPECT_EQ(window->GetChildren()[0]->GetName().Str(), "inner");
    EXPECT_FALSE(window->GetChildWindow());
    // An id without a template is reported by the return value.
    EXPECT_FALSE(window->LoadTemplate(CFixedString88("nothing")));

    std::list<CFixedString88> ids;
    ASSERT_EQ(factory->GetAssetDependencies(ids, CFixedString88("screens")), mwk::res::kResultOk);
    // One default window per template, listing what its widgets need in child order.
    std::vector<std::string> got;
    for (const auto& id : ids) got.push_back(id.Str());
    // "inner" sits before "a" among the children, so its src "b" is listed first. The background
    // adds no entry.
    EXPECT_EQ(got, (std::vector<std::string>{"b", "a"}));

    CGuiFactory::DestroyInstance();
    // The maker is set through a static call, so it can still be cleared after the factory
    // instance is gone.
    CGuiFactory::SetWindowMaker(nullptr);
    mwk::res::CResourceManager::DestroyInstance();
}
