// A progress bar of the scene: a group with a background picture (child "background") and a
// fill picture (child "bar") clipped to the share value / maximum. The group owns both parts;
// the bar only points at them. The bar in the scene description is a prototype without parts
// and is never drawn; bars on screen are clones, whose copy constructor finds the parts.
// Main thread only.
//
//   auto* bar = static_cast<game::CProgressBar*>(scene->CreateObject(qe::CScene::Id("progress_car")));
//   bar->SetMaximum(6000);
//   bar->SetValue(1500);  // a quarter of the fill shows
#pragma once

#include "qe/groupobject.h"

#include <cstdint>

namespace qe {
class CImageObject;
}

namespace game {

class CProgressBar : public qe::CGroupObject {
public:
    // Which way the fill grows: 0 and 2 from the left, 1 from the bottom, others drawn whole.
    enum Direction : std::int32_t { kFromLeft = 0, kFromBottom = 1, kFromLeftToo = 2 };

    // The scene's prototype: no parts, direction 0, value and maximum 0.
    explicit CProgressBar(qe::CScene* scene);
    // Clones the children, then finds "background" and "bar" among them (a missing one is
    // reported and stands as the level's default picture); value and maximum 0.
    CProgressBar(const CProgressBar& other);

    qe::CSceneObject* Clone() const override { return new CProgressBar(*this); }
    // Moves every part so that the background lands on (x, y) and the others keep their
    // offsets to it; without a background the group's own placement.
    void SetPosition(float x, float y) override;
    // The background's position.
    mwk::misc::CPoint2f GetPosition() const override;
    // The background, then the fill clipped to its share.
    void Render(mwk::graphics::CRenderer& renderer) override;

    // Stores the smaller of value and maximum.
    void SetValue(std::uint32_t value) { m_Value = value < m_Maximum ? value : m_Maximum; }
    std::uint32_t GetValue() const { return m_Value; }
    // The owner writes the full scale directly; a value above it is not cut back here.
    void SetMaximum(std::uint32_t maximum) { m_Maximum = maximum; }
    std::uint32_t GetMaximum() const { return m_Maximum; }
    std::int32_t GetDirection() const { return m_Direction; }
    // value / maximum; 0 when the maximum is 0.
    float GetRatio() const;
    qe::CImageObject* GetBackground() const { return m_Background; }
    qe::CImageObject* GetBar() const { return m_Bar; }

protected:
    void SetDirection(std::int32_t direction) { m_Direction = direction; }
    // Moves every child by the offset that takes `anchor` to (x, y).
    void MoveChildrenAnchored(const qe::CSceneObject* anchor, float x, float y);

    std::uint32_t m_Value = 0;

private:
    std::int32_t m_Direction = kFromLeft;
    qe::CImageObject* m_Background = nullptr;  // a child, not owned
    qe::CImageObject* m_Bar = nullptr;         // a child, not owned
    std::uint32_t m_Maximum = 0;
};

// The quad of a rectangle, corners from the top left clockwise.
void RectQuad(float left, float top, float width, float height, mwk::misc::CPoint2f out[4]);

}  // namespace game
