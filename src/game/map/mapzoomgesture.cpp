/*
 * Turns the begin, change and end of a pinch into zoom steps on the map view, all through one
 * shared step.
 */
#include "src/game/map/mapzoomgesture.h"

#include "src/game/map/mapview.h"

namespace game {

void CMapZoomGesture::Begin(mwk::gui::CPoint2i point, float scale) {
    m_StartZoom = m_View ? m_View->GetZoom() : 1.0f;
    m_Active = true;
    Step(point, scale);
}

void CMapZoomGesture::Change(mwk::gui::CPoint2i point, float scale) { Step(point, scale); }

void CMapZoomGesture::End(mwk::gui::CPoint2i point, float scale) {
    Step(point, scale);
    m_Active = false;
}

void CMapZoomGesture::Step(mwk::gui::CPoint2i point, float scale) {
    if (!m_View) return;
    // The scale multiplies the zoom saved at the start, so steps do not compound: 0.8 at scale 1.5
    // gives 1.2. A result out of range is skipped, not clamped.
    const float zoom = m_StartZoom * scale;
    if (m_View->GetMinZoom() < zoom && zoom <= m_View->GetMaxZoom()) m_View->SetZoom(zoom, point.x, point.y);
}

}  // namespace game
