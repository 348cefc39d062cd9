/*
 * Runs a button made of a group, its image child and a label. Init finds the image by name and
 * resets the state; a clone copies the state and repeats only the search. Placement and the
 * label's drawing go by the image, and without one the group's placement is used and no label is
 * drawn.
 */
#include "src/game/ui/scenebutton.h"

#include "engine/core/log.h"
#include "engine/graphics/renderer.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

CSceneButton::CSceneButton(const CSceneButton& other)
    : qe::CGroupObject(other),
      m_Disabled(other.m_Disabled),
      m_HasLabel(other.m_HasLabel),
      m_ImageName(other.m_ImageName),
      m_Label(other.m_Label) {
    // The name is empty only before Init. The other button's pointer is not copied, as it leads to
    // that button's child.
    if (!m_ImageName.empty()) {
        qe::CImageObject* image = nullptr;
        if (FindChildImage(qe::CScene::Id(m_ImageName.c_str()), image)) m_Image = image;
    }
}

void CSceneButton::Init(const std::string& name, const mwk::core::CSettingsGroupPtr& node) {
    m_ImageName = name + "_image";
    qe::CImageObject* image = nullptr;
    m_Image = FindChildImage(qe::CScene::Id(m_ImageName.c_str()), image) ? image : nullptr;
    if (!m_Image)
        mwk::core::CLog::Instance()->LogMessage("game", 3, "scene button '%s': no image '%s'", name.c_str(),
                                                m_ImageName.c_str());
    if (m_Image) m_Image->SetAnimationPaused(1);
    m_HasLabel = false;
    if (node && node != mwk::core::CSettingsGroup::Empty())
        if (mwk::core::CSettingsGroupPtr label = node->FindChild("label")) {
            m_HasLabel = true;
            m_Label.Load(*label);
            if (m_Image) m_Label.SetBox(m_Image->GetSize().X, m_Image->GetSize().Y);
        }
    m_Disabled = false;
    if (m_Image) {
        m_Image->SetFrame(0);
        m_Image->SetFlags(static_cast<std::uint16_t>(m_Image->GetFlags() & ~qe::CSceneObject::FlagNoTap));
    }
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagNoTap));
}

void CSceneButton::SetPosition(float x, float y) {
    if (!m_Image) {
        qe::CGroupObject::SetPosition(x, y);
        return;
    }
    // The shift is fixed before the loop because the image is one of the children that move.
    const mwk::misc::CPoint2f at = m_Image->GetPosition();
    const float dx = x - at.X, dy = y - at.Y;
    for (qe::CSceneObject* child : GetChildren()) {
        const mwk::misc::CPoint2f p = child->GetPosition();
        child->SetPosition(p.X + dx, p.Y + dy);
    }
}

mwk::misc::CPoint2f CSceneButton::GetPosition() const {
    return m_Image ? m_Image->GetPosition() : qe::CGroupObject::GetPosition();
}

bool CSceneButton::OnTap(const qe::CScenePoint& point) {
    (void)point;
    return !m_Disabled;
}

void CSceneButton::Render(mwk::graphics::CRenderer& renderer) {
    qe::CGroupObject::Render(renderer);
    // The label is not a child of the group, so the hidden flag is tested here too, or its text
    // could stay on screen.
    if (!m_Image || HasAnyFlag(qe::CSceneObject::FlagHidden)) return;
    const mwk::misc::CPoint2f p = m_Image->GetPosition(), size = m_Image->GetSize();
    m_Label.Draw(renderer, {p.X - size.X / 2.0f, p.Y - size.Y / 2.0f});
}

}  // namespace game
