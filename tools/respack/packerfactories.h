// The resource factories the packer consults: they make the descriptors of their asset
// types and prepare descriptors and data before they are stored in a package.
#pragma once

#include "engine/res/resourcefactory.h"

#include <memory>
#include <vector>

namespace mwk::respack {

// Made after the resource manager, destroyed before it.
std::vector<std::unique_ptr<res::CResourceFactory>> MakePackerFactories();

}  // namespace mwk::respack
