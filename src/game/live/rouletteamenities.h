// The tournament roulette's amenities, read once from "project/roulette_amenities.xml": for
// each amenity (the boost a roulette slot can hold) its picture and the external string ids
// of its current level and of each upgrade. Records are kept under their "id" text; ids 1 to
// 13 are the roulette's buff types 0 to 12 and id 0 the empty amenity. Read-only once loaded.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game {

struct RouletteAmenity {
    int buff_type = -1;  // "id" - 1
    int current_level_text = 0;
    std::string image;
    std::vector<int> upgrade_texts;  // by upgrade level - 1
};

class CRouletteAmenities {
public:
    // Created and loaded on the first call; lives until the program ends.
    static CRouletteAmenities* GetInstance();
    // Test seam: the next GetInstance loads the file again.
    static void Release();

    // Replaces the table with the file's; a missing file or root leaves it empty (false).
    bool Load(const std::wstring& path);
    // The record stored under the decimal text of the id, or null.
    const RouletteAmenity* Get(int id) const;
    // The external strings of the record's texts; empty when the string is missing or the
    // level index is outside the record's upgrades.
    static std::wstring GetCurrentLevelText(const RouletteAmenity& amenity);
    static std::wstring GetUpgradeText(const RouletteAmenity& amenity, int level);
    std::size_t GetCount() const { return m_Amenities.size(); }

private:
    std::map<std::string, std::unique_ptr<RouletteAmenity>> m_Amenities;
};

}  // namespace game
