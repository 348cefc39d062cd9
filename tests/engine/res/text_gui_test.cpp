// The GUI templates factory: GUI assets into settings trees, the template index, applying
// and finding templates, and the dependencies of an asset's templates.
#include "engine/res/guifactory.h"
#include "res_test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// A window that records what it was loaded from.
class FakeWindow : public IGuiTemplateWidget {
public:
    // The count of live windows lets the fixture find windows that were not released.
    FakeWindow() { ++live; }
    ~FakeWindow() override { --live; }
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override {
        loadedFrom = element->GetValue(CFixedString88("text"));
        templatesName = templates->GetName().Str();
        ++loads;
    }
    void OnCreated() override { ++afterLoads; }
    // Reports the loaded text as the dependency, so a test can choose the ids through its XML; the
    // text "fail" makes the window report an error instead.
    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override {
        EXPECT_TRUE(filter.IsEmpty());
        if (loadedFrom == "fail") return kResultFail;
        ids.push_back(CFixedString88(loadedFrom));
        return kResultOk;
    }
    std::string loadedFrom, templatesName;
    int loads = 0, afterLoads = 0;
    static inline int live = 0;
};

const char* kTemplates = "<?xml version=\"1.0\"?>\n<GUITemplates><button id=\"b\" text=\"shared\"/></GUITemplates>\n";

std::string guiDoc(const std::string& body) { return "<?xml version=\"1.0\"?>\n<GUI>" + body + "</GUI>\n"; }

// Block 0 is the GUI document and block 1 the shared templates. The extra byte keeps the
// allocation from being empty for an empty text; it is not counted in the size.
CAssetData* twoBlocks(const std::string& a, const std::string& b) {
    auto* d = new CAssetData();
    d->count = 2;
    const std::string* texts[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        auto* copy = new unsigned char[texts[i]->size() + 1];
        std::memcpy(copy, texts[i]->data(), texts[i]->size());
        d->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
    }
    return d;
}

class GuiTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        factory = CGuiFactory::CreateInstance();
        CGuiFactory::SetWindowMaker([] { return GuiWidgetHandle(new FakeWindow()); });
    }
    void TearDown() override {
        // The factory is destroyed before the window maker is taken away, and the count of windows
        // is checked last, when nothing should hold one any more.
        CGuiFactory::DestroyInstance();
        CGuiFactory::SetWindowMaker(nullptr);
        ResFixture::TearDown();
        EXPECT_EQ(FakeWindow::live, 0);
    }
    ResultCode load(const char* id, const std::string& gui, const std::string& templates = kTemplates) {
        return factory->OnNewResource(factory->CreateAssetDesc(N(id), N("hd"), N("Gui")), twoBlocks(gui, templates));
    }
    std::string applied(const char* templateId) {
        misc_window = new FakeWindow();
        GuiWidgetHandle handle(misc_window);
        if (!factory->ApplyTemplate(N(templateId), handle)) return "<none>";
        EXPECT_EQ(misc_window->afterLoads, 1);
        EXPECT_EQ(misc_window->templatesName, "GUITemplates");
        return misc_window->loadedFrom;
    }
    CGuiFactory* factory = nullptr;
    FakeWindow* misc_window = nullptr;
};

}  // namespace

// Groups may be nested to any depth here: "deep" lies two groups down and is found by its id
// alone.
TEST_F(GuiTest, TemplatesAreIndexedByIdWithNestedGroups) {
    ASSERT_EQ(load("gui",
                   guiDoc("<window id=\"main\" text=\"first\"/>"
                          "<gui_group id=\"grp\"><gui_group><dialog id=\"deep\" text=\"nested\"/></gui_group></gui_group>"
                          "<window id=\"main\" text=\"second\"/>"
                          "<label text=\"no id\"/>")),
              kResultOk);
    EXPECT_EQ(applied("main"), "second");  // the later duplicate wins
    EXPECT_EQ(applied("deep"), "nested");
    EXPECT_EQ(applied("grp"), "<none>");   // a group is never a template
    EXPECT_EQ(applied(""), "no id");
    EXPECT_EQ(applied("missing"), "<none>");
    // An empty handle is refused even though the template exists.
    EXPECT_FALSE(factory->ApplyTemplate(N("main"), GuiWidgetHandle()));

    FakeWindow widget;
    // The widget lives on the stack. Holding a reference of its own keeps the count above zero, so
    // that releasing a handle to it does not delete it.
    widget.AddRef();
    EXPECT_TRUE(factory->LoadTemplateInto(N("deep"), &widget));
    // ApplyTemplate calls OnCreated once after loading; LoadTemplateInto leaves that to its
    // caller.
    EXPECT_EQ(widget.afterLoads, 0);
    EXPECT_FALSE(factory->LoadTemplateInto(N("deep"), nullptr));
    EXPECT_FALSE(factory->LoadTemplateInto(N("nope"), &widget));
}

