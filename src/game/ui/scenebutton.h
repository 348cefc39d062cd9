// A button that lives in a level scene rather than in the GUI: a group with an image child
// ("<name>_image") and a text label drawn over the image. It is placed by its image (the
// other children keep their offsets to it); a disabled button lets taps through.
// Main thread only.
#pragma once

#include "src/game/ui/scenebuttonlabel.h"

#include "engine/core/settings.h"
#include "qe/groupobject.h"

#include <string>

namespace qe {
class CImageObject;
}

namespace game {

class CSceneButton : public qe::CGroupObject {
public:
    explicit CSceneButton(qe::CScene* scene) : qe::CGroupObject(scene) {}
    // Clones the children, then finds the image again among them.
    CSceneButton(const CSceneButton& other);
    qe::CSceneObject* Clone() const override { return new CSceneButton(*this); }

    // The image child `name` + "_image" (paused on frame 0); the label from the node's
    // "label" child (a null or empty node: no label), boxed by the image's size; enabled, and
    // the image and the button take taps.
    virtual void Init(const std::string& name, const mwk::core::CSettingsGroupPtr& node);

    // Moves every child so that the image lands on (x, y); without an image the group's own
    // placement.
    void SetPosition(float x, float y) override;
    // The image's position.
    mwk::misc::CPoint2f GetPosition() const override;
    // Taken while enabled.
    bool OnTap(const qe::CScenePoint& point) override;
    // The group, then the label from the image's top-left corner.
    void Render(mwk::graphics::CRenderer& renderer) override;

    void SetText(const std::wstring& text) { m_Label.SetText(text); }
    void SetDisabled(bool disabled) { m_Disabled = disabled; }
    bool IsDisabled() const { return m_Disabled; }
    // The last Init found a "label" child.
    bool HasLabel() const { return m_HasLabel; }
    qe::CImageObject* GetImage() const { return m_Image; }
    CSceneButtonLabel& GetLabel() { return m_Label; }
    const CSceneButtonLabel& GetLabel() const { return m_Label; }

private:
    bool m_Disabled = false;
    bool m_HasLabel = false;
    qe::CImageObject* m_Image = nullptr;  // a child, not owned
    std::string m_ImageName;              // to find the image again in a clone
    CSceneButtonLabel m_Label;
};

}  // namespace game
