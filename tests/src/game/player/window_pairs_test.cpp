// The reading of which window the code opens over which (window_pairs.h): on sources written for
// it, and on the game's own, where the windows over windows that a person found bright must be.
#include "window_pairs.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> PairsOf(const window_pairs::Sources& sources) {
    std::set<std::string> out;
    for (const window_pairs::Pair& pair : sources.pairs) {
        std::string opened;
        for (const std::string& c : pair.opened) opened += (opened.empty() ? "" : "|") + c;
        out.insert(pair.opener + " -> " + opened);
    }
    return out;
}

TEST(WindowPairs, OpeningsAreFollowedThroughFunctionsSettersAndHelpers) {
    mwk_test::TempDir dir;
    dir.write("ui/dialogs.h", R"src(
class CWindow : public mwk::gui::CWindow {};
class CAskDialog : public CWindow {};
class CSmallAsk final : public CAskDialog {};
template <class T>
T* ShowCentredOver(CWindow* parent, T* window) {
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}
)src");
    dir.write("ui/dialogs.cpp", R"src(
CAskDialog* CAskDialog::Show(CWindow* parent) { return ShowCentredOver(parent, new CAskDialog()); }
// A free function that hands its parent on.
CAskDialog* AskAbout(CWindow* owner, int what) { return CAskDialog::Show(owner); }
void SetShopOpener(ShopOpener opener) { g_Shop = std::move(opener); }
void OpenShop(CWindow* parent) { if (g_Shop) g_Shop(parent); }
)src");
    dir.write("app/app.cpp", R"src(
void Install() {
    SetShopOpener([](CWindow* parent) { CShopWindow::Show(parent); });
}
CShopWindow* CShopWindow::Show(CWindow* parent) {
    mwk::misc::CRefHandle<CShopWindow> w(new CShopWindow());
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(w.Get()));
    return w.Get();
}
)src");
    dir.write("map/house.cpp", R"src(
int CHouseWindow::OnEvent(const char* name, CBaseWidget* sender) {
    if (name[0] == '{') return 0;  // a brace in a character literal
    const char* text = "CNotOpened::Show(this)";
    // CCommented::Show(this);
    if (sender) AskAbout(this, 1);
    else OpenShop(this);
    return 1;
}
void CHouseWindow::Update() {
    auto* dialog = new CSmallAsk();
    ShowChildWindow(mwk::gui::CBaseWindowRef(dialog));
}
void CHouseWindow::Other() { CAskDialog::Show(m_Parent); }
)src");
    const window_pairs::Sources sources = window_pairs::Scan(dir.path());
    EXPECT_EQ(PairsOf(sources), (std::set<std::string>{"CHouseWindow -> CAskDialog", "CHouseWindow -> CShopWindow",
                                                       "CHouseWindow -> CSmallAsk"}));
    EXPECT_TRUE(sources.IsA("CSmallAsk", "CWindow"));
    EXPECT_FALSE(sources.IsA("CWindow", "CSmallAsk"));
}

// A window held by pointer, in a member or a local, opens as its own opener does: the pair is
// the held window's class and what the call opens (a mailbox row opens the news over the mailbox
// it holds). A pointer to something not a window opens no pair.
TEST(WindowPairs, OpeningsThroughAHeldWindowPointerAreFollowed) {
    mwk_test::TempDir dir;
    dir.write("ui/window.h", R"src(
class CWindow : public mwk::gui::CWindow {};
class CMailbox : public CWindow {};
class CNews : public CWindow {};
class CPopup : public CWindow {};
class CStickers : public CWindow {};
class CList : public CWidget {};
class CRow : public CWidget {
    void Activate();
    static bool OnTap(void* user);
    CMailbox* m_Mailbox;  // not owned
    CList* m_List = nullptr;
};
)src");
    dir.write("ui/window.cpp", R"src(
CNews* CNews::Show(CWindow* over) { return ShowCentredOver(over, new CNews()); }
CPopup* CPopup::Show(CWindow* parent, int what) {
    mwk::misc::CRefHandle<CPopup> popup(new CPopup());
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(popup.Get()));
    return popup.Get();
}
template <class T>
T* ShowCentredOver(CWindow* parent, T* window) {
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window));
    return window;
}
void CRow::Activate() {
    CMailbox* mailbox = m_Mailbox;
    if (kind == 3) CNews::Show(mailbox);
    else CPopup::Show(m_Mailbox, 7);
    CPopup::Show(m_List, 1);
}
CStickers* CStickers::Show(CWindow* over) { return ShowCentredOver(over, new CStickers()); }
bool CRow::OnTap(void* user) {
    auto* self = static_cast<CRow*>(user);
    CStickers::Show(self->m_Mailbox);
    return true;
}
)src");
    const window_pairs::Sources sources = window_pairs::Scan(dir.path());
    EXPECT_EQ(PairsOf(sources), (std::set<std::string>{"CMailbox -> CNews", "CMailbox -> CPopup", "CMailbox -> CStickers"}));
}

// The windows over windows a person found bright are among what the game's code opens, so the
// gallery must open each of them.
TEST(WindowPairs, TheGamesOwnOpeningsIncludeWhatAPersonFoundBright) {
    const window_pairs::Sources sources = window_pairs::Scan(mwk_test::sourceDir() / "src" / "game");
    const std::set<std::string> pairs = PairsOf(sources);
    for (const char* pair : {"CMapHouseWindow -> CMapNotificationWindow", "CMapMiniBillingWindow -> CYesNoDialog",
                             "CRouletteWindow -> CReturnYesNoDialog", "CMapBillingWindow -> CBuyCompleteDialog",
                             "CMapHouseWindow -> CNoMoreStarsWindow", "CMapMessagesManagerWindow -> CMapNewsWindow",
                             "CMapMessagesManagerWindow -> CStickersPopup",
                             // A stone's tap on the map's scene, through the view's pointer to its map.
                             "CMapWindow -> CUnderconstructionDialog"})
        EXPECT_TRUE(pairs.count(pair)) << pair;
    bool houseOverLevelFailed = false;
    for (const window_pairs::Pair& pair : sources.pairs)
        houseOverLevelFailed |= pair.opener == "CEndLevelDialog" && pair.opened.count("CMapHouseProcessWindow");
    EXPECT_TRUE(houseOverLevelFailed) << "a house window over \"Level failed\"";
    EXPECT_TRUE(sources.IsA("CMapHouseProcessWindow", "CMapHouseWindow"));
}

}  // namespace
