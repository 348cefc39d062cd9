/*
 * Turns HLSL source delivered by the resource manager into shaders, keeps them in one list and
 * hands them out by id or as built-ins. A descriptor collects file names, entries and profiles
 * from XML or from a binary image; OnNewResource pairs it with the loaded text blocks, builds the
 * shader and releases both inputs. GetShader searches the list and, on a miss, asks the manager to
 * load the asset and searches again. Built-ins are made on demand and sit both in their slots and
 * in the list, so releasing device objects reaches them as well.
 */
#include "engine/res/shadersfactory.h"

#include "engine/core/log.h"
#include "engine/graphics/builtinshaders.h"
#include "engine/graphics/renderer.h"
#include "engine/res/resourcemanager.h"

namespace mwk::res {

using graphics::CShader;
using graphics::EBuiltinShader;

namespace {

CShadersFactory* g_Instance = nullptr;

CFixedString88 FromView(std::string_view v) { return CFixedString88(v); }

// A key that was not given reaches LoadFromText as null instead of as an empty string.
const char* OrNull(const CFixedString88& s) { return s.IsEmpty() ? nullptr : s.c_str(); }

}  // namespace

// ---- Descriptor --------------------------------------------------------------------------------

const void* CShaderAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CShaderAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                    const core::CStringRef& value, bool) {
    if (name == "vertex_src") {
        m_File = core::ToFixedString(value);
    } else if (name == "fragment_src") {
        m_File2 = core::ToFixedString(value);
    } else if (name == "vertex_entry") {
        m_VertexEntry = core::ToFixedString(value);
    } else if (name == "vertex_version") {
        m_VertexProfile = core::ToFixedString(value);
    } else if (name == "fragment_entry") {
        m_FragmentEntry = core::ToFixedString(value);
    } else if (name == "fragment_version") {
        m_FragmentProfile = core::ToFixedString(value);
    }
    // An unknown key is no error: the answer is true whatever the name was.
    return true;
}

bool CShaderAssetDesc::OnProfileMatched() {
    // With only fragment_src="blur.hlsl", m_File becomes "blur.hlsl", m_File2 becomes empty and
    // the flag is set, which tells OnNewResource that block 0 is the pixel program. A second call
    // changes nothing, because m_File2 is empty by then.
    if (m_File.IsEmpty() && !m_File2.IsEmpty()) {
        m_File = m_File2;
        m_File2 = CFixedString88();
        m_FragmentOnly = true;
    }
    return CXmlAssetDesc::OnProfileMatched();
}

bool CShaderAssetDesc::Equals(const CXmlAssetDesc& other) const {
    const auto* o = dynamic_cast<const CShaderAssetDesc*>(&other);
    return o && m_Type == o->m_Type && m_VertexEntry == o->m_VertexEntry && m_VertexProfile == o->m_VertexProfile &&
           m_FragmentEntry == o->m_FragmentEntry && m_FragmentProfile == o->m_FragmentProfile;
}

// Strings are stored before the flag is checked, so a descriptor for which this returns false may
// already hold new entries and profiles.
bool CShaderAssetDesc::ReadImage(const bin::CReader& image) {
    using namespace shaderdescimage;
    if (image.Size() < kSize || !CXmlAssetDesc::ReadImage(image)) return false;
    std::string ve, vp, fe, fp;
    if (!image.FixedString(kVertexEntry, 88, ve) || !image.FixedString(kVertexProfile, 88, vp) ||
        !image.FixedString(kFragmentEntry, 88, fe) || !image.FixedString(kFragmentProfile, 88, fp))
        return false;
    m_VertexEntry = FromView(ve);
    m_VertexProfile = FromView(vp);
    m_FragmentEntry = FromView(fe);
    m_FragmentProfile = FromView(fp);
    std::uint32_t fragmentOnly = 0;
    // The flag word must be exactly 0 or 1; any other value rejects the image.
    if (!image.U32(kFragmentOnly, fragmentOnly) || fragmentOnly > 1) return false;
    m_FragmentOnly = fragmentOnly == 1;
    return true;
}

