#include "src/game/map/mapavatarobject.h"

#include "src/game/map/mapview.h"

#include "qe/actions.h"
#include "qe/scene.h"

namespace game {

using mwk::misc::CPoint2f;

CMapAvatarObject::CMapAvatarObject(qe::CScene* scene) : CMapObject(scene) {}

CMapAvatarObject::CMapAvatarObject(const CMapAvatarObject& other)
    : CMapObject(other), m_PhotoId(other.m_PhotoId), m_Callback(other.m_Callback), m_User(other.m_User),
      m_Kind(other.m_Kind) {
    m_Frame = FindChild(Id("frame"));
}

CMapAvatarObject::~CMapAvatarObject() { DropActions(); }

CMapAvatarObject* CMapAvatarObject::Create(qe::CScene* scene, const std::string& photoId, int kind) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(Id(kind == KindPlayer ? "avatar" : "avatar_friend"));
    auto* avatar = dynamic_cast<CMapAvatarObject*>(made);
    if (!avatar) {
        delete made;
        return nullptr;
    }
    avatar->m_PhotoId = photoId;
    avatar->m_Kind = kind;
    return avatar;
}

void CMapAvatarObject::Update() {
    CMapObject::Update();
    static constexpr float kDepth[] = {300.0f, 0.0f, 100.0f, 200.0f};
    SetZ(m_Kind >= 0 && m_Kind <= 3 ? kDepth[m_Kind] : 300.0f);
}

CPoint2f CMapAvatarObject::GetPosition() const { return m_Frame ? m_Frame->GetPosition() : CPoint2f(); }

CPoint2f CMapAvatarObject::GetSize() const { return m_Frame ? m_Frame->GetSize() : CPoint2f(); }

bool CMapAvatarObject::OnTap(const qe::CScenePoint&) { return m_Callback ? m_Callback(this, m_User) : false; }

void CMapAvatarObject::SetPhotoId(const std::string& id) {
    if (id == m_PhotoId) return;
    m_PhotoId = id;
    ReleasePhoto();
}

void CMapAvatarObject::DropActions() {
    CancelAction(m_Move);
    CancelAction(m_Jump);
    m_Move = qe::actions::ActionHandle();
    m_Jump = qe::actions::ActionHandle();
}

void CMapAvatarObject::MoveTo(const CPoint2f& point, bool atOnce) {
    DropActions();
    if (atOnce) {
        SetPosition(point.X, point.Y);
        return;
    }
    m_Move = RunAction(new qe::actions::CMoveAction(this, GetPosition(), point, 1000, 0.0f, 0.0f),
                       [](CMapObject* self) { static_cast<CMapAvatarObject*>(self)->m_Move = qe::actions::ActionHandle(); });
    if (!CMapView::GetCurrent()) m_Move = qe::actions::ActionHandle();
}

void CMapAvatarObject::Jump() {
    if (m_Jump) return;
    const CPoint2f p = GetPosition();
    const float h = GetSize().Y;
    auto* down = new qe::actions::CMoveAction(this, p, CPoint2f(p.X, p.Y + 0.15f * h), 100, 0.0f, 0.0f);
    auto* up = new qe::actions::CMoveAction(this, CPoint2f(p.X, p.Y + 0.15f * h), CPoint2f(p.X, p.Y - 1.25f * h), 300,
                                            0.0f, 0.0f);
    auto* back = new qe::actions::CMoveAction(this, CPoint2f(p.X, p.Y - 1.25f * h), p, 200, 0.0f, 0.0f);
    m_Jump = RunAction(new qe::actions::CSequenceAction(down, up, back),
                       [](CMapObject* self) { static_cast<CMapAvatarObject*>(self)->m_Jump = qe::actions::ActionHandle(); });
    if (!CMapView::GetCurrent()) m_Jump = qe::actions::ActionHandle();
}

}  // namespace game
