/*
 * Turns an XML list into records keyed by id text and hands their strings out on demand.
 * GetInstance creates the single table and has Load fill it; Get then looks a record up by number.
 * The records hold only string ids, so the wording is fetched from the strings factory at each
 * GetCurrentLevelText or GetUpgradeText call.
 */
#include "src/game/live/rouletteamenities.h"

#include "src/game/base/decimaltext.h"
#include "src/game/base/readfile.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/res/strings.h"

namespace game {

namespace {

CRouletteAmenities* g_amenities = nullptr;

constexpr std::size_t kMaxFileBytes = 1 << 20;  // the file is outside input
constexpr int kLastId = 13;

int Attr(const mwk::core::CSettingsGroup& e, const char* key) { return ReadDecimal(e.GetValue(key).c_str()); }

// The factory answers an unknown id with a marker text (and id 0 with "$"): both read as missing.
std::wstring Text(int id) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings && id > 0 ? strings->GetString(id) : nullptr;
    if (!text || std::wstring(text) == L"! string " + std::to_wstring(id) + L" is not found !") return {};
    return text;
}

}  // namespace

CRouletteAmenities* CRouletteAmenities::GetInstance() {
    if (!g_amenities) {
        g_amenities = new CRouletteAmenities();
        // A failed Load is not tried again: the empty table stays in use until Release.
        g_amenities->Load(L"project/roulette_amenities.xml");
    }
    return g_amenities;
}

void CRouletteAmenities::Release() {
    // Record pointers handed out by Get die here with the table that owns them.
    delete g_amenities;
    g_amenities = nullptr;
}

bool CRouletteAmenities::Load(const std::wstring& path) {
    m_Amenities.clear();
    mwk::core::CSettingsGroup document;
    if (!LoadSmallXmlGameFile(document, path, kMaxFileBytes)) return false;
    const mwk::core::CSettingsGroupPtr root = document.FindChild("roulette_amenities");
    const mwk::core::CSettingsGroupPtr data = root ? root->FindChild("amenities_data") : mwk::core::CSettingsGroupPtr();
    if (!data) {
        mwk::core::CLog::Instance()->LogMessage("roulette", 2, "no amenities in %S", path);
        return false;
    }
    for (const mwk::core::CSettingsGroupPtr& e : data->GetChildren()) {
        const int id = Attr(*e, "id");
        if (id < 0 || id > kLastId) continue;
        auto amenity = std::make_unique<RouletteAmenity>();
        // Id 0 gives -1, the type the roulette window treats as no boost.
        amenity->buff_type = id - 1;
        amenity->current_level_text = Attr(*e, "current_level");
        amenity->image = e->GetValue("image");
        if (const mwk::core::CSettingsGroupPtr upgrades = e->FindChild("upgrades")) {
            // One entry per child, each starting at 0, which Text reads as missing. With two
            // children, levels 1 and 2 fill indexes 0 and 1, while a level of 0 or 3 is dropped.
            amenity->upgrade_texts.assign(upgrades->GetChildren().size(), 0);
            for (const mwk::core::CSettingsGroupPtr& u : upgrades->GetChildren()) {
                const int index = Attr(*u, "level") - 1;
                if (index >= 0 && index < static_cast<int>(amenity->upgrade_texts.size()))
                    amenity->upgrade_texts[index] = Attr(*u, "next_level");
            }
        }
        // The key is the attribute's own text, so Get finds a record only if the file writes the
        // id as std::to_string does. A repeated id replaces the earlier record.
        m_Amenities.insert_or_assign(e->GetValue("id"), std::move(amenity));
    }
    return true;
}

const RouletteAmenity* CRouletteAmenities::Get(int id) const {
    auto it = m_Amenities.find(std::to_string(id));
    return it == m_Amenities.end() ? nullptr : it->second.get();
}

std::wstring CRouletteAmenities::GetCurrentLevelText(const RouletteAmenity& amenity) {
    return Text(amenity.current_level_text);
}

std::wstring CRouletteAmenities::GetUpgradeText(const RouletteAmenity& amenity, int level) {
    if (level < 0 || level >= static_cast<int>(amenity.upgrade_texts.size())) return {};
    return Text(amenity.upgrade_texts[level]);
}

}  // namespace game
