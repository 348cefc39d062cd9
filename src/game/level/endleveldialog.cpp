/*
 * Builds and runs the window shown when a level ends, won or lost. The constructor moves the
 * suggestion rotation on, and Show loads the layout, centres the window and calls Fill. Fill notes
 * the stars held so far, sets up the won or lost view, reports the result to the profile and then
 * draws the stars, so the old and new counts can be compared. A loss also picks one suggestion
 * from the level's record and looks up its picture and texts in the data read by Load. Presses
 * arrive in OnEvent and lead to a restart, another window or Close.
 */
#include "src/game/level/endleveldialog.h"

#include "src/game/ui/mainmenuhook.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/readfile.h"
#include "src/game/level/aim.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/starstable.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/faillevelwidget.h"
#include "src/game/ui/maprequests.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace game {

namespace {

constexpr std::size_t kMaxDataBytes = 256 * 1024;
// One past the last valid type, 11, so HouseShopState returns null for it too.
constexpr int kNoHouse = 12;
constexpr int kHouseTypes = 12;

// A static inside the function exists from the first call on, whatever order the program's other
// globals are set up in.
CEndLevelDialog::HouseWindowOpener& HouseWindowOpenerSlot() {
    static CEndLevelDialog::HouseWindowOpener opener;
    return opener;
}

void Log(const char* text) { mwk::core::CLog::Instance()->LogMessage("game", 3, "end-level dialog: %s", text); }


// Null outside 0 to 11, so a bad type in a level record does not index past the productions;
// callers test the result before reading levels.
const ShopState* HouseShopState(const CNetworkProfile& profile, int type) {
    return type >= 0 && type < kHouseTypes ? &profile.GetShopStates().productions[type] : nullptr;
}

// Null and widgets that are not clips are ignored, so a layout without the clip does no harm.
void ResetClip(mwk::gui::CWidget* widget, bool play) {
    auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(widget);
    if (!clip) return;
    clip->GetClip().Rewind();
    if (play) clip->GetClip().Play();
}

// The format must hold exactly one int conversion; text beyond 63 characters is cut off.
std::string Number(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

}  // namespace

void CEndLevelDialog::SetHouseWindowOpener(HouseWindowOpener opener) { HouseWindowOpenerSlot() = std::move(opener); }

// Shared by all dialogs: each ended level makes a new one, so counters kept in the dialog would
// start over every time.
CEndLevelDialog::Rotation& CEndLevelDialog::GetRotation() {
    static Rotation rotation;
    return rotation;
}

// The level data is set in the initialiser list because AdvanceRotation reads it.
CEndLevelDialog::CEndLevelDialog(bool won) : m_LevelData(CLevelData::GetCurrent()), m_Won(won) { AdvanceRotation(); }

CEndLevelDialog::~CEndLevelDialog() = default;

// Runs once per dialog, won or lost. The first dialog of a mission sets both counters to 0;
// further ones of the same mission move on, so repeated tries bring different suggestions.
void CEndLevelDialog::AdvanceRotation() {
    if (!m_LevelData) return;
    Rotation& rotation = GetRotation();
    const int mission = m_LevelData->GetMission();
    if (mission != rotation.lastMission) {
        rotation = {mission, 0, 0};
        return;
    }
    ++rotation.boosterAndPet;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record = profile ? profile->GetMissionLevel(mission, m_LevelData->GetLevel()) : nullptr;
    if (!record || record->suggested_houses.empty()) return;
    // The counter keeps growing and is wrapped on use: with 3 houses, a count of 4 picks entry 1.
    const LevelRecord::House& entry = record->suggested_houses[rotation.house % record->suggested_houses.size()];
    if (entry.type == kNoHouse) return;
    // A house still below the needed level whose upgrade is under way stays suggested.
    const ShopState* shop = HouseShopState(*profile, entry.type);
    if (shop && shop->level < entry.upgrade && shop->target_level != shop->level) return;
    ++rotation.house;
}

void CEndLevelDialog::Show(ILevelWindow* window, bool won) {
    if (!window) return;
    if (won)
        window->OnLevelCompleted();
    else
        window->ShowLevelLost(false);
}

CEndLevelDialog* CEndLevelDialog::Show(CWindow* parent, bool won) {
    if (!parent) {
        Log("no level window");
        return nullptr;
    }
    // The handle keeps the dialog alive while it is set up and lets go on return. After that the
    // parent's reference holds it, so callers must not delete the returned pointer.
    mwk::misc::CRefHandle<CEndLevelDialog> dialog(new CEndLevelDialog(won));
    if (!dialog->LoadTemplate(mwk::gui::CFixedString88("end_level_dialog"))) Log("no layout 'end_level_dialog'");
    if (auto* background = dynamic_cast<mwk::gui::CImageWidget*>(
                dialog->FindChild("__mwk_window_background", false).Get())) {
        mwk::graphics::CImage& image = background->GetImage();
        // Clears the nine-slice bit alone and leaves the image's other flags as they were.
        image.SetFlags(image.GetFlags() & ~std::uint32_t(mwk::graphics::CImage::FlagNineSlice));
    }
    // Sizes must be settled before the dialog is centred, and before Fill, which places some
    // children by their width.
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    dialog->Fill();
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

void CEndLevelDialog::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    CWindow::Load(element, templates);
    mwk::core::CSettingsGroup document;
    std::wstring path;
    // Widens the path character by character, which is right only for plain ASCII.
    for (const char* c = kDataFile; *c; ++c) path.push_back(static_cast<wchar_t>(*c));
    // On failure m_Suggestions stays empty; FindSuggestion then finds nothing and the suggestion
    // panel is hidden.
    if (!LoadSmallXmlGameFile(document, path, kMaxDataBytes)) {
        Log("no suggestions: the data file cannot be read");
        return;
    }
    ReadSuggestions(document.FindChild("end_level_dialog_data"));
}

namespace {

// A whole number of the data file; text that is none reads as 0 with a log line (the
// settings reader throws on it).
int DataInt(const mwk::core::CSettingsGroup& element, const char* key) {
    const std::string& text = element.GetValue(key);
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars takes a minus but no plus, so "+5" needs its sign skipped.
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Empty text is 0 without a log line. "12a" stops before the end and a number too big for int
    // sets an error, so both are logged and read as 0.
    if (text.empty() || (ec == std::errc() && end == last)) return value;
    mwk::core::CLog::Instance()->LogMessage("game", 2, "end-level data: %s \"%s\" is no whole number, read as 0", key,
                                            text.c_str());
    return 0;
}

}  // namespace

// Ids in the data count from 1 while the suggestion kinds count from 0, hence the + 1 in the
// comparisons and in FindSuggestion. A type whose id lies outside 1 to the number of types is
// skipped, and a repeated id replaces the earlier list.
void CEndLevelDialog::ReadSuggestions(const mwk::core::CSettingsGroupPtr& root) {
    if (!root) return;
    mwk::core::CSettingsGroupPtr data = root->FindChild("data");
    mwk::core::CSettingsGroupPtr types = data ? data->FindChild("suggestion_by_types") : nullptr;
    if (!types) return;
    const int typeCount = static_cast<int>(types->GetChildren().size());
    const CGameConstants& constants = CGameConstants::GetInstance();
    for (const mwk::core::CSettingsGroupPtr& type : types->GetChildren()) {
        const int id = DataInt(*type, "id");
        if (id < 1 || id > typeCount) continue;
        std::vector<Suggestion> list;
        for (const mwk::core::CSettingsGroupPtr& element : type->GetChildren()) {
            Suggestion s;
            s.id = DataInt(*element, "id");
            s.image = mwk::gui::CFixedString88(element->GetString("image").c_str());
            s.description1 = DataInt(*element, "description_01");
            s.description2 = DataInt(*element, "description_02");
            std::wstring name;
            // Houses take five ids each, one per level: 1 to 5 belong to house 0 and 6 to 10 to
            // house 1, so id 7 gives (7 - 1) / 5 = 1. The lower bound matters because (0 - 1) / 5
            // is also 0 and would give an id of 0 the first house's name.
            if (id == kHouse + 1 && s.id >= 1)
                name = constants.GetHouseConfig((s.id - 1) / 5).name;
            else if (id == kBooster + 1)
                name = constants.GetBuff(s.id - 1).name;
            else if (id == kServicePet + 1)
                if (const AnimalConfig* pet = constants.GetHelperPetConfig(s.id - 1)) name = pet->name;
            s.name = mwk::gui::CFixedString88(mwk::core::WideToAnsi(name).c_str());
            list.push_back(s);
        }
        m_Suggestions[id] = std::move(list);
    }
}

void CEndLevelDialog::Update() {
    CWindow::Update();
    // The player went to play a mission for stars from a window over this one: the level is
    // left for the map, which opens that mission.
    if (!m_Closed && !GetChildWindow() && GetMapWindowRequests().count(0) > 0) Close();
    // The count is read again on every turn, so the loop stays in range if Apply changes the list.
    if (CNotificationManager* notifications = CNotificationManager::GetInstance())
        for (int i = 0; i < notifications->GetCount(); ++i)
            if (NotificationInfo* n = notifications->GetAt(i); n && !n->done) notifications->Apply(n);
}

void CEndLevelDialog::PauseSounds() {
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(true);
}

// Moves the child sideways only: 200 wide in a dialog of 800 puts it at x = 300.
void CEndLevelDialog::CentreChildHorizontally(const char* name) {
    if (mwk::gui::CWidget* child = GetChildWidget(name))
        child->SetPosXY((GetSize().width - child->GetSize().width) / 2.0f, child->GetPos().Y);
}

void CEndLevelDialog::Fill() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Without a profile or level data the dialog stays as laid out, and no result is reported.
    if (!profile || !m_LevelData) return;
    const int mission = m_LevelData->GetMission();
    mwk::gui::CWidget* stars = GetChildWidget("stars_clip");
    if (stars) {
        stars->AddFlags(mwk::gui::WF_HIDDEN);
        ResetClip(stars, false);
    }
    const MissionState* before = profile->GetMissionState(mission);
    const MissionRecord* record = profile->GetMission(mission);
    // Must be read before ReportResult, which can change the count. ShowStars needs the old value
    // to tell a star just won from one held already.
    m_CompletedBefore = before && record ? before->EarnedStars(record->level_count) : 0;
    // Mission 1 lost with no star yet is a special case: the result is not reported, and FillLost
    // leaves replay as the one way on.
    const bool firstLoss = mission == 1 && !m_Won && m_CompletedBefore == 0;
    HideChildWidget("share_button");
    HideChildWidget("share_button_2");
    if (m_Won)
        FillWon();
    else
        FillLost(firstLoss);
    if (!firstLoss) ReportResult();
    // Record and state are asked for again, since the report may have changed them.
    ShowStars(profile->GetMission(mission), profile->GetMissionState(mission));
    if (auto* table = dynamic_cast<CTableExtWidget*>(FindChild("table", false).Get())) {
        const std::list<CLevelGoal>& goals = m_LevelData->GetGoals();
        for (auto goal = goals.rbegin(); goal != goals.rend(); ++goal)
            if (CGoalCell* cell = CGoalCell::Create(*goal)) table->AddCell(mwk::gui::CWidgetRef(cell));
    }
    // Has to come before the Play calls below, or the fanfare would be paused along with the
    // level's sounds.
    PauseSounds();
    mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance();
    if (m_Won) {
        if (audio) audio->Play(mwk::gui::CFixedString88("fanfare_level_complete"));
        if (stars) {
            // Halves the laid-out size, so Fill must run just once per dialog; a second run would
            // halve it again.
            stars->SetSize(stars->GetSize().width * 0.5f, stars->GetSize().height * 0.5f);
            stars->SetFlags(stars->GetFlags() & ~std::uint32_t(mwk::gui::WF_HIDDEN));
            ResetClip(stars, true);
        }
    } else if (audio) {
        audio->Play(mwk::gui::CFixedString88("fail_screen"));
    }
}

