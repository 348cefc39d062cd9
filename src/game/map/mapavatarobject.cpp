/*
 * Holds together an avatar whose photo and frame overlay are separate scene objects, not children,
 * so they have to be created, placed, hidden and removed along with it by hand. Update creates
 * them once a picture is available and matches their visibility to the avatar's, and SetPosition
 * carries them along. ReleasePhoto and the destructor take them out through RemoveFromScene.
 * MoveTo and Jump run actions whose handles double as the moving and jumping state, so a handle
 * has to be cleared when its action ends.
 */
#include "src/game/map/mapavatarobject.h"

#include "src/game/map/mapview.h"

#include "engine/graphics/texture.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>

namespace game {

using mwk::misc::CPoint2f;

namespace {

// Set and cleared as a pair, so a part that is out of sight takes no taps either.
constexpr std::uint16_t kHideBits = qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden;

void SetShown(qe::CSceneObject* o, bool shown) {
    if (o) o->SetFlags(shown ? o->GetFlags() & ~kHideBits : o->GetFlags() | kHideBits);
}

}  // namespace

CMapAvatarObject::CMapAvatarObject(qe::CScene* scene) : CMapObject(scene) {}

CMapAvatarObject::CMapAvatarObject(const CMapAvatarObject& other)
    : CMapObject(other), m_PhotoId(other.m_PhotoId), m_Callback(other.m_Callback), m_User(other.m_User),
      m_Kind(other.m_Kind) {
    // Looked up anew among this copy's children: pointers taken over from `other` would place and
    // fade the original's parts.
    m_Frame = FindChild(Id("frame"));
    m_Placeholder = FindChild(Id("null"));
}

CMapAvatarObject::~CMapAvatarObject() {
    // The running actions hold a pointer to this object, so they are cancelled before it goes.
    DropActions();
    // Not hidden first: while the scene itself goes they may be gone already. The overlay
    // would stay behind as a frame of nobody.
    RemoveFromScene(m_Photo, false);
    m_Photo = nullptr;
    RemoveFromScene(m_Overlay, false);
    m_Overlay = nullptr;
}

CMapAvatarObject* CMapAvatarObject::Create(qe::CScene* scene, const std::string& photoId, int kind) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(Id(kind == KindPlayer ? "avatar" : "avatar_friend"));
    auto* avatar = dynamic_cast<CMapAvatarObject*>(made);
    // A prototype of another class is deleted here, as no one else gets the pointer; deleting null
    // does nothing.
    if (!avatar) {
        delete made;
        return nullptr;
    }
    avatar->m_PhotoId = photoId;
    avatar->m_Kind = kind;
    return avatar;
}

void CMapAvatarObject::RemoveFromScene(qe::CSceneObject* object, bool hide) {
    qe::CScene* scene = GetScene();
    if (!object || !scene) return;
    const auto& live = scene->GetLiveObjects();
    // Looked up before RemoveObject, which may change the list. A live object is left to the
    // scene, and deleting it here as well would free it twice.
    const bool inScene = std::find(live.begin(), live.end(), object) != live.end();
    // Not drawn in the frame that is left before the scene lets it go.
    if (hide) SetShown(object, false);
    scene->RemoveObject(object);
    if (!inScene) delete object;
}

void CMapAvatarObject::Update() {
    CMapObject::Update();
    static constexpr float kDepth[] = {300.0f, 0.0f, 100.0f, 200.0f};
    // The range check keeps an unexpected kind from reading past the table; it gets 300, like the
    // prototype.
    SetZ(m_Kind >= KindPlayer && m_Kind <= KindFakeFriend ? kDepth[m_Kind] : 300.0f);
    if (m_Kind == KindPrototype) return;
    qe::CScene* scene = GetScene();
    // While no picture is there, m_Photo stays null and each later update asks again.
    if (!m_Photo && scene && scene->IsOpen()) {
        CSocialProfile* social = CSocialProfile::PeekInstance();
        SocialImage picture = social ? social->GetAvatarImage(m_PhotoId) : nullptr;
        if (picture) {
            auto* photo = new qe::CImageObject(scene);
            photo->SetImage(picture.get());
            photo->SetSize(static_cast<float>(picture->GetWidth()), static_cast<float>(picture->GetHeight()));
            scene->InsertObjectAfter(photo, this);
            m_Photo = photo;
            // The photo was given a plain pointer to the picture, so this reference has to last as
            // long as the photo draws it.
            m_Picture = std::move(picture);
        }
    }
    if (!m_Photo) return;
    // Made once and kept when the photo changes, so a new photo does not add a second overlay.
    if (!m_Overlay && m_Frame) {
        m_Overlay = m_Frame->Clone();
        scene->InsertObjectAfter(m_Overlay, this);
    }
    if (m_Placeholder) m_Placeholder->SetAlpha(0.0f);
    // Photo and overlay are objects of their own: they go out of sight with the avatar.
    const bool shown = !HasAnyFlag(FlagHidden | FlagExcluded);
    SetShown(m_Overlay, shown);
    SetShown(m_Photo, shown);
    if (m_Placeholder) {
        const CPoint2f size = m_Placeholder->GetSize();
        // Replaces the picture's own size: a 200 by 200 picture over a 64 by 64 placeholder is
        // drawn at 64 by 64.
        m_Photo->SetSize(size.X, size.Y);
    }
    PlaceParts();
}

