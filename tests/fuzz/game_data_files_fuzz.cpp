// The game's data files with any bytes: config.xml (the constants table), tutorial.xml,
// map_actions.xml, end_level_dialog_data.xml, billing.xml (the store's catalogue) and
// stickers.xml. Byte 0 chooses the file; the rest goes through the seed editor over the
// shipped file, and every table the reader filled is read back.
#include "src/game/base/gameconstants.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/store/purchasemanager.h"

#include "engine/core/settings.h"

#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A provider that answers nothing: the catalogue is read, no sale or details request runs.
class QuietProvider : public purchase::CPurchaseBase {
public:
    // Requests end here with no answer passed back, so the input affects only what is read from
    // the catalogue.
    bool Unnamed2(const purchase::Attributes&) override { return false; }
    void Buy(const purchase::Attributes&) override {}
    void Unnamed4(const purchase::Attributes&) override {}
    void Unnamed5(const purchase::Attributes&) override {}
    void Consume(const purchase::Attributes&) override {}
    void RequestDetails(const std::list<purchase::Attributes>&) override {}
    void RequestDetails(const purchase::Attributes&) override {}
};

// The values index both kNames and the seeds, so the three lists must keep one order. kFiles stays
// last: it sizes the arrays and bounds the choice made from byte 0.
enum File { kConfig, kTutorial, kMapActions, kEndLevel, kBilling, kStickers, kFiles };

const char* const kNames[kFiles] = {"config.xml", "tutorial.xml", "map_actions.xml", "end_level_dialog_data.xml",
                                    "billing.xml", "stickers.xml"};

// The settings-based readers parse text directly, while the tutorial, the store and the stickers
// open path themselves; the caller must have written the same bytes there first. Summing into a
// volatile keeps the reads from being optimised away.
void ReadBack(File file, const std::filesystem::path& path, const std::string& text) {
    volatile std::size_t sink = 0;
    switch (file) {
    case kConfig: {
        mwk::core::CSettingsGroup root;
        if (!root.LoadXmlFromMemory(text.data(), text.size())) return;
        game::CGameConstants table;
        game::CGameConstants::Read(root, table);
        // The range takes in -1 and kProducts itself, and the same index goes to every getter,
        // whatever the size of its own table. The pet and enemy getters return pointers that may
        // be null, so they are only compared.
        for (int i = -1; i <= game::CGameConstants::kProducts; ++i)
            sink = sink + static_cast<std::size_t>(table.GetProductConfig(i).life_time) +
                   table.GetGoalConfig(i).name.size() + (table.GetPetConfig(i) != nullptr) +
                   (table.GetEnemyConfig(i) != nullptr) + table.GetHouseConfig(i).name.size() +
                   table.FormatGoalText(i, i).size();
        break;
    }
    case kTutorial: {
        game::CTutorialManager tutorial;
        tutorial.Load(path.wstring());
        // A name the edited file does not hold, such as the empty one, may give no step, so the
        // pointer is tested before use.
        for (const char* name : {"dummy", "first_start_level", "chicken", "", "x"})
            if (game::TutorialStep* step = tutorial.GetStep(name)) sink = sink + static_cast<std::size_t>(step->GetStepNumber());
        sink = sink + tutorial.IsShopTipShown();
        break;
    }
    case kMapActions: {
        mwk::core::CSettingsGroup root;
        if (!root.LoadXmlFromMemory(text.data(), text.size())) return;
        std::vector<game::CMapActionWindow::Scheme> bigs, smalls;
        game::CMapActionWindow::ReadSchemes(root, bigs, smalls);
        for (const auto* list : {&bigs, &smalls})
            for (const auto& scheme : *list) sink = sink + static_cast<std::size_t>(scheme.count) + scheme.positions.size();
        break;
    }
    case kEndLevel: {
        mwk::core::CSettingsGroup root;
        if (!root.LoadXmlFromMemory(text.data(), text.size())) return;
        // The handle owns a reference to the dialog for the rest of this case, so no explicit
        // release is needed.
        mwk::misc::CRefHandle<game::CEndLevelDialog> dialog(new game::CEndLevelDialog(false));
        dialog->ReadSuggestions(root.FindChild("end_level_dialog_data"));
        for (const auto& [type, list] : dialog->GetSuggestions()) sink = sink + static_cast<std::size_t>(type) + list.size();
        break;
    }
    case kBilling: {
        // Declared before the front end, which receives its address through parts, so it is still
        // alive when the front end is released at the end of the case.
        purchase::CPurchaseManager manager;
        manager.RegisterBuiltInProviders();
        manager.RegisterProvider(game::CInAppPurchaseWin::kProvider, [] { return std::make_unique<QuietProvider>(); });
        game::CInAppPurchaseWin::Parts parts;
        parts.manager = &manager;
        parts.catalogue = path.wstring();
        // A fixed time keeps a run dependent on the input alone, so the same bytes give the same
        // result.
        parts.clock = [] { return 0; };
        auto* front = new game::CInAppPurchaseWin(parts);
        // Both ends go one step outside the pack numbers 0 to kPackCount - 1, so prices are also
        // asked for packs that do not exist.
        for (int pack = -1; pack <= game::CInAppPurchaseWin::kPackCount; ++pack) sink = sink + front->GetPriceText(pack).size();
        front->Release();
        break;
    }
    case kStickers: {
        game::CStickersAlbum album;
        album.Load(path.wstring());
        for (const auto& [id, group] : album.GetGroups()) sink = sink + static_cast<std::size_t>(group->CountOwned()) + group->stickers.size();
        sink = sink + static_cast<std::size_t>(album.GetRarestCollectionId());
        break;
    }
    // Not reached from the entry point, whose remainder stays below kFiles; it completes the
    // switch over the enum.
    case kFiles: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made on the first input and shared by all later ones; the folder goes away when the process
    // ends.
    static const std::filesystem::path folder = fuzz_scratch::Folder("data_files_fuzz_");
    // Read once, in the order of File. A file that cannot be read leaves an empty seed, and
    // Prepare then takes the input bytes as they stand instead of as edits.
    static const std::string seeds[kFiles] = {
        fuzz_scratch::Read(GAME_FUZZ_PROJECT "/config.xml"),   fuzz_scratch::Read(GAME_FUZZ_PROJECT "/tutorial.xml"),
        fuzz_scratch::Read(GAME_FUZZ_PROJECT "/map_actions.xml"),
        fuzz_scratch::Read(GAME_FUZZ_PROJECT "/end_level_dialog_data.xml"),
        fuzz_scratch::Read(GAME_FUZZ_PROJECT "/billing.xml"),  fuzz_scratch::Read(GAME_FUZZ_PROJECT "/stickers.xml")};
    // Byte 0 picks the file and byte 1 is the seed editor's mode, so both must be present.
    if (size < 2) return 0;
    const File file = static_cast<File>(data[0] % kFiles);
    // With the bytes 8, 1, 0, 5, 32 the file is 8 % 6 = 2, map_actions.xml; mode 1 then edits its
    // seed, and the triple 0, 5, 32 flips bit 5 of the character at position 5.
    const std::string text = fuzz_seed::Prepare(seeds[file], data + 1, size - 1);
    const std::filesystem::path path = folder / kNames[file];
    // Must come before ReadBack, since three of the readers load from this path. Each input
    // overwrites the file of its kind, so nothing from an earlier input is left in it.
    fuzz_scratch::Write(path, text);
    ReadBack(file, path, text);
    return 0;
}
