/*
 * Carries out script commands, doing the first step in the constructor and leaving Update to count
 * down frame time. The named commands mark themselves finished at the start and clear that mark
 * only when there is something to wait for, so a wrong argument count or a missing target gives a
 * command that is already done. Groups build their children through the registry and drop finished
 * ones, so a chain of instant commands can run entirely while it is being built. Fades and
 * animation waits keep their object by handle and ask for it again on each update.
 */
#include "qe/scripts/commands.h"

#include "engine/core/timesystem.h"
#include "qe/clipobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "qe/scripts/commandregistry.h"
#include "qe/scripts/scriptrecords.h"
#include "qe/videoobject.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qe::scripts {

namespace {

namespace rec = qe::records;

std::uint32_t CommandArgCount(const unsigned char* record) { return rec::U32(record + rec::kCommandArgumentCount); }
const char* CommandArg(const unsigned char* record, std::uint32_t i) { return rec::CommandArgument(record, i); }

// Milliseconds from a number text, truncated; a text that is no number reads as 0.
std::int32_t MillisFromText(const char* text) {
    const double value = std::atof(text);
    // The negated test also catches NaN, and it keeps the cast inside the range where it is
    // defined. "1.9" gives 1, "3e9" gives INT32_MAX, and "-3e9" gives 0.
    if (!(value > -2147483648.0 && value < 2147483647.0)) return value > 0 ? INT32_MAX : 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t CCommandBase::FrameDelta() {
    const std::int32_t delta = mwk::core::CTimeSystem::Instance()->GetRootGroup()->m_Delta;
    return delta > 0 ? delta : 0;
}

CSceneObject* CCommandBase::ResolveObject(const char* path) const {
    CScene* scene = m_Scene;
    if (!scene || !path) return nullptr;
    // Only the first slash and the first dot split the path. With "cellar/box.lid" the scene
    // "cellar" is looked up in the level, rest becomes "box.lid", and child "lid" is sought in
    // group "box". Without a slash the command's own scene is used, and "a.b.c" means child "b.c"
    // of "a".
    std::string rest(path);
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        CLevel* level = scene->GetLevel();
        scene = level ? level->FindScene(CScene::Id(rest.substr(0, slash).c_str())) : nullptr;
        if (!scene) return nullptr;
        rest.erase(0, slash + 1);
    }
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        CSceneObject* group = scene->FindObject(CScene::Id(rest.substr(0, dot).c_str()));
        if (!group || group->GetType() != CSceneObject::TypeGroup) return nullptr;
        return static_cast<CGroupObject*>(group)->FindChild(CScene::Id(rest.substr(dot + 1).c_str()));
    }
    return scene->FindObject(CScene::Id(rest.c_str()));
}

// Group commands.

CParallelCommand::CParallelCommand(const unsigned char* record, CScene* scene, CSceneView* view)
    : CCommandBase(scene, view) {
    const std::uint32_t count = rec::U32(record + rec::kCommandChildCount);
    const unsigned char* child = record + rec::kCommandChildren;
    for (std::uint32_t i = 0; i < count; ++i, child = rec::Next(child)) {
        std::unique_ptr<CCommandBase> c(CCommandRegistry::GetInstance()->Create(child, scene, view));
        if (c && !c->IsFinished()) m_Children.push_back(std::move(c));
    }
    m_Finished = m_Children.empty();
}

void CParallelCommand::Update() {
    for (auto it = m_Children.begin(); it != m_Children.end();) {
        (*it)->Update();
        // erase returns the following element, so removing a finished child skips no other, and
        // the group ends in the same frame as its last child.
        it = (*it)->IsFinished() ? m_Children.erase(it) : std::next(it);
    }
    m_Finished = m_Children.empty();
}

CSequenceCommand::CSequenceCommand(const unsigned char* record, CScene* scene, CSceneView* view)
    : CCommandBase(scene, view),
      m_Next(record + rec::kCommandChildren),
      m_Left(rec::U32(record + rec::kCommandChildCount)) {
    // m_Left still counts the running child; it goes down only once that child is done.
    StartNext();
}

