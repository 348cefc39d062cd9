// The base of everything that holds assets: collections and packages.
#pragma once

#include "engine/res/assetdesc.h"

namespace mwk::res {

class CAssetsContainer {
public:
    virtual ~CAssetsContainer() = default;
    virtual ResultCode LoadFromData(const core::CFileData& data) = 0;
    virtual ResultCode LoadFromXml(const core::CFileData& data) = 0;
    // Fills `desc` (when the container reads descriptors) and hands out a new record with
    // the asset's data.
    virtual ResultCode GetAssetData(const CFixedString88& id, CAssetData** out, CXmlAssetDesc* desc) = 0;
    virtual const CFixedString88& GetName() const = 0;
};

// The shared empty name.
const CFixedString88& EmptyName();

// A name taken from data may only reach below its folder: no absolute path, no drive
// letter, no ".." step.
bool IsConfinedName(std::string_view name);

}  // namespace mwk::res