void CEndLevelDialog::FillWon() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record =
            profile && m_LevelData ? profile->GetMissionLevel(m_LevelData->GetMission(), m_LevelData->GetLevel()) : nullptr;
    if (!record) return;
    for (const char* name : {"suggestion_widget", "defeat_text", "done_button", "replay_button", "text_play_again"})
        HideChildWidget(name);
    // Prize objects count from 1; a smaller id means this level gives none, and the plain text
    // takes the place of picture and caption.
    if (record->object_id < 1) {
        HideChildWidget("image_prize");
        HideChildWidget("text_prize");
    } else {
        HideChildWidget("text_without_quest_prize");
        SetChildTextUtf8("text_prize", "$506");
        auto* image = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget("image_prize"));
        auto* text = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("text_prize"));
        if (image) image->SetImage(CGameConstants::GetInstance().GetQuestItemConfig(record->object_id).icon_image);
        if (image && text) {
            // The text and the picture sit side by side, centred together where the text was.
            const float imageX = image->GetPos().X;
            // The picture's laid-out X serves as the gap between the two. With a gap of 10, a
            // picture 50 wide and a text 200 wide at 400, the text moves to 400 - 260 / 2 = 270.
            const float textX =
                    text->GetPos().X - (text->GetSize().width + image->GetSize().width + imageX) * 0.5f;
            text->SetPosXY(textX, text->GetPos().Y);
            mwk::gui::CWidgetSize content;
            // The picture follows the width of the text itself, not that of its widget: a content
            // width of 120 puts it at 120 + 270 + 10 = 400.
            text->GetContentSize(content);
            image->SetPosXY(content.width + textX + imageX, image->GetPos().Y);
        }
    }
    CSocialProfile* social = CSocialProfile::GetInstance();
    // The share mark is a picture that offers sharing: with no social network there is nothing
    // to share to, as the dialogs' "Ask friends" is hidden there.
    if (!social || !social->IsSocialNetworkAvailable()) {
        HideChildWidget("facebook_button");
        HideChildWidget("facebook_tick");
    }
    if (!social || !social->IsLoggedIn()) {
        // Fill has already hidden both share buttons, so the map button stands alone and is
        // centred.
        CentreChildHorizontally("map_button");
        return;
    }
    const int level = m_LevelData->GetLevel();
    const MissionState* state = profile->GetMissionState(m_LevelData->GetMission());
    // Levels run from 1 to 3 and index the array from 0. This runs before ReportResult, so
    // all_goals still describes earlier plays; if it is set, the share button without the reward
    // count is shown.
    if (state && level >= 1 && level <= 3 && state->levels[level - 1].all_goals) {
        ShowChildWidget("share_button_2");
    } else if (mwk::gui::CWidget* share = ShowChildWidget("share_button")) {
        game::SetChildTextUtf8(share, "fb_count", Number("+%d", profile->GetConstants().og_mission_complete_real));
    }
}