void CMapAvatarObject::PlaceParts() {
    if (m_Photo && m_Placeholder) {
        const CPoint2f at = m_Placeholder->GetPosition();
        m_Photo->SetPosition(at.X, at.Y);
    }
    if (m_Overlay && m_Frame) {
        const CPoint2f at = m_Frame->GetPosition();
        m_Overlay->SetPosition(at.X, at.Y);
    }
}

void CMapAvatarObject::SetPosition(float x, float y) {
    CMapObject::SetPosition(x, y);
    // Has to follow the base call, since PlaceParts copies the positions of the children that call
    // has just moved.
    PlaceParts();
}

CPoint2f CMapAvatarObject::GetPosition() const { return m_Frame ? m_Frame->GetPosition() : CPoint2f(); }

CPoint2f CMapAvatarObject::GetSize() const { return m_Frame ? m_Frame->GetSize() : CPoint2f(); }

bool CMapAvatarObject::OnTap(const qe::CScenePoint&) { return m_Callback ? m_Callback(this, m_User) : false; }

void CMapAvatarObject::SetPhotoId(const std::string& id) {
    if (id == m_PhotoId) return;
    m_PhotoId = id;
    ReleasePhoto();
}

void CMapAvatarObject::ReleasePhoto() {
    if (!m_Photo) return;
    // Taken out before the picture is given up below, and hidden at once because a live photo may
    // remain in the scene for a while.
    RemoveFromScene(m_Photo, true);
    m_Photo = nullptr;
    m_Picture.reset();
    if (m_Placeholder) m_Placeholder->SetAlpha(-1.0f);
}

void CMapAvatarObject::DropActions() {
    CancelAction(m_Move);
    CancelAction(m_Jump);
    // Cleared by hand so that IsMoving and IsJumping turn false right away.
    m_Move = qe::actions::ActionHandle();
    m_Jump = qe::actions::ActionHandle();
}

void CMapAvatarObject::MoveTo(const CPoint2f& point, bool atOnce) {
    DropActions();
    if (atOnce) {
        SetPosition(point.X, point.Y);
        return;
    }
    // Starts from where the avatar stands now, so a new target in mid-walk does not jump back. The
    // walk takes kMoveMs whatever the distance.
    m_Move = RunAction(new qe::actions::CMoveAction(this, GetPosition(), point, kMoveMs, 0.0f, 0.0f),
                       [](CMapObject* self) { static_cast<CMapAvatarObject*>(self)->m_Move = qe::actions::ActionHandle(); });
    // Without a map view nothing runs, and nothing would ever end the move.
    if (!CMapView::GetCurrent()) m_Move = qe::actions::ActionHandle();
}

void CMapAvatarObject::Jump() {
    if (m_Jump) return;
    const CPoint2f p = GetPosition();
    const float h = GetSize().Y;
    // Smaller y is higher up. With the frame at y 100 and 40 high, the jump dips to 106, rises to
    // 50 and returns to 100.
    const CPoint2f low(p.X, p.Y + 0.15f * h), high(p.X, p.Y - 1.25f * h);
    auto* down = new qe::actions::CMoveAction(this, p, low, 100, 0.0f, 0.0f);
    auto* up = new qe::actions::CMoveAction(this, low, high, 300, 0.0f, 0.0f);
    auto* back = new qe::actions::CMoveAction(this, high, p, 200, 0.0f, 0.0f);
    m_Jump = RunAction(new qe::actions::CSequenceAction(down, up, back),
                       [](CMapObject* self) { static_cast<CMapAvatarObject*>(self)->m_Jump = qe::actions::ActionHandle(); });
    // A handle left set here would make the check at the top refuse each later jump.
    if (!CMapView::GetCurrent()) m_Jump = qe::actions::ActionHandle();
}

}  // namespace game
