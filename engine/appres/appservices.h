// The resource manager, the resource factories and the game pack manager behind the engine
// core's interfaces, for the application object.
#pragma once

#include "engine/core/appservices.h"
#include "engine/res/package.h"

#include <array>
#include <deque>
#include <memory>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::res {

class CResourceFactory;

class CAppResourceSystem : public core::IResourceSystem {
public:
    // Installs the host links: the game description's common data folder and profile.
    CAppResourceSystem();
    ~CAppResourceSystem() override;

    void CreateManager() override;
    void InitManager(const core::CFixedString<char, 88>& profile, bool live) override;
    void Update() override;
    void ReleaseAllResources() override;
    void DestroyManager() override;
    void CreateFactory(core::EResourceFactory factory) override;
    void DestroyFactory(core::EResourceFactory factory) override;
    // The renderer the shaders factory and the render pipelines draw with; set before the
    // factories are made.
    void SetRenderer(graphics::CRenderer* renderer);
    // The packages acquired, as references that expire with the packages themselves.
    void AcquirePackage(const char* name, core::CPackagePrefetchList& packages) override;
    bool GetString(std::uint32_t, std::wstring&) override { return false; }

private:
    // Lets the application run a package's pending work through its own interface.
    class CPackageLink : public core::IAppPackage {
    public:
        explicit CPackageLink(CPackage* package) : m_Package(package) {}
        void Update() override { m_Package->Update(); }

    private:
        CPackage* m_Package;
    };
    std::shared_ptr<CPackagePrefetchCtx> m_Acquired;
    std::deque<CPackageLink> m_Links;
    graphics::CRenderer* m_Renderer = nullptr;
    std::array<std::unique_ptr<CResourceFactory>, static_cast<std::size_t>(core::EResourceFactory::Shaders) + 1>
        m_Factories;
};

class CAppGamePacks : public core::IGamePackManager {
public:
    void Init() override;
    bool HasPack(const std::wstring& id) const override;
    bool MountPack(const std::wstring& id) override;
    bool UnmountPack(const std::wstring& id) override;
};

}  // namespace mwk::res
