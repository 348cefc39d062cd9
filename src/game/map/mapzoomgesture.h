// The pinch on the world map: the window feeds the gesture's begin, change and end with the
// fingers' screen point and the scale since the pinch began, and each step zooms the map
// view about that point to the zoom it had at the start times the scale, when that lies
// above the view's smallest zoom (never exactly on it) and at most its largest.
// Main thread only.
#pragma once

#include "engine/gui/widget.h"

namespace game {

class CMapView;

class CMapZoomGesture {
public:
    // The view is not owned; null zooms nothing.
    explicit CMapZoomGesture(CMapView* view) : m_View(view) {}

    // Notes the view's zoom and becomes active, then zooms.
    void Begin(mwk::gui::CPoint2i point, float scale);
    void Change(mwk::gui::CPoint2i point, float scale);
    // Zooms, then is no longer active.
    void End(mwk::gui::CPoint2i point, float scale);
    bool IsActive() const { return m_Active; }

private:
    void Step(mwk::gui::CPoint2i point, float scale);

    CMapView* m_View;
    float m_StartZoom = 1.0f;
    bool m_Active = false;
};

}  // namespace game
