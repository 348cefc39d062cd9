// The house window of a production house (stand-in until the house upgrade windows land):
// asked for a house type it opens the under-construction dialog over the parent in its
// place, so the player gets an answer that can be closed. Main thread only.
#pragma once

namespace game {

class CWindow;

class CMapHouseWindow {
public:
    static constexpr int kProductionHouseTypes = 12;

    // For a production house type 0..11: the window shown over `parent`; null for any other
    // type or without a parent. The needed level is not used.
    static CWindow* OpenForHouseType(CWindow* parent, int houseType, int neededLevel);
};

}  // namespace game