// "alpha" is loaded second and still wins, so the order of ids decides and not the order of
// loading. Releasing it brings the template of "zeta" back into view.
TEST_F(GuiTest, TheAssetWhoseIdSortsFirstWins) {
    ASSERT_EQ(load("zeta", guiDoc("<w id=\"shared\" text=\"zeta\"/>")), kResultOk);
    ASSERT_EQ(load("alpha", guiDoc("<w id=\"shared\" text=\"alpha\"/>")), kResultOk);
    EXPECT_EQ(applied("shared"), "alpha");
    ASSERT_EQ(factory->ReleaseResource(N("alpha")), kResultOk);
    EXPECT_EQ(applied("shared"), "zeta");
    EXPECT_EQ(factory->ReleaseResource(N("alpha")), kResultNotFound);
}

TEST_F(GuiTest, ResultCodesOfBadAssets) {
    EXPECT_EQ(load("nodecl", "<GUI/>"), kResultBadData);
    EXPECT_EQ(load("empty", ""), kResultBadData);
    // The second document parses, but its root is not "GUITemplates", which gives a different code
    // from a document that cannot be read.
    EXPECT_EQ(load("notemplates", guiDoc(""), guiDoc("")), kResultNotFound);
    EXPECT_EQ(load("ok", guiDoc("")), kResultOk);
    EXPECT_EQ(load("ok", guiDoc("")), kResultDuplicate);
    // Only the templates: nothing to index, but the asset loads.
    EXPECT_EQ(load("onlytemplates", kTemplates, kTemplates), kResultOk);
    EXPECT_FALSE(factory->HasResource(N("nodecl")));

    LogCapture log;
    auto* other = new CountedDesc(N("Font"), N("f"), N("hd"));
    EXPECT_EQ(factory->OnNewResource(other, twoBlocks(guiDoc(""), kTemplates)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CCGuiFactory::OnNewResource called with invalid asset: f"));
    // The refused descriptor has been deleted by the factory.
    EXPECT_EQ(CountedDesc::live, 0);

    // A GUI asset needs both blocks; with one it is refused.
    auto* one = new CAssetData();
    one->count = 1;
    EXPECT_EQ(factory->OnNewResource(factory->CreateAssetDesc(N("one"), N("hd"), N("Gui")), one), kResultBadData);
}

TEST_F(GuiTest, FindTemplateAndDependenciesLoadTheAsset) {
    writeCollection("g.col", "gui", {"screens"});
    writeDesc("g.col", "screens", "Gui", {"<profile id=\"hd\" file=\"screens_gui.xml\" templates_file=\"tpl.xml\"/>"});
    write("assets/g.col/screens_gui.xml",
          guiDoc("<window id=\"w1\" text=\"img1\"/><gui_group><window id=\"w2\" text=\"img2\"/></gui_group>"));
    write("assets/g.col/tpl.xml", kTemplates);
    ASSERT_EQ(rm()->Init(N("hd"), true), kResultOk);

    mwk::core::CSettingsGroupPtr group, templates;
    ASSERT_TRUE(factory->FindTemplate(N("screens"), group, templates, N("window"), "w1", false));
    // Nothing had loaded the asset before; FindTemplate did so itself.
    EXPECT_TRUE(factory->HasResource(N("screens")));
    EXPECT_EQ(group->GetValue(CFixedString88("text")), "img1");
    EXPECT_EQ(templates->GetName().Str(), "GUITemplates");
    // "w2" lies inside a group and the search does not go into groups here. The call still returns
    // true and hands back the shared empty group, so a caller has to look at the group and not
    // just at the result.
    ASSERT_TRUE(factory->FindTemplate(N("screens"), group, templates, N("window"), "w2", false));
    EXPECT_EQ(group, mwk::core::CSettingsGroup::Empty());
    ASSERT_TRUE(factory->FindTemplate(N("screens"), group, templates, N("window"), "w2", true));
    EXPECT_EQ(group->GetValue(CFixedString88("text")), "img2");

    mwk::core::CSettingsGroupPtr untouched;
    // For an unknown asset the call returns false and leaves the group argument as it was.
    EXPECT_FALSE(factory->FindTemplate(N("unknown"), untouched, templates, N("window"), "w1", false));
    EXPECT_FALSE(untouched);

    std::list<CFixedString88> ids;
    ASSERT_EQ(factory->GetAssetDependencies(ids, N("screens")), kResultOk);
    // A window is loaded from each of the two templates and asked for its dependencies, including
    // the one in the nested group, in document order.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.front().Str(), "img1");
    EXPECT_EQ(ids.back().Str(), "img2");
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("")), kResultWrongState);
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("unknown")), kResultFail);

    ASSERT_EQ(load("failing", guiDoc("<window id=\"f\" text=\"fail\"/>")), kResultOk);
    // An error from one window becomes the result of the whole call.
    EXPECT_EQ(factory->GetAssetDependencies(ids, N("failing")), kResultFail);
}