void CEndLevelDialog::FillLost(bool firstLoss) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    for (const char* name : {"facebook_button", "facebook_tick", "victory_text", "image_prize",
                             "text_without_quest_prize", "text_prize", "map_button"})
        HideChildWidget(name);
    // With no life left the button stays in view but cannot be pressed.
    if (profile->GetCounters().lives < 1)
        if (mwk::gui::CWidget* replay = dynamic_cast<mwk::gui::CWidget*>(FindChild("replay_button", false).Get()))
            replay->AddFlags(mwk::gui::WF_DISABLED);
    if (firstLoss) DisableChildWidget("done_button");
    if (!firstLoss) {
        HideChildWidget("text_play_again");
        FillSuggestion();
    } else {
        // After a first loss there is no suggestion and no way out to the map, just the replay
        // button in the centre.
        HideChildWidget("suggestion_widget");
        HideChildWidget("done_button");
        CentreChildHorizontally("replay_button");
    }
}

void CEndLevelDialog::ShowStars(const MissionRecord* mission, const MissionState* state) {
    if (!mission || !state || !m_LevelData) {
        Log("no mission record or state: the stars stay as laid out");
        return;
    }
    // n is the number of levels, c the stars held now and b those held before, capped at c. Where
    // c and b differ, star c was won just now: its still picture is hidden and its clip shown
    // instead.
    const int n = mission->level_count, c = state->EarnedStars(n), b = std::min(m_CompletedBefore, c);
    const int level = m_LevelData->GetLevel();
    auto hide = [this](const std::string& name) { HideChildWidget(name); };
    auto show = [this](const std::string& name) { ShowChildWidget(name); };
    auto numbered = [](const char* stem, int i) { return std::string(stem) + std::to_string(i); };
    // Every clip starts hidden at one fixed size; the branches below bring back at most one.
    for (const char* clip : {"star_1_clip", "star_2_clip", "star_3_clip", "level2_star_1_clip", "level2_star_2_clip"})
        if (mwk::gui::CWidget* w = GetChildWidget(clip)) {
            w->AddFlags(mwk::gui::WF_HIDDEN);
            w->SetSize(kStarClipWidth, kStarClipHeight);
        }
    // Sets up the table first; the branches below then correct single widgets, so the order
    // matters.
    LayOutStarsTable(this, n, level, c);
    // A mission of one level uses star number 2 of the row, so a first win swaps star_2 for its
    // clip.
    if (n == 1) {
        if (c != 0 && b == 1) {
            hide("star_pointer_2");
        } else if (c != 0) {
            hide("star_2");
            hide("star_fx_2");
            show("star_2_clip");
        }
    } else if (n == 2) {
        // Missions of two levels have widgets of their own, with the level2_ prefix.
        if (c == 1) {
            hide("level2_star_2");
            if (b == 1) {
                hide("level2_star_pointer_1");
            } else {
                for (const char* name :
                     {"level2_star_pointer_2", "level2_star_current_2", "level2_star_1", "level2_star_fx_1"})
                    hide(name);
                show("level2_star_1_clip");
            }
        } else if (c == 2) {
            hide("level2_star_pointer_1");
            hide("level2_star_current_1");
            if (b == 2) {
                hide("level2_star_pointer_2");
            } else {
                hide("level2_star_2");
                hide("level2_star_fx_2");
                show("level2_star_2_clip");
            }
        }
    } else if (n == 3) {
        // A win points at the star just reached, a loss at the next one to earn: with c = 1 that
        // is pointer 1 or pointer 2. If all three stars were held before, there is no pointer.
        if (c < 3 || b != 3) show(numbered("star_pointer_", m_Won ? c : c + 1));
        // A loss marks the star after those earned, but not past the third: c = 2 and c = 3 both
        // give 3.
        show(numbered("star_current_", !m_Won && c <= 2 ? c + 1 : c));
        if (c != b && c >= 1 && c <= 3) {
            hide(numbered("star_", c));
            hide(numbered("star_fx_", c));
            show(numbered("star_", c) + "_clip");
        }
    }
}

