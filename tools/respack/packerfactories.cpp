#include "packerfactories.h"

#include "engine/res/alphamasks.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/shadersfactory.h"

namespace mwk::respack {

std::vector<std::unique_ptr<res::CResourceFactory>> MakePackerFactories() {
    std::vector<std::unique_ptr<res::CResourceFactory>> out;
    out.push_back(std::make_unique<res::CGraphicsFactory>());
    out.push_back(std::make_unique<res::CShadersFactory>());
    out.push_back(std::make_unique<res::CAlphamasksFactory>());
    return out;
}

}  // namespace mwk::respack
