// A portrait on the world map (stand-in until the map avatars land): the player's avatar,
// which stands on and walks between mission markers and jumps while idle, and the friends'
// avatars. It is a frame image "frame" with a placeholder "null" for a photo; this stand-in
// keeps the photo id but loads no picture. Main thread only.
#pragma once

#include "src/game/map/mapobject.h"

#include <string>

namespace game {

class CMapAvatarObject : public CMapObject {
public:
    enum Kind { KindPrototype = 0, KindPlayer = 1, KindFriend = 2, KindFakeFriend = 3 };

    explicit CMapAvatarObject(qe::CScene* scene);
    CMapAvatarObject(const CMapAvatarObject& other);
    ~CMapAvatarObject() override;

    // A clone of the scene prototype "avatar" (kind 1) or "avatar_friend" (kinds 2 and 3)
    // with the photo id and kind; null when the prototype is missing or of another class.
    static CMapAvatarObject* Create(qe::CScene* scene, const std::string& photoId, int kind);

    qe::CSceneObject* Clone() const override { return new CMapAvatarObject(*this); }
    // The group's update; the depth follows the kind (0, 100, 200; 300 for a prototype).
    void Update() override;
    // The frame's; zeros without one.
    mwk::misc::CPoint2f GetPosition() const override;
    mwk::misc::CPoint2f GetSize() const override;
    // The tap callback's answer, without a pulse; false without a callback.
    bool OnTap(const qe::CScenePoint& point) override;

    int GetKind() const { return m_Kind; }
    std::string GetPhotoId() const { return m_PhotoId; }
    void SetPhotoId(const std::string& id);
    void ReleasePhoto() {}
    void SetTapCallback(TapCallback callback, void* user) {
        m_Callback = callback;
        m_User = user;
    }
    bool IsMoving() const { return static_cast<bool>(m_Move); }
    // Cancels a move or jump; at once: placed now, else a walk of 1000 ms.
    void MoveTo(const mwk::misc::CPoint2f& point, bool atOnce);
    // Up a little, a leap of 1.25 heights and back in 600 ms; ignored during a jump.
    void Jump();

private:
    void DropActions();

    std::string m_PhotoId;
    qe::CSceneObject* m_Frame = nullptr;  // our child "frame"
    TapCallback m_Callback = nullptr;
    void* m_User = nullptr;
    int m_Kind = KindPrototype;
    qe::actions::ActionHandle m_Move;
    qe::actions::ActionHandle m_Jump;
};

}  // namespace game
