// How the level controller reaches the application's resource packs: the application sets the
// loader at start-up. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"

#include <memory>

namespace mwk::res {
struct CPackagePrefetchCtx;
}

namespace game {

class ILevelPackageLoader {
public:
    using PackId = mwk::core::CFixedString<char, 88>;
    using PackageList = std::shared_ptr<mwk::res::CPackagePrefetchCtx>;

    virtual ~ILevelPackageLoader() = default;
    // Acquires a registered pack into the list; the caller loads it.
    virtual void LoadResourcePack(const PackId& id, PackageList list) = 0;

    // Null: packages are not loaded (the level shows what is already loaded).
    static ILevelPackageLoader* Get();
    static void Set(ILevelPackageLoader* loader);
};

// Runs the pending loading of every pack in the list at once; a pack gone meanwhile is logged
// ("res", level 3) and skipped.
void UpdateLoadedPackages(const ILevelPackageLoader::PackageList& list);

}  // namespace game
