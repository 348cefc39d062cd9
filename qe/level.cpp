/*
 * Turns a level record into live scenes, their script and the default objects, and takes them
 * apart again. Init walks the scene records one after another, has the compiled level make the
 * script, then fills the default objects from one chosen scene; the finders search the scenes in
 * record order. The script points at the scenes, so wherever both go, the script goes first.
 * Start, update and save point calls are passed on to the script or the owner and have no effect
 * when there is none.
 */
#include "qe/level.h"

#include "engine/core/log.h"
#include "qe/areaobject.h"
#include "qe/clipobject.h"
#include "qe/compiledlevel.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/levelrecords.h"
#include "qe/levelscript.h"
#include "qe/savablestate.h"
#include "qe/scene.h"
#include "qe/videoobject.h"

namespace qe {

CDefaultObjects::~CDefaultObjects() { Clear(); }

void CDefaultObjects::Clear() {
    delete m_Image;
    delete m_Clip;
    delete m_Video;
    delete m_Area;
    delete m_Group;
    m_Image = nullptr;
    m_Clip = nullptr;
    m_Video = nullptr;
    m_Area = nullptr;
    m_Group = nullptr;
}

// Clears first, so that filling again replaces the old set instead of leaking it.
void CDefaultObjects::Fill(CScene* scene) {
    Clear();
    m_Image = new CImageObject(scene);
    m_Clip = new CClipObject(scene);
    m_Video = new CVideoObject(scene);
    m_Area = new CAreaObject(scene);
    m_Group = new CGroupObject(scene);
}

// A null scene, or one without a level, gets one shared empty set, made on first use and never
// deleted, so the reference stays valid until the program ends. Its getters return null, so
// callers must be ready for that.
const CDefaultObjects& DefaultObjectsOf(const CScene* scene) {
    static const CDefaultObjects* none = new CDefaultObjects;
    return scene && scene->GetLevel() ? scene->GetLevel()->GetDefaultObjects() : *none;
}

CLevel::CLevel(CSavableState* owner)
    : m_Owner(owner), m_TimerGroup(mwk::core::CTimeSystem::Instance()->CreateGroup("", nullptr)) {}

CLevel::~CLevel() {
    // Scenes and the default objects first: they may still point at the level.
    m_Script.reset();
    m_Scenes.clear();
    mwk::core::CTimeSystem::Instance()->RemoveGroup(m_TimerGroup);
    if (m_Packages.GetPackageList()) m_Packages.ReleasePackages();
}

void CLevel::Init(const unsigned char* record, CSceneView* view, CSavableState* owner,
                  std::shared_ptr<const CCompiledLevel> compiled) {
    if (!record) return;
    m_Compiled = std::move(compiled);
    m_Id = records::Str88(record + records::kLevelId);
    m_PackagesText.Assign(records::Text(record + records::kLevelPackages));
    // Acquires the named packages into a new list and loads each at once; an entry whose
    // package is gone is logged by the holder and skipped.
    m_Packages.SetPackageNames(m_PackagesText.c_str());
    m_Packages.LoadPackages(false);

    const std::uint32_t count = records::U32(record + records::kLevelSceneCount);
    // A script of an earlier Init points at the scenes: it goes first.
    m_Script.reset();
    m_Scenes.clear();
    m_Scenes.reserve(count);
    const unsigned char* cursor = record + records::kLevelFixed;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto scene = std::make_unique<CScene>();
        scene->Init(cursor, this);
        // The stored size counts the scene's fixed part and all its object records: a scene
        // without objects moves the cursor by 396, onto the next scene record.
        cursor += records::U32(cursor + records::kSceneSize);
        m_Scenes.push_back(std::move(scene));
    }
    // Made only now because the script points at the scenes. The level takes ownership of the raw
    // pointer it gets.
    if (m_Compiled) m_Script.reset(m_Compiled->CreateLevelScript(this, view));
    m_Owner = owner;
    // Without a flagged scene the first scene stands in, so that lookups never hand out null.
    CScene* home = FindFlaggedScene();
    if (!home && !m_Scenes.empty()) home = m_Scenes.front().get();
    if (home) m_DefaultObjects.Fill(home);
}

// With duplicate ids the first scene in record order wins.
CScene* CLevel::FindScene(const Id& id) const {
    for (const auto& s : m_Scenes) {
        if (s->GetId() == id) return s.get();
    }
    return nullptr;
}

CScene* CLevel::FindSceneByGuid(std::uint64_t guid) const {
    for (const auto& s : m_Scenes) {
        if (s->GetGuid() == guid) return s.get();
    }
    return nullptr;
}

CScene* CLevel::FindFlaggedScene() const {
    for (const auto& s : m_Scenes) {
        if (s->HasFlag(CScene::FlagDefaultObjects)) return s.get();
    }
    return nullptr;
}

CScene* CLevel::GetScene(std::int32_t index) const {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Scenes.size()) return nullptr;
    return m_Scenes[static_cast<std::size_t>(index)].get();
}

void CLevel::SetPaused(bool paused) {
    if (m_TimerGroup) m_TimerGroup->SetPaused(paused);
}

void CLevel::SetScript(std::unique_ptr<scripts::CLevelScript> script) { m_Script = std::move(script); }

void CLevel::StartScripts() {
    if (m_Script) m_Script->Start();
}

void CLevel::Update() {
    if (m_Script) m_Script->Update();
}

bool CLevel::IsScriptBusy() const { return m_Script && m_Script->IsBusy(); }

bool CLevel::NotifySavePoint() { return m_Owner && m_Owner->SaveState(); }

// A level without scenes succeeds even for an unknown filter. The map gets its entry for a scene
// before that scene is asked, and the first failure ends the loop, so after 0x80000000 the map may
// still hold entries of earlier scenes. Scenes with the same id share one list.
mwk::res::ResultCode CLevel::GetAssetDependencies(DependencyMap& out, const Id& filter) {
    if (m_Scenes.empty()) return mwk::res::kResultOk;
    if (!filter.IsEmpty()) {
        CScene* scene = FindScene(filter);
        if (!scene) return 0x80000000u;
        return scene->GetAssetDependencies(out[scene->GetId()], Id());
    }
    for (const auto& s : m_Scenes) {
        if (s->GetAssetDependencies(out[s->GetId()], Id()) != mwk::res::kResultOk) return 0x80000000u;
    }
    return mwk::res::kResultOk;
}

}  // namespace qe