// The order must match the offsets in shaderdescimage, which ReadImage uses: four records of 96
// bytes and a 4-byte flag, 388 bytes after the base part.
void CShaderAssetDesc::WriteImage(bin::CWriter& out) const {
    CXmlAssetDesc::WriteImage(out);
    out.FixedString(m_VertexEntry.View(), 88);
    out.FixedString(m_VertexProfile.View(), 88);
    out.FixedString(m_FragmentEntry.View(), 88);
    out.FixedString(m_FragmentProfile.View(), 88);
    out.U32(m_FragmentOnly ? 1u : 0u);
}

// ---- Factory -----------------------------------------------------------------------------------

CShadersFactory::CShadersFactory() : CResourceFactory(CFixedString88("Shader")) {
    g_Instance = this;
    graphics::SetShadersFactoryServices(this);
}

CShadersFactory::~CShadersFactory() {
    ReleaseAll();
    // Both registrations are cleared only if they still point here, so destroying this factory
    // does not unhook another one that registered later.
    if (graphics::ShadersFactoryServices() == this) graphics::SetShadersFactoryServices(nullptr);
    if (g_Instance == this) g_Instance = nullptr;
}

CShadersFactory* CShadersFactory::GetInstance() { return g_Instance; }

ResultCode CShadersFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

// A linear scan over loaded and built-in shaders alike; the first one with the id wins.
std::shared_ptr<CShader> CShadersFactory::find(const CFixedString88& id) const {
    for (const auto& s : m_Shaders) {
        if (s->GetId() == id) return s;
    }
    return nullptr;
}

bool CShadersFactory::HasResource(const CFixedString88& id) { return find(id) != nullptr; }

ResultCode CShadersFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    // This value also stands when the shader fails to build or the descriptor has another base
    // type, so callers can't tell those two cases apart by the code.
    ResultCode result = kResultNotFound;
    if (!desc) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (desc->GetBaseType().View() == "Shader") {
        auto* sd = dynamic_cast<CShaderAssetDesc*>(desc);
        auto shader = std::make_shared<graphics::CD3D9Shader>(desc->m_Id.c_str(), false);
        const bool fragmentOnly = sd && sd->m_FragmentOnly;
        // Block 0 is the vertex program unless the descriptor is fragment-only, and then it is the
        // pixel program. Two blocks without the flag give vertex from 0 and fragment from 1; a
        // single block without it leaves the fragment null.
        const core::CFileData* vertex = data && data->count > 0 && !fragmentOnly ? &data->blocks[0] : nullptr;
        const core::CFileData* fragment = nullptr;
        if (data && fragmentOnly && data->count > 0) fragment = &data->blocks[0];
        if (data && !fragmentOnly && data->count > 1) fragment = &data->blocks[1];
        auto text = [](const core::CFileData* b) {
            // A block of size 0 counts as no program at all, the same as a missing block.
            return b && b->data && b->size ? static_cast<const char*>(b->data) : nullptr;
        };
        auto length = [](const core::CFileData* b) { return b && b->data ? static_cast<std::size_t>(b->size) : 0u; };
        const bool ok = shader->LoadFromText(text(vertex), length(vertex), text(fragment), length(fragment),
                                             sd ? OrNull(sd->m_VertexEntry) : nullptr,
                                             sd ? OrNull(sd->m_VertexProfile) : nullptr,
                                             sd ? OrNull(sd->m_FragmentEntry) : nullptr,
                                             sd ? OrNull(sd->m_FragmentProfile) : nullptr);
        if (ok) {
            m_Shaders.push_back(shader);
            result = kResultOk;
        }
    } else {
        core::CLog::Instance()->LogMessage("res", 3, "CShadersFactory::OnNewResource called with invalid asset: %s",
                                           desc->m_Id.c_str());
    }
    // LoadFromText was given pointers into the descriptor's strings and the data blocks, so both
    // may go only after it has returned. Duplicates and failures come through here too: the inputs
    // belong to this method whatever the result.
    ReleaseAssetDesc(desc);
    if (data) {
        if (CResourceManager* rm = CResourceManager::GetInstance()) {
            rm->FreeAssetData(data, true);
        }
    }
    return result;
}