void CEndLevelDialog::ReportResult() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !m_LevelData) return;
    // Losses are reported as well. A refusal is only logged, and ShowStars then draws whatever the
    // profile holds.
    if (!profile->CompleteMissionLevel(m_LevelData->GetMission(), m_LevelData->GetLevel(), m_Won,
                                       m_LevelData->GetPetcoinsCollected(), m_LevelData->GetLevelCounts()))
        Log("the level's result was not taken by the profile");
}

// A house that can be built or upgraded comes first, then the boosters and service pets the level
// offers, then the general suggestion. Just one house entry is tried per dialog; if it does not
// qualify, the choice moves on to the offers rather than to the next house.
CEndLevelDialog::SuggestionChoice CEndLevelDialog::ChooseSuggestion() {
    SuggestionChoice choice;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !m_LevelData) return choice;
    const LevelRecord* record = profile->GetMissionLevel(m_LevelData->GetMission(), m_LevelData->GetLevel());
    if (!record) return choice;
    Rotation& rotation = GetRotation();
    if (!record->suggested_houses.empty()) {
        const LevelRecord::House& entry = record->suggested_houses[rotation.house % record->suggested_houses.size()];
        const ShopState* shop = entry.type != kNoHouse ? HouseShopState(*profile, entry.type) : nullptr;
        // A house the player cannot build or upgrade now (its map house not open, the house before
        // it in the chain not built, an upgrade of the chain under way) gets no hint to do so.
        if (shop && shop->level < entry.upgrade && profile->CanBuildProductionHouse(entry.type) &&
            profile->ProductionHouseWait(entry.type) == 0)
            return {kHouse, entry.type, entry.upgrade, shop->level};
    }
    // What the level's start window offers. One held is taken in the next try, which needs a
    // life; one not held is bought.
    const bool canReplay = profile->GetCounters().lives >= 1;
    // Boosters and pets share one list and one counter, boosters first, so the rotation passes
    // through both kinds.
    std::vector<SuggestionChoice> offers;
    for (int kind : record->OfferedBoosters())
        if (const bool held = profile->GetBoosterStock(kind) > 0; !held || canReplay)
            offers.push_back({kBooster, kind, 0, 0, held});
    for (int kind : record->OfferedServicePets())
        if (const bool held = profile->GetServicePetStock(kind) > 0; !held || canReplay)
            offers.push_back({kServicePet, kind, 0, 0, held});
    if (offers.empty()) {
        choice.type = kGeneral;
        return choice;
    }
    // The wrapped value is stored back, and AdvanceRotation continues from it: 3 offers and a
    // count of 4 leave 1, the second offer. The empty list has to be ruled out above, as a
    // remainder by 0 is undefined.
    rotation.boosterAndPet %= static_cast<std::uint32_t>(offers.size());
    return offers[rotation.boosterAndPet];
}

