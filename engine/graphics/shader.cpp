/*
 * Compiles HLSL text into Direct3D 9 shader pairs and keeps track of the live shaders.
 * LoadFromSourceSet and LoadFromText pass a once-only guard, then Load drops whatever the shader
 * held, compiles each program that has text and creates its device object. Releasing the device
 * objects leaves the compiled code in place, so Restore can create them again, while ReleaseAll
 * drops both. Each shader is in a process-wide set from constructor to destructor, which lets a
 * service walk them all.
 */
#include "engine/graphics/shader.h"

#include "engine/core/log.h"
#include "engine/graphics/d3d9device.h"

#include <cstring>
#include <set>

namespace mwk::graphics {

namespace {

// Never destroyed: shaders held by other statics may go after it at exit.
std::set<CShader*>& LiveShaders() {
    static auto* shaders = new std::set<CShader*>();
    return *shaders;
}

// The null left behind tells Restore which objects are missing and makes a repeated release do
// nothing.
template <class T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

IDirect3DDevice9* Device() { return CD3D9Device::Instance()->GetDevice(); }

void LogGraphics(const char* text) { core::CLog::Instance()->LogMessage("graphics", 3, "%s", text); }

// Compiles one program; false after logging the compiler's message (when it gave one).
bool Compile(const char* text, const char* entry, const char* profile, const char* kind, ID3DXBuffer** code,
             ID3DXConstantTable** table) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCompileShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, entry, profile, 0,
                                   code, &errors, table);
    if (hr < 0) {
        if (errors) {
            const char* message = static_cast<const char*>(errors->GetBufferPointer());
            // The buffer size bounds the scan, so a message without a terminator is not read past
            // its end.
            std::string textOfErrors(message ? message : "", message ? strnlen(message, errors->GetBufferSize()) : 0);
            core::CLog::Instance()->LogMessage("graphics", 3, "(%s) LoadShader failed: %s", kind, textOfErrors);
            errors->Release();
        }
        // The outputs are the shader's own members, so a failed compile must leave them null.
        SafeRelease(*code);
        SafeRelease(*table);
        return false;
    }
    // A successful compile can still return a buffer, holding warnings.
    SafeRelease(errors);
    return true;
}

}  // namespace

// ---- CShader --------------------------------------------------------------------------------

CShader::CShader(const char* id, bool reload) : m_Id(id), m_Reload(reload) { LiveShaders().insert(this); }

CShader::~CShader() { LiveShaders().erase(this); }

// Constants written earlier no longer count as set once the device objects go; CD3D9Shader calls
// this before releasing its own.
void CShader::ReleaseDeviceObjects() { ClearConstantsSet(); }

void CShader::visitAll(void (*fn)(CShader*, void*), void* context) {
    // A copy: a visitor may release shaders.
    std::set<CShader*> shaders = LiveShaders();
    for (CShader* s : shaders) {
        // An earlier visit may have destroyed this shader, and the copy would then hold a dangling
        // pointer.
        if (LiveShaders().count(s)) fn(s, context);
    }
}

bool CShader::guardLoad() {
    // The flag is set before anything is compiled, so without the reload flag even an attempt that
    // fails, or one with empty sources, is the only one.
    if (m_Loaded && !m_Reload) return false;
    m_Loaded = true;
    return true;
}

bool CShader::LoadFromSourceSet(const res::CShaderSourceSet& sources) {
    if (!guardLoad()) return false;
    if (sources.vertexSource.empty() && sources.fragmentSource.empty()) return false;
    // Load recognises absent texts by null, not by emptiness; the pointers stay valid because the
    // sources outlive the call.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    return Load(orNull(sources.vertexSource), orNull(sources.fragmentSource), orNull(sources.vertexEntry),
                orNull(sources.vertexProfile), orNull(sources.fragmentEntry), orNull(sources.fragmentProfile));
}

bool CShader::LoadFromText(const char* vertexText, std::size_t vertexLength, const char* fragmentText,
                           std::size_t fragmentLength, const char* vertexEntry, const char* vertexProfile,
                           const char* fragmentEntry, const char* fragmentProfile) {
    if (!guardLoad()) return false;
    // Load needs terminated strings and these texts come with lengths, so the copies add the
    // terminator and live until Load returns.
    std::string vertex = vertexText ? std::string(vertexText, vertexLength) : std::string();
    std::string fragment = fragmentText ? std::string(fragmentText, fragmentLength) : std::string();
    return Load(vertexText ? vertex.c_str() : nullptr, fragmentText ? fragment.c_str() : nullptr, vertexEntry,
                vertexProfile, fragmentEntry, fragmentProfile);
}