void CSequenceCommand::StartNext() {
    while (m_Left > 0) {
        const unsigned char* child = m_Next;
        m_Next = rec::Next(child);
        m_Running.reset(CCommandRegistry::GetInstance()->Create(child, m_Scene, m_View));
        if (m_Running && !m_Running->IsFinished()) return;
        m_Running.reset();
        --m_Left;
    }
    m_Finished = true;
}

void CSequenceCommand::Update() {
    if (m_Finished) return;
    if (m_Running) {
        m_Running->Update();
        if (!m_Running->IsFinished()) return;
        m_Running.reset();
        --m_Left;
    }
    // The next child is made in this frame but first updated in the next one, and surplus time is
    // not carried over. With 16 ms frames a 100 ms sleep ends on its seventh update, at 112 ms,
    // and the extra 12 ms are dropped.
    StartNext();
}

// "hide" and "show".

namespace {

void HideAtOnce(CSceneObject& target) {
    target.SetAlpha(-1.0f);
    target.SetFlags(static_cast<std::uint16_t>(target.GetFlags() | CSceneObject::FlagHidden));
}

}  // namespace

CHideCommand::CHideCommand(const unsigned char* record, CScene* scene, CSceneView* view) : CCommandBase(scene, view) {
    m_Finished = true;
    const std::uint32_t count = CommandArgCount(record);
    if (count != 1 && count != 2) return;
    CSceneObject* target = ResolveObject(CommandArg(record, 0));
    if (!target || target->HasAnyFlag(CSceneObject::FlagHidden)) return;
    m_Duration = count == 2 ? MillisFromText(CommandArg(record, 1)) : 0;
    if (m_Duration <= 0) {
        HideAtOnce(*target);
        return;
    }
    m_Target = CSceneObjectHandle(target);
    m_Remaining = m_Duration;
    // The hidden flag waits until the fade is over, because the object has to stay visible while
    // its alpha falls.
    target->SetAlpha(1.0f);
    m_Finished = false;
}

void CHideCommand::Update() {
    if (m_Finished) return;
    CSceneObject* target = m_Target.Get();
    if (!target) {
        m_Finished = true;
        return;
    }
    // Taking at most what is left stops the count exactly at 0, which the test below relies on.
    // With a duration of 500 and two 200 ms frames, 300 and then 100 remain, giving alpha 0.6 and
    // 0.2; a third such frame hides the object.
    m_Remaining -= std::min(m_Remaining, FrameDelta());
    if (m_Remaining == 0) {
        HideAtOnce(*target);
        m_Finished = true;
        return;
    }
    target->SetAlpha(1.0f - static_cast<float>(m_Duration - m_Remaining) / static_cast<float>(m_Duration));
}

CShowCommand::CShowCommand(const unsigned char* record, CScene* scene, CSceneView* view) : CCommandBase(scene, view) {
    m_Finished = true;
    const std::uint32_t count = CommandArgCount(record);
    if (count != 1 && count != 2) return;
    CSceneObject* target = ResolveObject(CommandArg(record, 0));
    if (!target || !target->HasAnyFlag(CSceneObject::FlagHidden)) return;
    // The flag goes first here, the reverse of hiding, so that the object is shown for the whole
    // fade from alpha 0 up.
    target->SetFlags(static_cast<std::uint16_t>(target->GetFlags() & ~CSceneObject::FlagHidden));
    m_Duration = count == 2 ? MillisFromText(CommandArg(record, 1)) : 0;
    if (m_Duration <= 0) {
        target->SetAlpha(-1.0f);
        return;
    }
    m_Target = CSceneObjectHandle(target);
    m_Remaining = m_Duration;
    target->SetAlpha(0.0f);
    m_Finished = false;
}

void CShowCommand::Update() {
    if (m_Finished) return;
    CSceneObject* target = m_Target.Get();
    if (!target) {
        m_Finished = true;
        return;
    }
    m_Remaining -= std::min(m_Remaining, FrameDelta());
    if (m_Remaining == 0) {
        target->SetAlpha(-1.0f);
        m_Finished = true;
        return;
    }
    target->SetAlpha(static_cast<float>(m_Duration - m_Remaining) / static_cast<float>(m_Duration));
}

// "sleep".