void CEndLevelDialog::FillSuggestion() {
    // Kept in the member because OnEvent acts on the same choice when the panel is pressed.
    m_Choice = ChooseSuggestion();
    auto* widget = dynamic_cast<CFailLevelWidget*>(FindChild("suggestion_widget", false).Get());
    if (!widget) return;
    const Suggestion s = FindSuggestion(m_Choice);
    if (s.id == 0) {
        // Nothing in the data for this choice: no panel of empty rows to press.
        HideChildWidget("suggestion_widget");
        DisableChildWidget("suggestion_widget");
        return;
    }
    // A booster or pet the player does not hold gets a fixed buying text as its first line;
    // otherwise that line comes from the data.
    const bool buy = (m_Choice.type == kBooster || m_Choice.type == kServicePet) && !m_Choice.held;
    const int first = !buy ? s.description1 : m_Choice.type == kBooster ? kBuyBoosterText : kBuyServicePetText;
    widget->SetSuggestion(s.image, first, s.description2, s.name.c_str());
}

// Turns a choice back into an id of the data, the reverse of the numbering in ReadSuggestions:
// house type 2 at level 3 is 5 x 2 + 3 = 13, and booster 0 is id 1.
CEndLevelDialog::Suggestion CEndLevelDialog::FindSuggestion(const SuggestionChoice& choice) const {
    const auto list = m_Suggestions.find(choice.type + 1);
    if (list == m_Suggestions.end()) return {};
    // The data lists houses at levels 1 to 5; a house not built yet (level 0) is offered as
    // its first level, since 5 x type + 0 is the previous house's last level.
    const int id = choice.type == kHouse ? 5 * choice.index + std::max(choice.currentLevel, 1) : choice.index + 1;
    for (const Suggestion& s : list->second)
        if (s.id == id) return s;
    // An empty suggestion has id 0, which FillSuggestion takes as nothing found.
    return {};
}

