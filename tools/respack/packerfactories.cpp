/*
 * Sets up the resource factories for the lifetime of one object and takes them down in reverse
 * order. Some are owned through `m_Owned`; the strings, fonts and GUI ones are process-wide
 * instances that must be created and destroyed by name.
 */
#include "packerfactories.h"

#include "engine/misc/anim/clip.h"
#include "engine/res/alphamasks.h"
#include "engine/res/animfactories.h"
#include "engine/res/fonts.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/guifactory.h"
#include "engine/res/shadersfactory.h"
#include "sound/openal/soundsfactory.h"
#include "engine/res/strings.h"
#include "engine/res/videosfactory.h"

namespace mwk::respack {

CPackerFactories::CPackerFactories() {
    // The graphics factory comes first: it is the images source of fonts and alpha masks.
    m_Owned.push_back(std::make_unique<res::CGraphicsFactory>());
    m_Owned.push_back(std::make_unique<res::CShadersFactory>());
    m_Owned.push_back(std::make_unique<res::CAlphamasksFactory>());
    m_Owned.push_back(std::make_unique<res::CSoundsFactory>());
    m_Owned.push_back(std::make_unique<res::CVideosFactory>());
    m_Owned.push_back(std::make_unique<res::CFilesFactory>());
    m_Owned.push_back(std::make_unique<res::CClipsFactory>());
    m_Owned.push_back(std::make_unique<res::CParticlesFactory>());
    // These are not in `m_Owned`, so each one created here needs its own DestroyInstance call in
    // the destructor.
    res::CStringsFactory::CreateInstance();
    res::CFontsFactory::CreateInstance();
    res::CGuiFactory::CreateInstance();
    misc::anim::InstallAnimationLinks();
}

CPackerFactories::~CPackerFactories() {
    // Installed last, so cleared first, before any factory goes.
    res::SetAnimationLinks(res::AnimationLinks{});
    res::CGuiFactory::DestroyInstance();
    // Fonts must go before the graphics factory below, their source of images.
    res::CFontsFactory::DestroyInstance();
    res::CStringsFactory::DestroyInstance();
    while (!m_Owned.empty()) m_Owned.pop_back();  // the graphics factory last
}

}  // namespace mwk::respack
