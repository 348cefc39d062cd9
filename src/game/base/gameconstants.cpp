/*
 * Builds the constants table once and answers lookups in it. The first GetInstance call fills one
 * static table through Read, and later calls return it as it is. Record lookups that return a
 * reference go through Checked, so a bad index yields an empty record, while those that return a
 * pointer answer null. Names that depend on a level are made by adding its number to a stored
 * prefix, and goal texts by formatting a string found through a stored text id.
 */
#include "src/game/base/gameconstants.h"

#include "engine/core/format.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/res/strings.h"

#include <atomic>
#include <string>

namespace game {

namespace {

// An index from data that falls outside its table: one shared empty record, one log line
// per accessor, never a read past the table.
template <class T>
const T& Checked(const T* table, int count, int index, const char* accessor) {
    // Both statics exist once per record type: GetCityProduct and GetCitySpecialProduct, both int,
    // share one log line.
    static const T empty{};
    if (index >= 0 && index < count) return table[index];
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        mwk::core::CLog::Instance()->LogMessage("constants", 3, "%s: index %i outside 0..%i", accessor, index,
                                                count - 1);
    // The empty record is all zeros and empty strings, so an index, goal or product in it reads 0,
    // just like a reference to the first entry.
    return empty;
}

// A stored id of "barn" and level 2 give "barn2"; an empty record's id gives just "2".
ConfigId WithLevel(const ConfigId& id, int level) {
    ConfigId out = id;
    out.AppendCStr(std::to_string(level).c_str());
    return out;
}

std::wstring GoalFormat(int textId) {
    auto* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? strings->GetString(textId) : nullptr;
    return text ? std::wstring(text) : std::wstring();
}

std::wstring Cut(std::wstring text) {
    if (text.size() > 256) text.resize(256);
    return text;
}

}  // namespace

namespace {
bool g_ConstantsRead = false;
}  // namespace

CGameConstants& CGameConstants::GetInstance() {
    static CGameConstants constants;
    if (!g_ConstantsRead) {
        // Set even when there is no description yet, so the first call has to come after the
        // description is loaded. Otherwise the table stays at its defaults, without the -1 and 37
        // that Read uses for "none".
        g_ConstantsRead = true;
        // Read clears the table too, but runs only with a description; this drops the old values
        // after ResetForTests when there is none. The object is overwritten in place, so
        // references to it stay valid.
        constants = CGameConstants();
        if (auto* description = mwk::core::CGameDescription::GetInstance(); description && description->m_Root)
            Read(*description->m_Root, constants);
    }
    return constants;
}

void CGameConstants::ResetForTests() { g_ConstantsRead = false; }

const GoalConfig& CGameConstants::GetGoalConfig(int goal) const {
    return Checked(goals, kGoals, goal, "GetGoalConfig");
}

std::wstring CGameConstants::FormatGoalText(int goal, int number) const {
    std::wstring format = GoalFormat(GetGoalConfig(goal).text_id);
    return Cut(mwk::core::FormatW(format, number));
}

std::wstring CGameConstants::FormatGoalProgress(int goal, int current, int target) const {
    // Without strings the format would be just "/%d" and print the current number in the target's
    // place.
    if (!mwk::res::CStringsFactory::GetInstance()) return {};
    // The goal's text prints the current number and the added part the target: "Eggs %d" with 3
    // and 10 gives "Eggs 3/10".
    std::wstring format = GoalFormat(GetGoalConfig(goal).text_id) + L"/%d";
    return Cut(mwk::core::FormatW(format, current, target));
}

const ProductConfig& CGameConstants::GetProductConfig(int product) const {
    return Checked(products, kProducts, product, "GetProductConfig");
}

const ProductPetConfig& CGameConstants::GetProductPetConfig(int pet) const {
    return Checked(product_pets, kProductPets, pet, "GetProductPetConfig");
}

ConfigId CGameConstants::GetProductPetIcon(int pet) const { return GetProductPetConfig(pet).icon_image; }

const AnimalConfig* CGameConstants::GetPetConfig(int animalType) const {
    // The cases below start at 4 because kProductPets is 4; a larger count would hide the cat.
    if (animalType >= 0 && animalType < kProductPets) return &product_pets[animalType];
    switch (animalType) {
    case 4: return &cat;
    case 5: return &dog;
    case 6: return &bear;
    case 7: return &ferret;
    case 8: return &butterfly;
    default: return nullptr;
    }
}

// Helpers are numbered apart from animal types: helper 0 is the dog, which GetPetConfig knows as
// type 5.
const AnimalConfig* CGameConstants::GetHelperPetConfig(int helper) const {
    switch (helper) {
    case 0: return &dog;
    case 1: return &cat;
    case 2: return &butterfly;
    default: return nullptr;
    }
}

const EnemyConfig* CGameConstants::GetEnemyConfig(int enemy) const {
    return enemy == 0 ? &bear : enemy == 1 ? &ferret : nullptr;
}

const HouseConfig& CGameConstants::GetHouseConfig(int house) const {
    return Checked(houses, kHouses, house, "GetHouseConfig");
}

ConfigId CGameConstants::GetHouseIcon(int house, int level) const {
    return WithLevel(GetHouseConfig(house).icon_image, level);
}

const StorageConfig& CGameConstants::GetStorageConfig(int storage) const {
    return Checked(storages, 2, storage, "GetStorageConfig");
}

ConfigId CGameConstants::GetStorageIcon(int storage, int level) const {
    return WithLevel(GetStorageConfig(storage).icon_image, level);
}

const TransportConfig& CGameConstants::GetTransportConfig(int transport) const {
    return Checked(transports, 2, transport, "GetTransportConfig");
}

ConfigId CGameConstants::GetTransportIcon(int transport, int level) const {
    return WithLevel(GetTransportConfig(transport).icon_image, level);
}

const CageConfig& CGameConstants::GetCageConfig(int cage) const { return Checked(cages, 2, cage, "GetCageConfig"); }

ConfigId CGameConstants::GetCageBuildName(int cage, int level) const {
    return WithLevel(GetCageConfig(cage).build_name, level);
}

ConfigId CGameConstants::GetCageIcon(int cage, int level) const {
    return WithLevel(GetCageConfig(cage).icon_image, level);
}

const MapHouseConfig& CGameConstants::GetMapHouseConfig(int house) const {
    return Checked(map_houses, kMapHouses, house, "GetMapHouseConfig");
}

FloatPoint CGameConstants::GetMapHouseProgressBarOffset(int house) const {
    auto it = map_house_progress_bar_offsets.find(house);
    return it == map_house_progress_bar_offsets.end() ? FloatPoint{} : it->second;
}

const BuffConfig& CGameConstants::GetBuff(int buff) const { return Checked(buffs, kBuffs, buff, "GetBuff"); }

const AwardConfig& CGameConstants::GetAward(int award) const { return Checked(awards, kAwards, award, "GetAward"); }

const SpeakerConfig& CGameConstants::GetSpeakerConfig(int speaker) const {
    return Checked(speakers, kSpeakers, speaker, "GetSpeakerConfig");
}

const QuestItemConfig& CGameConstants::GetQuestItemConfig(int id) const {
    // Quest ids start at 1. The subtraction comes before the check, so id 0 is logged as index -1
    // and answers the empty record.
    return Checked(quest_items, kQuestItems, id - 1, "GetQuestItemConfig");
}

ConfigId CGameConstants::GetQuestResultImage(int id) const {
    return Checked(quest_results, kQuestResults, id - 1, "GetQuestResultImage");
}

int CGameConstants::GetCityProduct(int position) const {
    return Checked(city_products.data(), GetCityProductCount(), position, "GetCityProduct");
}

int CGameConstants::GetCitySpecialProduct(int position) const {
    return Checked(city_special_products.data(), GetCitySpecialProductCount(), position, "GetCitySpecialProduct");
}

}  // namespace game