// Null when the dialog's owner is not a game window, so callers test it before restarting or
// leaving the level.
CGameWindow* CEndLevelDialog::GetLevelWindow() const { return dynamic_cast<CGameWindow*>(GetOwner()); }

// Returns 1 for a press handled here and 0 for other events and senders.
int CEndLevelDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string who(sender->GetName().Str());
    if (who == "replay_button") {
        PauseSounds();
        if (CGameWindow* level = GetLevelWindow()) level->RestartLevel();
        // The dialog is only marked for removal; Close would leave the level that has just been
        // restarted.
        AddFlags(mwk::gui::WF_REMOVE);
    } else if (who == "done_button" || who == "map_button" || who == "map_button2") {
        Close();
    } else if (who == "share_button" || who == "share_button_2") {
        if (CSocialProfile* social = CSocialProfile::GetInstance(); social && m_LevelData)
            social->Share(m_LevelData->GetMission(), m_LevelData->GetLevel(), m_Won);
        // Both buttons go after one press, so a result is shared at most once from this dialog.
        HideChildWidget("share_button");
        HideChildWidget("share_button_2");
        CentreChildHorizontally("map_button");
    } else if (who == "suggestion_widget") {
        switch (m_Choice.type) {
            case kGeneral:
                if (CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, 4))
                    shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
                break;
            case kHouse:
                if (m_LevelData)
                    if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
                        tutorial->CompleteMissionSteps(m_LevelData->GetMission());
                // The opener comes from outside through SetHouseWindowOpener and may not have been
                // set.
                if (HouseWindowOpenerSlot())
                    HouseWindowOpenerSlot()(this, m_Choice.index, m_Choice.neededLevel);
                else
                    Log("no house window to open");
                break;
            case kBooster:
            case kServicePet:
                if (m_Choice.held) {
                    // Taken in the start window of the next try.
                    PauseSounds();
                    if (CGameWindow* level = GetLevelWindow()) level->RestartLevel();
                    AddFlags(mwk::gui::WF_REMOVE);
                } else {
                    CBuyBufServicePetDialogNew::Show(this, m_Choice.type == kBooster ? 0 : 1, m_Choice.index);
                }
                break;
            default:
                break;
        }
    } else {
        return 0;
    }
    return 1;
}