CXmlAssetDesc* CShadersFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                const CFixedString88& type) {
    if (type.View() != "Shader") return nullptr;
    return new CShaderAssetDesc(type, id, profile);
}

ResultCode CShadersFactory::ReleaseResource(const CFixedString88& id) {
    if (id.IsEmpty()) return kResultNotFound;
    for (auto it = m_Shaders.begin(); it != m_Shaders.end(); ++it) {
        if ((*it)->GetId() == id) {
            m_Shaders.erase(it);
            return kResultOk;
        }
    }
    return kResultNotFound;
}

ResultCode CShadersFactory::ReleaseAll() {
    m_Shaders.clear();
    // Built-ins are held by the list and by their slots, so clearing the list alone would keep
    // them alive.
    for (auto& b : m_Builtins) b.reset();
    if (m_Renderer) m_Renderer->ResetRenderState();
    return kResultOk;
}

// The result is weak because the factory's list is the owner: it expires once the shader is
// released, unless somebody else holds it. An empty id, or one that can't be loaded, gives an
// empty pointer.
std::weak_ptr<CShader> CShadersFactory::GetShader(const CFixedString88& id) {
    if (id.IsEmpty()) return {};
    if (auto s = find(id)) return s;
    CResourceManager* rm = CResourceManager::GetInstance();
    if (rm && rm->LoadAsset(id) == kResultOk) {
        // LoadAsset returns only a code, so the shader itself has to be looked up again.
        if (auto s = find(id)) return s;
    }
    return {};
}

std::shared_ptr<CShader> CShadersFactory::builtin(EBuiltinShader which) {
    // The enum value is the slot index and must stay below the eight slots of m_Builtins.
    auto& slot = m_Builtins[static_cast<std::uint32_t>(which)];
    if (!slot) {
        slot = graphics::MakeBuiltinShader(which);
        // Being in the list as well lets ReleaseShaders and lookup by id cover built-ins without
        // special cases.
        m_Shaders.push_back(slot);
    }
    // Runs on every request, not only the first, since ReleaseShaders may have dropped the device
    // objects while the slot kept the shader.
    slot->Restore();
    return slot;
}

std::shared_ptr<CShader> CShadersFactory::GetTexturedShader() { return builtin(EBuiltinShader::Textured); }
std::shared_ptr<CShader> CShadersFactory::GetSimpleShader() { return builtin(EBuiltinShader::Simple); }
std::shared_ptr<CShader> CShadersFactory::GetMaskShader() { return builtin(EBuiltinShader::Mask); }
std::shared_ptr<CShader> CShadersFactory::GetGaussianBlurShader() { return builtin(EBuiltinShader::Blur); }
std::shared_ptr<CShader> CShadersFactory::GetOutlineShader() { return builtin(EBuiltinShader::Outline); }
std::shared_ptr<CShader> CShadersFactory::GetGrayscaleShader() { return builtin(EBuiltinShader::Grayscale); }
std::shared_ptr<CShader> CShadersFactory::GetSaturationShader() { return builtin(EBuiltinShader::Saturation); }
std::shared_ptr<CShader> CShadersFactory::GetColorizeShader() { return builtin(EBuiltinShader::Colorize); }

// The shaders stay in the list in both cases. With the device kept, only the marks that their
// constants are set are taken back; otherwise their device objects are released.
void CShadersFactory::ReleaseShaders(bool keepDevice) {
    for (const auto& s : m_Shaders) {
        if (keepDevice) {
            s->SetVertexConstantsSet(false);
            s->SetPixelConstantsSet(false);
        } else {
            s->ReleaseDeviceObjects();
        }
    }
}

}  // namespace mwk::res
