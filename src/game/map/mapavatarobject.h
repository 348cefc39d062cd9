// A portrait on the world map: the player's avatar, which stands on and walks between mission
// markers and jumps while idle, and the friends' avatars on their missions. It is a frame
// image "frame" with a placeholder "null" where a photo goes once the social identity can
// supply the picture of the photo id; the photo and a clone of the frame drawn with it are
// scene objects of their own, placed after the avatar and kept at its frame and placeholder.
// Main thread only.
#pragma once

#include "src/game/map/mapobject.h"
#include "src/game/store/socialprofile.h"

#include <string>

namespace qe {
class CImageObject;
}

namespace game {

class CMapAvatarObject : public CMapObject {
public:
    enum Kind { KindPrototype = 0, KindPlayer = 1, KindFriend = 2, KindFakeFriend = 3 };

    // Walking from one marker to the next, in ms.
    static constexpr std::uint32_t kMoveMs = 1000;

    explicit CMapAvatarObject(qe::CScene* scene);
    // Photo id, kind and tap callback are copied; photo, overlay and running actions are not.
    CMapAvatarObject(const CMapAvatarObject& other);
    // Removes the photo and the overlay from the scene and cancels the move and the jump.
    ~CMapAvatarObject() override;

    // A clone of the scene prototype "avatar" (kind 1) or "avatar_friend" (kinds 2 and 3)
    // with the photo id and kind; null when the prototype is missing or of another class.
    static CMapAvatarObject* Create(qe::CScene* scene, const std::string& photoId, int kind);

    qe::CSceneObject* Clone() const override { return new CMapAvatarObject(*this); }
    // The group's update; the depth follows the kind (0, 100, 200; 300 otherwise); then the
    // photo is made once its picture is there, and photo and overlay follow the avatar.
    void Update() override;
    // Moves every child; the photo follows the placeholder and the overlay the frame.
    void SetPosition(float x, float y) override;
    // The frame's; zeros without one.
    mwk::misc::CPoint2f GetPosition() const override;
    mwk::misc::CPoint2f GetSize() const override;
    // The tap callback's answer, without a pulse; false without a callback.
    bool OnTap(const qe::CScenePoint& point) override;

    int GetKind() const { return m_Kind; }
    std::string GetPhotoId() const { return m_PhotoId; }
    // A different id releases the photo; the next update loads the new one.
    void SetPhotoId(const std::string& id);
    // Takes the photo out of the scene and shows the placeholder again; the overlay stays.
    void ReleasePhoto();
    void SetTapCallback(TapCallback callback, void* user) {
        m_Callback = callback;
        m_User = user;
    }
    bool IsMoving() const { return static_cast<bool>(m_Move); }
    // Cancels a move or jump; at once: placed now, else a walk of kMoveMs.
    void MoveTo(const mwk::misc::CPoint2f& point, bool atOnce);
    // Down 0.15 of the frame's height (100 ms), up to 1.25 heights above the start (300 ms)
    // and back (200 ms); ignored during a jump.
    void Jump();
    bool IsJumping() const { return static_cast<bool>(m_Jump); }

    // Null until the photo is shown.
    qe::CImageObject* GetPhoto() const { return m_Photo; }
    // Null until the first photo was shown.
    qe::CSceneObject* GetFrameOverlay() const { return m_Overlay; }

private:
    void DropActions();
    // Out of the scene: queued for removal when live, deleted here while still queued in;
    // `hide` keeps it from being drawn until the scene lets it go.
    void RemoveFromScene(qe::CSceneObject* object, bool hide);
    void PlaceParts();

    std::string m_PhotoId;
    qe::CSceneObject* m_Frame = nullptr;        // our child "frame"
    qe::CSceneObject* m_Placeholder = nullptr;  // our child "null"
    qe::CImageObject* m_Photo = nullptr;        // in the scene while set
    SocialImage m_Picture;                      // what the photo draws
    qe::CSceneObject* m_Overlay = nullptr;      // in the scene while set
    TapCallback m_Callback = nullptr;
    void* m_User = nullptr;
    int m_Kind = KindPrototype;
    qe::actions::ActionHandle m_Move;
    qe::actions::ActionHandle m_Jump;
};

}  // namespace game
