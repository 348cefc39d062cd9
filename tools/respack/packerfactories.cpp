#include "packerfactories.h"

#include "engine/res/graphicsfactory.h"

namespace mwk::respack {

std::vector<std::unique_ptr<res::CResourceFactory>> MakePackerFactories() {
    std::vector<std::unique_ptr<res::CResourceFactory>> out;
    out.push_back(std::make_unique<res::CGraphicsFactory>());
    return out;
}

}  // namespace mwk::respack
