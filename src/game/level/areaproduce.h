// The grass area of the field (the scene's "area_produce" polygon): where animals wander and
// land, and where a tap plants grass with the well's water. It keeps the live tufts (not
// owned: each tuft leaves the list when it is eaten up) and the bounds of the polygon, worked
// out on first use. Random points are bounded: after 100 draws outside the polygon (or with
// an empty rectangle) the centre is taken. Main thread only.
#pragma once

#include "src/game/live/tutorialtip.h"

#include "qe/areaobject.h"

#include <vector>

namespace game {

class CPetFood;

class CAreaProduce : public qe::CAreaObject {
public:
    static constexpr int kMaxDraws = 100;
    static constexpr int kCentreAmount = 28, kInnerAmount = 11, kOuterAmount = 7;
    // A well level's "count" of water plants this many grass units.
    static constexpr int kGrassPerWater = 30;

    explicit CAreaProduce(qe::CScene* scene) : qe::CAreaObject(scene) {}
    // The polygon; no bounds, tufts or tips yet.
    CAreaProduce(const CAreaProduce& other) : qe::CAreaObject(other) {}

    qe::CSceneObject* Clone() const override { return new CAreaProduce(*this); }
    // Plants at the point when no other tip holds the screen, the level runs and the well
    // gives water; always takes the tap.
    bool OnTap(const qe::CScenePoint& point) override;
    // After the chicken's tip and 4 s of play, the planting tip until grass was planted.
    void Update() override;

    // The scene's "area_produce" with its bounds; null when the scene has none of this class.
    static CAreaProduce* Get(qe::CScene* scene);

    mwk::misc::CPoint2f GetRandomPoint();
    // Leaves out the lowest 50 units (the whole height when it is 50 or less).
    mwk::misc::CPoint2f GetRandomUpperPoint();
    mwk::misc::CPoint2f GetCenter();
    // The bounds: left, top, width, height.
    float GetLeft() { return Bounds().left; }
    float GetTop() { return Bounds().top; }
    float GetWidth() { return Bounds().width; }
    float GetHeight() { return Bounds().height; }

    // The nearest tuft to the point (the earlier on a tie); null without tufts.
    CPetFood* GetNearestTuft(const mwk::misc::CPoint2f& point) const;
    // Not null, in the list and with grass left.
    bool HasTuft(const CPetFood* tuft) const;
    void AddTuft(CPetFood* tuft);
    void RemoveTuft(const CPetFood* tuft);
    const std::vector<CPetFood*>& GetTufts() const { return m_Tufts; }
    // The grass on the field stays under 30 x the well's level 1 "count".
    bool CanPlant() const;
    // A tuft of 28 at the point, and of 11 and 7 around it where the area allows; the splash.
    void Plant(const mwk::misc::CPoint2f& point);

private:
    struct Rect {
        float left = 0, top = 0, width = 0, height = 0;
    };
    const Rect& Bounds();
    // One coordinate: a draw modulo the span when the span is at least 1.
    static float Draw(float origin, int span);
    mwk::misc::CPoint2f RandomPoint(bool upper);

    // The planting splash stays its animation's length, at least this long, then goes: it
    // lies above everything on the field.
    static constexpr std::int32_t kSplashMs = 600;
    void HideSplashWhenDone();

    bool m_HasBounds = false;
    Rect m_Bounds;
    std::int32_t m_SplashEnd = -1;  // level time at which the splash goes; -1 when none shows
    std::vector<CPetFood*> m_Tufts;
    CTutorialTip::Handle m_GrassTip, m_ChickenTip;  // made on first use, with a tutorial
};

// The well gives one portion of water for planting (CWell::UseWater); false without a well.
bool UseWellWater();

}  // namespace game
