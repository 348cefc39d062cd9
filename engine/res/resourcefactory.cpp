/*
 * Enters a factory in the resource manager's table under its type names, and takes it out again on
 * destruction.
 */
#include "engine/res/resourcefactory.h"

#include "engine/res/resourcemanager.h"

namespace mwk::res {

CResourceFactory::CResourceFactory(const CFixedString88& typeName) { registerName(typeName); }

CResourceFactory::CResourceFactory(const std::vector<CFixedString88>& typeNames) {
    for (const CFixedString88& name : typeNames) registerName(name);
}

CResourceFactory::~CResourceFactory() {
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        auto& table = rm->GetFactories();
        for (const CFixedString88& name : m_TypeNames) {
            auto it = table.find(name);
            // Only our own entry: a later factory may have taken the name over.
            if (it != table.end() && it->second == this) table.erase(it);
        }
    }
    m_TypeNames.clear();
}

// The newest factory for a name replaces the one before. The entry is made in the base
// constructor, when the derived part does not exist yet, so the factory must not be looked up and
// called until construction ends.
void CResourceFactory::registerName(const CFixedString88& name) {
    m_TypeNames.push_back(name);
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->GetFactories()[name] = this;
}

ResultCode CResourceFactory::PrepareDataForPackaging(CXmlAssetDesc*, CAssetData*, bool) { return kResultOk; }

void CResourceFactory::Update() {}

// LoadAsset refuses outside live mode, so this then gives false, as it does without a manager.
bool CResourceFactory::LoadMissingAsset(const CFixedString88& id) {
    CResourceManager* rm = CResourceManager::GetInstance();
    return rm && rm->LoadAsset(id) == kResultOk;
}

}  // namespace mwk::res