// ---- CD3D9Shader ----------------------------------------------------------------------------

CD3D9Shader::CD3D9Shader(const char* id, bool reload) : CShader(id, reload) {}

// Has to happen here: once ~CShader runs, the overrides of this class can no longer be reached.
CD3D9Shader::~CD3D9Shader() { ReleaseAll(); }

void CD3D9Shader::ResetConstants(bool vertex) {
    ClearConstantsSet();
    IDirect3DDevice9* device = Device();
    if (!device) return;
    ID3DXConstantTable* table = vertex ? m_VertexConstants : m_PixelConstants;
    // SetDefaults writes the initial values declared in the HLSL text to the device, so it needs
    // both a table and a device.
    if (table) table->SetDefaults(device);
}

void CD3D9Shader::ReleaseAll() {
    // After this Restore has no code to work from, and only another Load brings the programs back.
    ReleaseDeviceObjects();
    SafeRelease(m_VertexConstants);
    SafeRelease(m_PixelConstants);
    SafeRelease(m_VertexCode);
    SafeRelease(m_PixelCode);
}

void CD3D9Shader::ReleaseDeviceObjects() {
    CShader::ReleaseDeviceObjects();
    SafeRelease(m_VertexShader);
    SafeRelease(m_PixelShader);
}

void CD3D9Shader::Restore() {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // An object is made only when its code is kept and the object is missing, so a complete shader
    // is left as it is and a failed creation is tried again on the next call.
    if (m_VertexCode && !m_VertexShader) {
        if (device->CreateVertexShader(static_cast<const DWORD*>(m_VertexCode->GetBufferPointer()), &m_VertexShader) <
            0) {
            m_VertexShader = nullptr;
            LogGraphics("CreateVertexShader failed");
        }
    }
    if (m_PixelCode && !m_PixelShader) {
        if (device->CreatePixelShader(static_cast<const DWORD*>(m_PixelCode->GetBufferPointer()), &m_PixelShader) < 0) {
            m_PixelShader = nullptr;
            LogGraphics("CreatePixelShader failed");
        }
    }
}

bool CD3D9Shader::Load(const char* vertexText, const char* fragmentText, const char* vertexEntry,
                       const char* vertexProfile, const char* fragmentEntry, const char* fragmentProfile) {
    // The old programs go before any check, so a load that returns false early leaves none of them
    // behind.
    ReleaseAll();
    if (!vertexText && !fragmentText) return false;
    IDirect3DDevice9* device = Device();
    // Without a device nothing is compiled either, which leaves no code for a later Restore.
    if (!device) return false;
    if (!vertexEntry) vertexEntry = "main";
    if (!vertexProfile) vertexProfile = "vs_3_0";
    if (!fragmentEntry) fragmentEntry = "main";
    if (!fragmentProfile) fragmentProfile = "ps_3_0";

    if (vertexText) {
        if (!Compile(vertexText, vertexEntry, vertexProfile, "vertex", &m_VertexCode, &m_VertexConstants)) return false;
        // If this fails, the code and constant table stay, so Restore can try the device object
        // again.
        if (device->CreateVertexShader(static_cast<const DWORD*>(m_VertexCode->GetBufferPointer()), &m_VertexShader) <
            0) {
            m_VertexShader = nullptr;
            LogGraphics("CreateVertexShader failed");
            return false;
        }
    }
    // A vertex program alone is a complete load.
    if (!fragmentText) return true;
    // A failure from here on returns false but leaves the vertex program in place.
    if (!Compile(fragmentText, fragmentEntry, fragmentProfile, "fragment", &m_PixelCode, &m_PixelConstants)) {
        return false;
    }
    if (device->CreatePixelShader(static_cast<const DWORD*>(m_PixelCode->GetBufferPointer()), &m_PixelShader) < 0) {
        m_PixelShader = nullptr;
        LogGraphics("CreatePixelShader failed");
        return false;
    }
    return true;
}

bool SetPixelConstantFloat2(CShader* shader, const char* name, float x, float y) {
    auto* d3d = dynamic_cast<CD3D9Shader*>(shader);
    if (!d3d || !d3d->GetPixelConstants()) return false;
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    // Counted before the write, so the counter includes writes that the table refuses.
    d3d->CountConstantWrite();
    D3DXHANDLE handle = d3d->GetPixelConstants()->GetConstantByName(nullptr, name);
    const float values[2] = {x, y};
    // The count is in floats, not in four-float registers.
    return d3d->GetPixelConstants()->SetFloatArray(device, handle, values, 2) >= 0;
}

}  // namespace mwk::graphics
