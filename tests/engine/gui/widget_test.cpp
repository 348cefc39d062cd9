// Widgets and windows loaded from GUI templates through the GUI templates factory.
#include "engine/gui/widget.h"
#include "engine/res/resourcemanager.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace mwk::gui;
using mwk::res::CAssetData;
using mwk::res::CGuiFactory;

namespace {

// Private data folders for the log and everything else of this process.
[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

class ImageWidget : public CBaseWidget {
public:
    mwk::res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) override {
        ids.push_back(CFixedString88(GetValue("src")));
        return mwk::res::kResultOk;
    }
};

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
    CWidgetTypeRegistry::Instance().Register("image", [] { return mwk::misc::CRefHandle<CBaseWidget>(new ImageWidget()); });
    EXPECT_TRUE(CWidgetTypeRegistry::Instance().Has("window"));
    EXPECT_FALSE(CWidgetTypeRegistry::Instance().Create("label"));

    const std::string gui =
        "<?xml version=\"1.0\"?>\n<GUI><window id=\"main\" title=\"Hello\"><image src=\"a\"/>"
        "<window id=\"inner\"><image src=\"b\"/></window><label text=\"x\"/></window></GUI>";
    const std::string templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>";
    ASSERT_EQ(factory->OnNewResource(factory->CreateAssetDesc(CFixedString88("screens"), CFixedString88("hd"),
                                                              CFixedString88("Gui")),
                                     twoBlocks(gui, templates)),
              mwk::res::kResultOk);

    mwk::misc::CRefHandle<CWindow> window(new CWindow());
    ASSERT_TRUE(window->LoadTemplate(CFixedString88("main")));
    EXPECT_EQ(window->GetName(), "main");
    EXPECT_EQ(window->GetValue("title"), "Hello");
    ASSERT_EQ(window->GetChildren().size(), 2u);  // the label type is not registered
    EXPECT_EQ(window->GetChildren()[1]->GetName(), "inner");
    EXPECT_FALSE(window->GetChildWindow());
    EXPECT_FALSE(window->LoadTemplate(CFixedString88("nothing")));

    std::list<CFixedString88> ids;
    ASSERT_EQ(factory->GetAssetDependencies(ids, CFixedString88("screens")), mwk::res::kResultOk);
    // One default window per template (only "main": "inner" lies inside it), listing what
    // its widgets need, nested windows included.
    std::vector<std::string> got;
    for (const auto& id : ids) got.push_back(id.Str());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));

    CGuiFactory::DestroyInstance();
    CGuiFactory::SetWindowMaker(nullptr);
    mwk::res::CResourceManager::DestroyInstance();
}
