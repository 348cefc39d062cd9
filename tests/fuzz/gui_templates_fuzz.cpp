// GUI assets as a package hands them to the GUI templates factory: the layouts document,
// then (after the first NUL) the templates document. Each window the asset defines (up to
// 16) is built from its template, laid out, asked for its assets, updated and pointed at;
// nothing may fault whatever the documents hold. Inputs are taken as they stand or as edits
// of the shipped screens and dialogs with a window of every control kind added, whose
// templates name further templates (combo box, tabs, list, table, edit), so that the
// fuzzer starts inside the nested template lookups.
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "engine/res/guifactory.h"
#include "engine/res/resourcemanager.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"
#include "test_font.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace {

using mwk::res::CFixedString88;

// Each *_template attribute here except window_template names an id defined in kNestedTemplates,
// so the two constants must change together: combobox_template="cb" leads to cb, which in turn
// names bb, lt and ll. An id renamed on one side only would end that chain of lookups.
const char kControlsWindow[] =
    "  <window id=\"fuzz_controls\" window_template=\"dialog\" x=\"10\" y=\"10\" width=\"900\" height=\"700\""
    " orient=\"vertical\">\n"
    "    <insets left=\"10\" top=\"5\" right=\"10\" bottom=\"5\"/>\n"
    "    <hbox>\n"
    "      <combobox_widget id=\"combo\" combobox_template=\"cb\" list_height=\"3\" width=\"200\" height=\"40\">\n"
    "        <strings><string text=\"hay\"/><string text=\"straw\"/></strings>\n"
    "      </combobox_widget>\n"
    "      <button_widget id=\"go\" button_template=\"bb\" text=\"Go\" flex=\"1\" height=\"40\"/>\n"
    "    </hbox>\n"
    "    <tab_widget id=\"tabs\" tab_template=\"tt\" height=\"60\"/>\n"
    "    <list_widget id=\"list\" list_template=\"ll\" height=\"100\"/>\n"
    "    <table_widget id=\"table\" table_template=\"tbl\" height=\"100\"/>\n"
    "    <edit_widget id=\"edit\" edit_template=\"ed\" height=\"30\" text=\"farm\"/>\n"
    "    <vbox flex=\"1\">\n"
    "      <checkbox_widget id=\"check\" checkbox_template=\"cx\" height=\"20\"/>\n"
    "      <slider_widget id=\"slider\" slider_template=\"sl\" height=\"20\"/>\n"
    "      <label_widget id=\"label\" label_template=\"lt\" text=\"Hay and straw\" height=\"20\"/>\n"
    "      <progress_bar_widget id=\"bar\" height=\"10\"/>\n"
    "      <image_box_widget id=\"ibox\" imagebox_template=\"ib\" height=\"30\"/>\n"
    "      <drag_box_widget id=\"drag\" drag_box_template=\"db\" height=\"30\"/>\n"
    "      <scroll_widget id=\"scroll\" scroll_template=\"vs\" height=\"40\"/>\n"
    "    </vbox>\n"
    "  </window>\n";

// Templates refer to one another by id, some of them two steps deep: cb names ll, and ll names the
// scroll template vs. The edit template ed uses the horizontal hs instead, so both scroll
// directions are covered.
const char kNestedTemplates[] =
    "  <label_template id=\"lt\" font=\"fixed\"/>\n"
    "  <scroll_template id=\"vs\" vertical=\"true\" back_image=\"sback\" thumb_image=\"sthumb\"/>\n"
    "  <scroll_template id=\"hs\" vertical=\"false\" back_image=\"hback\"/>\n"
    "  <list_template id=\"ll\" font=\"fixed\" scroll_template=\"vs\" background=\"lback\"/>\n"
    "  <button_template id=\"bb\" image=\"button_background\" label_template=\"lt\" sound_on_press=\"click\"/>\n"
    "  <combobox_template id=\"cb\" button_template=\"bb\" label_template=\"lt\" list_template=\"ll\""
    " back_image=\"cback\"><label_insets left=\"4\" right=\"4\"/></combobox_template>\n"
    "  <tab_template id=\"tt\" button_template=\"bb\" label_template=\"lt\" tab_offset_left=\"10\" tab_space=\"5\"/>\n"
    "  <table_template id=\"tbl\" scroll_template=\"vs\" default_back_image=\"cell\" lines_image=\"narrow\"/>\n"
    "  <edit_template id=\"ed\" font=\"fixed\" cursor_image=\"caret\" scroll_template=\"hs\"/>\n"
    "  <checkbox_template id=\"cx\" box_image=\"box\" check_image=\"check\" check_time=\"250\"/>\n"
    "  <slider_template id=\"sl\" slider_image=\"track\" thumb_image=\"thumb\"/>\n"
    "  <imagebox_template id=\"ib\"><insets left=\"3\" top=\"4\"/></imagebox_template>\n"
    "  <drag_box_template id=\"db\" threshold=\"20\"/>\n";

