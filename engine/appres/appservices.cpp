/*
 * Forwards the engine core's resource and game-pack calls to the process-wide resource and pack
 * managers, and holds the factories that are not process-wide themselves. CApplication creates and
 * initialises the manager, makes the factories and then acquires packages; SetRenderer must come
 * before the factories. Acquired packages go back to the application as weak references that point
 * at small link objects kept here, so the links have to outlast the use of those references.
 */
#include "engine/appres/appservices.h"

#include "engine/core/gamedescription.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/res/alphamasks.h"
#include "engine/res/animfactories.h"
#include "engine/res/fonts.h"
#include "engine/res/gamepack.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/guifactory.h"
#include "engine/res/hostlinks.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/shadersfactory.h"
#include "sound/openal/soundsfactory.h"
#include "engine/res/strings.h"
#include "engine/res/videosfactory.h"
#include "sound/openal/audiomanager.h"

namespace mwk::res {

namespace {

// HasPack, MountPack and UnmountPack convert their id here, so a pack is mounted and looked up
// under the same narrow key.
CFixedString88 packId(const std::wstring& id) { return CFixedString88(core::WideToAnsi(id).c_str()); }

}  // namespace

// The links are functions, so the folder and the profile are read from the game description when a
// link is called, not when this object is built.
CAppResourceSystem::CAppResourceSystem() {
    ResourceHostLinks links;
    links.commonDataFolder = [] { return core::CGameDescription::GetInstance()->m_CommonDataFolder; };
    links.resourcesProfile = [] { return core::CGameDescription::GetInstance()->GetResourcesProfile(); };
    links.stopAllAndClear = [] {
        if (sound::CBaseAudioManager* audio = sound::CAudioManager::GetInstance()) audio->StopAllAndClear();
    };
    SetResourceHostLinks(links);
}

CAppResourceSystem::~CAppResourceSystem() {
    // Reverse order of creation, as the application would.
    for (std::size_t i = m_Factories.size(); i-- > 0;) DestroyFactory(static_cast<core::EResourceFactory>(i));
    SetResourceHostLinks(ResourceHostLinks{});
}

// The pointer is not owned. A shaders factory that already exists keeps the renderer it got in
// CreateFactory; only m_Renderer and the pipeline default change here.
void CAppResourceSystem::SetRenderer(graphics::CRenderer* renderer) {
    m_Renderer = renderer;
    graphics::CRenderPipelineControl::SetDefaultRenderer(renderer);
}

void CAppResourceSystem::CreateFactory(core::EResourceFactory factory) {
    // The enum value is the index and the array has Shaders + 1 slots, so Shaders must stay the
    // highest enumerator.
    std::unique_ptr<CResourceFactory>& slot = m_Factories[static_cast<std::size_t>(factory)];
    if (slot) return;
    switch (factory) {
    // These three are process-wide objects with their own creation calls.
    case core::EResourceFactory::Strings: CStringsFactory::CreateInstance(); break;
    case core::EResourceFactory::Fonts: CFontsFactory::CreateInstance(); break;
    case core::EResourceFactory::GuiTemplates: CGuiFactory::CreateInstance(); break;
    case core::EResourceFactory::Graphics: slot = std::make_unique<CGraphicsFactory>(); break;
    case core::EResourceFactory::AlphaMasks: slot = std::make_unique<CAlphamasksFactory>(); break;
    case core::EResourceFactory::Sounds: slot = std::make_unique<CSoundsFactory>(); break;
    case core::EResourceFactory::Videos: slot = std::make_unique<CVideosFactory>(); break;
    case core::EResourceFactory::Particles: slot = std::make_unique<CParticlesFactory>(); break;
    case core::EResourceFactory::Clips: slot = std::make_unique<CClipsFactory>(); break;
    case core::EResourceFactory::Files: slot = std::make_unique<CFilesFactory>(); break;
    case core::EResourceFactory::Shaders: {
        auto shaders = std::make_unique<CShadersFactory>();
        shaders->SetRenderer(m_Renderer);
        slot = std::move(shaders);
        break;
    }
    }
}

void CAppResourceSystem::DestroyFactory(core::EResourceFactory factory) {
    switch (factory) {
    case core::EResourceFactory::Strings: CStringsFactory::DestroyInstance(); break;
    case core::EResourceFactory::Fonts: CFontsFactory::DestroyInstance(); break;
    case core::EResourceFactory::GuiTemplates: CGuiFactory::DestroyInstance(); break;
    default: m_Factories[static_cast<std::size_t>(factory)].reset(); break;
    }
}

void CAppResourceSystem::CreateManager() { CResourceManager::CreateInstance(); }

void CAppResourceSystem::InitManager(const core::CFixedString<char, 88>& profile, bool live) {
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->Init(profile, live);
}

void CAppResourceSystem::Update() {
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->Update();
}

// References handed out by AcquirePackage point into m_Links, so callers drop theirs before this
// call, as CApplication::Shutdown does by resetting m_Packages.
void CAppResourceSystem::ReleaseAllResources() {
    m_Acquired.reset();
    m_Links.clear();
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->ReleaseAllResources();
}

void CAppResourceSystem::DestroyManager() {
    m_Acquired.reset();
    m_Links.clear();
    CResourceManager::DestroyInstance();
}

void CAppResourceSystem::AcquirePackage(const char* name, core::CPackagePrefetchList& packages) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!rm) return;
    if (!m_Acquired) m_Acquired = std::make_shared<CPackagePrefetchCtx>();
    // The context keeps its entries between calls, so only those from first onwards are new: with
    // 2 already held and 3 added, first is 2 and the loop visits 2, 3 and 4.
    const std::size_t first = m_Acquired->m_Packages.size();
    rm->AcquirePackage(CFixedString88(name ? name : ""), &m_Acquired);
    for (std::size_t i = first; i < m_Acquired->m_Packages.size(); ++i) {
        std::shared_ptr<CPackage> package = m_Acquired->m_Packages[i].lock();
        if (!package) {
            // An expired entry is passed on as an empty reference, so the application's lock()
            // fails and it can log the loss.
            packages.push_back(std::weak_ptr<core::IAppPackage>());
            continue;
        }
        // A deque leaves its elements in place when it grows at the end, so the addresses of
        // earlier links stay valid; a vector could move them.
        m_Links.emplace_back(package.get());
        // Shares the package's own count, so the reference expires when the package goes.
        packages.push_back(std::shared_ptr<core::IAppPackage>(package, &m_Links.back()));
    }
}

void CAppGamePacks::Init() { GamePackManager::GetInstance()->Init(); }

bool CAppGamePacks::HasPack(const std::wstring& id) const { return GamePackManager::GetInstance()->HasPack(packId(id)); }

bool CAppGamePacks::MountPack(const std::wstring& id) { return GamePackManager::GetInstance()->MountPack(packId(id)); }

bool CAppGamePacks::UnmountPack(const std::wstring& id) {
    // This check supplies the result: false for a pack that is not there, with the manager's
    // UnmountPack not called.
    if (!HasPack(id)) return false;
    GamePackManager::GetInstance()->UnmountPack(packId(id));
    return true;
}

}  // namespace mwk::res