void CEndLevelDialog::Close() {
    // Update and the buttons can both get here, and the window may still exist for a while after
    // being marked. The flag is set before anything else, so the tutorial steps and the exit run
    // once.
    if (m_Closed) return;
    m_Closed = true;
    const int mission = m_LevelData ? m_LevelData->GetMission() : 0;
    if (m_Won) {
        if (CTutorialManager* tutorial = CTutorialManager::GetInstance()) {
            auto complete = [tutorial](const std::string& step) {
                // A step the tutorial does not know is passed over.
                if (TutorialStep* s = tutorial->GetStep(step.c_str())) s->Complete();
            };
            complete("user_press_ok_in_end_dialog");
            // Missions 2 to 5, by name as the tutorial file has them.
            static const std::array<const char*, 4> kPressOkSteps = {
                    "user_press_ok_in_end_dialog_second_level", "user_press_ok_in_end_dialog_third_level",
                    "user_press_ok_in_end_dialog_fourth_level", "user_press_ok_in_end_dialog_fifth_level"};
            static const std::array<const char*, 4> kSelectSteps = {
                    "second_level", "user_select_third_level", "user_select_fourth_level", "user_select_fifth_level"};
            // Mission 2 maps to index 0 and mission 5 to index 3, so both tables must keep the
            // same length and order.
            if (mission >= 2 && mission <= 5) {
                const auto index = static_cast<std::size_t>(mission - 2);
                complete(kPressOkSteps[index]);
                complete(kSelectSteps[index]);
            }
        }
    }
    PauseSounds();
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const MissionState::Level* first = profile ? profile->GetMissionLevelState(1, 1) : nullptr;
    if (first && first->reached) {
        if (CGameWindow* level = GetLevelWindow())
            level->ExitToMap(mission, m_LevelData ? m_LevelData->GetLevel() : 0);
    } else {
        // The player never finished the first level: start again from the main menu.
        if (profile) profile->Logout();
        OpenMainMenu();
    }
    // Set on both ways out, to the map and to the main menu.
    AddFlags(mwk::gui::WF_REMOVE);
}

}  // namespace game