// Reads in binary so the bytes reach the seed unchanged. A file that cannot be opened also yields
// empty text, so the abort covers a missing file as well as an empty one.
std::string ReadShipped(const char* name) {
    std::ifstream f(std::string(MWK_GUI_CONTENT) + "/" + name, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(f), {}};
    if (text.empty()) std::abort();
    return text;
}

// The shipped documents with the additions put before their closing tags.
std::string Seed() {
    std::string layouts = ReadShipped("layouts.gui");
    std::string templates = ReadShipped("templates.gui");
    // The last closing tag is sought, so the added text lands inside the root element and after
    // the shipped entries. Each offset belongs to its own string, so inserting into one document
    // leaves the other's offset valid.
    const std::size_t gui = layouts.rfind("</GUI>");
    const std::size_t tmpl = templates.rfind("</GUITemplates>");
    if (gui == std::string::npos || tmpl == std::string::npos) std::abort();
    layouts.insert(gui, kControlsWindow);
    templates.insert(tmpl, kNestedTemplates);
    // The separator has to be a char: appending the literal "\0" would add nothing and leave no
    // cut between the documents.
    return layouts + '\0' + templates;
}

// Block 0 holds the layouts and block 1 the templates. The texts are copied because the blocks
// carry their own heap arrays, marked kHeapArray to match new[]; the result is not freed here but
// handed to OnNewResource.
mwk::res::CAssetData* Blocks(const std::string& a, const std::string& b) {
    auto* data = new mwk::res::CAssetData();
    data->count = 2;
    const std::string* texts[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // An empty text still gets a one-byte array, while its recorded size stays 0. The copy has
        // no terminating NUL, so a reader must go by the size.
        auto* copy = new unsigned char[texts[i]->empty() ? 1 : texts[i]->size()];
        std::memcpy(copy, texts[i]->data(), texts[i]->size());
        data->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
    }
    return data;
}

}  // namespace

// libFuzzer calls this once before the first input, so the factories, widget types and font are in
// place for every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine log goes to a private folder of this run, not the user's.
    ::setenv("MWK_TEMP_DIR", fuzz_scratch::Folder("guifuzz-").c_str(), 1);
    mwk::res::CResourceManager::CreateInstance();
    mwk::res::CGuiFactory::CreateInstance();
    mwk::gui::RegisterWidgetTypes();
    static gfx_test::FixedMetricFont font;
    // Any non-empty font id gets the same font, so an edited font name still resolves; only an
    // empty id gives null. The font is static because the lookup outlives this function.
    mwk::gui::CLabelWidget::SetFontLookup([](const CFixedString88& id) { return id.IsEmpty() ? nullptr : font.get(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed = Seed();
    const std::string input = fuzz_seed::Prepare(seed, data, size);
    // The first NUL divides the input: "ab\0cd" gives layouts "ab" and templates "cd", and later
    // NULs stay in the templates. Without a NUL, substr takes the whole input as layouts and an
    // empty GUITemplates element stands in.
    const std::size_t cut = input.find('\0');
    const std::string layouts = input.substr(0, cut);
    const std::string templates = cut == std::string::npos ? "<GUITemplates/>" : input.substr(cut + 1);

    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    const CFixedString88 id("fuzz");
    if (factory->OnNewResource(factory->CreateAssetDesc(id, CFixedString88("hd"), CFixedString88("Gui")),
                               Blocks(layouts, templates)) != mwk::res::kResultOk)
        return 0;
    std::list<CFixedString88> ids;
    factory->GetAssetDependencies(ids, id);
    int built = 0;
    for (const auto& [name, element] : factory->FindAsset(id)->templates) {
        // Counted before loading, so a window whose template fails to load also uses up one of the
        // 16 tries.
        if (++built > 16) break;
        mwk::misc::CRefHandle<mwk::gui::CWindow> window(new mwk::gui::CWindow());
        if (!window->LoadTemplate(name)) continue;
        window->UpdateLayout();
        ids.clear();
        window->GetAssetDependencies(ids, CFixedString88());
        window->Update();
        // For the added window, which spans 10,10 to 910,710, the first two points fall inside and
        // the last lies left of and below it.
        for (mwk::gui::CPoint2i p : {mwk::gui::CPoint2i{20, 20}, mwk::gui::CPoint2i{300, 60}, mwk::gui::CPoint2i{-5, 9000}}) {
            // Move, press and release all run with pass 0 before the same sequence repeats with
            // pass 1.
            for (int pass : {0, 1}) {
                window->OnMouseMove(p, 0, pass);
                window->OnMouseDown(p, 0, 0, pass);
                window->OnMouseUp(p, 0, 0, pass);
            }
        }
    }
    // Every input registers under the same id, so it is released before the next one. The window
    // handles have already gone out of scope by then.
    factory->ReleaseResource(id);
    return 0;
}
