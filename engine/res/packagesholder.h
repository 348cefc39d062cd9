// The base through which an object (a window, a scene) names the packages it needs and
// has them loaded. It keeps weak references: it neither keeps a package alive nor
// releases its loads. A deferred load is watched by the resource tick until every
// package is loaded.
#pragma once

#include "engine/res/resourcemanager.h"

#include <memory>
#include <vector>

namespace mwk::res {

class CPackagesHolder {
public:
    CPackagesHolder() = default;
    virtual ~CPackagesHolder();
    CPackagesHolder(const CPackagesHolder&) = delete;
    CPackagesHolder& operator=(const CPackagesHolder&) = delete;

    virtual void OnPackagesLoad(bool deferred);
    virtual void OnPackagesRelease();
    virtual void OnPackagesLoaded();
    virtual void OnReserved();
    virtual void OnHolderRegistered();
    virtual void OnHolderUnregistered();

    // Adds the space-separated names not yet known; true when one was new.
    bool AddPackageNames(const char* text);
    void SetPackageNames(const char* text);
    void LoadPackages(bool deferred);
    void CompleteLoading();
    void ReleasePackages();
    bool IsLoaded() const { return m_Loaded; }
    // The holder's tick, from the resource manager's.
    void Update();

    const std::vector<CFixedString88>& GetNames() const { return m_Names; }
    const std::vector<CFixedString88>& GetMissingNames() const { return m_MissingNames; }
    const std::shared_ptr<CPackagePrefetchCtx>& GetPackageList() const { return m_Packages; }

private:
    void refreshNames();
    std::vector<CFixedString88> effectiveNames() const;
    void finishLoading();
    void doneCheck();

    std::vector<CFixedString88> m_Names;
    std::vector<CFixedString88> m_MissingNames;
    std::shared_ptr<CPackagePrefetchCtx> m_Packages;
    bool m_Loaded = false;
};

}  // namespace mwk::res
