// The resource factories the packer consults: one of every asset kind the engine loads.
// They make the descriptors of their asset types and prepare descriptors and data before
// they are stored in a package (string bindumps, compiled font geometry, the binary clip
// and particle forms, image headers, alpha-mask bindumps).
#pragma once

#include "engine/res/resourcefactory.h"

#include <memory>
#include <vector>

namespace mwk::respack {

// Made after the resource manager, destroyed before it; one at a time (the strings, fonts
// and GUI templates factories are process-wide objects).
class CPackerFactories {
public:
    CPackerFactories();
    ~CPackerFactories();
    CPackerFactories(const CPackerFactories&) = delete;
    CPackerFactories& operator=(const CPackerFactories&) = delete;

private:
    std::vector<std::unique_ptr<res::CResourceFactory>> m_Owned;
};

}  // namespace mwk::respack