CSleepCommand::CSleepCommand(const unsigned char* record, CScene* scene, CSceneView* view) : CCommandBase(scene, view) {
    m_Finished = true;
    // The negated comparison rejects NaN as well. A value such as 0.5 passes but truncates to 0
    // ms, so that sleep ends on its first update.
    if (CommandArgCount(record) != 1 || !(std::atof(CommandArg(record, 0)) >= 0.1)) return;
    m_Remaining = MillisFromText(CommandArg(record, 0));
    m_Finished = false;
}

void CSleepCommand::Update() {
    if (m_Finished) return;
    m_Remaining -= std::min(m_Remaining, FrameDelta());
    m_Finished = m_Remaining == 0;
}

// "play_sound".

CPlaySoundCommand::CPlaySoundCommand(const unsigned char* record, CScene* scene, CSceneView* view)
    : CCommandBase(scene, view) {
    m_Finished = true;
    const std::uint32_t count = CommandArgCount(record);
    if (count != 1 && count != 2) return;
    const mwk::core::CFixedString88 id(CommandArg(record, count - 1));
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance())
        m_Handle = audio->Play(id, -2.0f, -2.0f, -2, -2, -2.0f);
    if (count == 1) return;
    m_Remaining = static_cast<std::int32_t>(std::atoi(CommandArg(record, 0)));
    m_Finished = m_Remaining == -1;
}

void CPlaySoundCommand::Update() {
    if (m_Finished) return;
    // Unlike the other waits this one may drop below 0, so the test is for more than 0; a time of
    // 0 stops the sound on the first update.
    m_Remaining -= FrameDelta();
    if (m_Remaining > 0) return;
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->Stop(m_Handle, 300.0f);
    m_Finished = true;
}

// "play_animation".

CPlayAnimationCommand::CPlayAnimationCommand(const unsigned char* record, CScene* scene, CSceneView* view)
    : CCommandBase(scene, view) {
    m_Finished = true;
    const std::uint32_t count = CommandArgCount(record);
    if (count != 1 && count != 2) return;
    CSceneObject* target = ResolveObject(CommandArg(record, 0));
    if (!target) return;
    const bool given = count == 2;
    const std::int32_t argument = given ? MillisFromText(CommandArg(record, 1)) : 0;
    std::int64_t duration = 0;
    switch (target->GetType()) {
    case CSceneObject::TypeClip: {
        auto* clip = static_cast<CClipObject*>(target);
        // A negative duration makes a clip fall back to its own length, while for images and
        // videos it is kept and clamped to 0 below.
        duration = given && argument >= 0 ? argument : clip->GetClipLength();
        clip->Play();
        break;
    }
    case CSceneObject::TypeImage: {
        auto* image = static_cast<CImageObject*>(target);
        duration = given ? argument : image->GetAnimationLength();
        image->ResetAnimation();
        break;
    }
    case CSceneObject::TypeVideo: {
        auto* video = static_cast<CVideoObject*>(target);
        video->Play();
        // A looping video is started but never waited for, even with a duration given, because
        // m_Finished is still true.
        if (video->IsLooping()) return;
        duration = given ? argument : video->GetLength();
        break;
    }
    default:
        // Nothing of this kind ever ends; waiting on it would keep the level busy for good.
        return;
    }
    // -1 (no length) and any other negative count as 0: done on the first update.
    m_Remaining = static_cast<std::int32_t>(std::clamp<std::int64_t>(duration, 0, INT32_MAX));
    m_Target = CSceneObjectHandle(target);
    m_Finished = false;
}

void CPlayAnimationCommand::Update() {
    if (m_Finished) return;
    if (!m_Target.Get()) {
        // Nothing is left to play: waiting out its length would only keep the level busy.
        m_Finished = true;
        return;
    }
    m_Remaining -= std::min(m_Remaining, FrameDelta());
    m_Finished = m_Remaining == 0;
}

// "stop_video".

CStopVideoCommand::CStopVideoCommand(const unsigned char* record, CScene* scene, CSceneView* view)
    : CCommandBase(scene, view) {
    m_Finished = true;
    if (CommandArgCount(record) != 1 || !scene) return;
    // The whole text is one object id here; the scene and group parts that ResolveObject splits
    // off are not recognised.
    CSceneObject* object = scene->FindObject(CScene::Id(CommandArg(record, 0)));
    if (object && object->GetType() == CSceneObject::TypeVideo) static_cast<CVideoObject*>(object)->Stop();
}

}  // namespace qe::scripts
