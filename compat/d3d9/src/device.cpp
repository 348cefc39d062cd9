// The device, its textures, surfaces, shaders and queries.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "covercheck.h"
#include "formats.h"
#include "objects.h"
#include "win32/window.h"

namespace compat::d3d9::detail {

// At this bound a back buffer has at most 16384 * 16384 = 2^28 pixels and a row of 65536 bytes, so
// the int casts of width, height and pitch further down cannot overflow.
constexpr UINT kMaxBackBuffer = 16384;
constexpr std::size_t kMaxShaderTokens = 1u << 20;
// 0xFFFFF is 1048575, so a triangle list has at most 3145725 vertices. DrawPrimitiveUP relies on
// this when it narrows the count to int and builds int indices.
constexpr UINT kMaxPrimitives = 0xFFFFF;
constexpr std::uint64_t kBackBufferId = 0xBB;
// DrawPrimitiveUP rejects every other vertex format, because it copies the caller's bytes straight
// into Vertex without converting them.
constexpr DWORD kEngineFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// ---- Globals ------------------------------------------------------------------------------

Globals& G() {
    static Globals g;
    return g;
}

// A mode list set in the globals wins over the display's own. The lock ends before the window
// layer is asked, and the fallback mode keeps the result from ever being empty. Callers must not
// hold G().mutex, which is not recursive.
std::vector<D3DDISPLAYMODE> DisplayModes() {
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        if (!G().modes.empty()) return G().modes;
    }
    // The display the window layer reports, so that both layers list the same modes.
    std::vector<D3DDISPLAYMODE> modes;
    for (const compat::DisplayMode& m : compat::GetDisplayModes()) {
        if (m.bitsPerPixel == 32 && m.width > 0 && m.height > 0) {
            modes.push_back({m.width, m.height, m.refreshRate, D3DFMT_X8R8G8B8});
        }
    }
    if (modes.empty()) modes.push_back({1024, 768, 60, D3DFMT_X8R8G8B8});
    return modes;
}

namespace {

// The processors this process may run on, read once: the count of online processors reads a
// file in /sys on every call, and a process pinned to two cores gains nothing from more
// threads than it has cores (they only wake and sleep in every frame).
unsigned AllowedProcessors() {
    // The initializer runs once per process, so a change of affinity after the first call goes
    // unnoticed.
    static const unsigned count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        // hardware_concurrency may return 0 when the count is unknown; the max keeps the result at
        // 1 or more.
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return count;
}

}  // namespace

// Picks the raster thread count from the global setting, then the environment, then the processor
// count, with 0 meaning "not set" at each step. Text that is no number parses as 0 and falls
// through to the processor count; 200 is cut to 64. The result is at least 1. It takes G().mutex,
// so callers must have released it.
unsigned EffectiveThreads() {
    unsigned n;
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        n = G().threads;
    }
    if (n == 0) {
        if (const char* env = std::getenv("MWK_D3D9_THREADS")) n = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
    }
    if (n == 0) n = AllowedProcessors();
    return std::min(n, 64u);
}

// ---- Pinnable -----------------------------------------------------------------------------

void Pinnable::unpin() {
    // An object lives while it has public references or pins. Whichever of unpin and releasePublic
    // brings the second count to zero deletes it, so the caller must not touch the object
    // afterwards.
    if (--m_pins == 0 && m_refs.load() == 0) delete this;
}

ULONG Pinnable::addPublic() {
    ULONG r = ++m_refs;
    // All public references together hold one reference on the device. The count can rise from 0
    // to 1 again when an object kept alive by a pin alone is handed back to the application, and
    // the device reference must then be taken anew.
    if (r == 1) owningDevice()->AddRef();
    return r;
}

ULONG Pinnable::releasePublic() {
    ULONG r = --m_refs;
    if (r != 0) return r;
    // Fetched before the delete, since the member is gone afterwards. The device is released last
    // for two reasons: a texture's destructor still calls into it, and the release may destroy the
    // device, which then drops the remaining pins on this object.
    Device* d = owningDevice();
    if (m_pins.load() == 0) delete this;
    // A pinned object goes when the device lets it go (possibly inside this call).
    d->Release();
    return 0;
}

// ---- Textures -----------------------------------------------------------------------------

Texture::Texture(Device* device, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT padding)
    : m_device(device), m_width(width), m_height(height), m_usage(usage), m_format(format), m_pool(pool),
      m_serial(++G().serial), m_surface(this) {
    m_device->AddRef();
    // The extra padding is rounded up to a multiple of 4 bytes: 5 becomes 8, 0 stays 0. For the
    // 32-bit formats the pitch therefore remains a whole number of texels, which binding() and
    // targetView() need when they divide it by 4.
    m_pitch = RowBytes(format, width) + ((padding + 3u) & ~3u);
    m_raw.assign(m_pitch * StorageRows(format, height), 0);
    // Such a target is sampled from its raw bytes, where the fourth byte of a texel is read as
    // alpha, so it has to start at 255 instead of the zero fill.
    if (format == D3DFMT_X8R8G8B8 && isRenderTarget()) {
        for (std::size_t i = 0; i + 4 <= m_raw.size(); i += 4) m_raw[i + 3] = 0xFF;
    }
    // Decoding the zeroed storage now gives a texture that is drawn before its first lock defined
    // contents.
    if (!samplesRaw()) {
        m_decoded.assign(static_cast<std::size_t>(width) * height, 0);
        DecodeToBgra(m_format, m_raw.data(), m_pitch, m_width, m_height, m_decoded.data());
    }
}

Texture::~Texture() { m_device->forget(this); }

// Tells whether the sampler can read the stored bytes as they are. An A8R8G8B8 texture always can;
// an X8R8G8B8 one can just as a render target, whose alpha bytes the constructor fills. The rest
// are sampled from m_decoded, which UnlockRect refreshes.
bool Texture::samplesRaw() const {
    return m_format == D3DFMT_A8R8G8B8 || (m_format == D3DFMT_X8R8G8B8 && isRenderTarget());
}

// The binding borrows pointers into this texture, both texels and clear map, so whoever keeps it
// beyond the call must hold a pin, as snapshot() does. Its pitch counts texels, while m_pitch
// counts bytes.
SamplerBinding Texture::binding() const {
    SamplerBinding b;
    b.width = static_cast<int>(m_width);
    b.height = static_cast<int>(m_height);
    if (samplesRaw()) {
        b.bits = reinterpret_cast<const std::uint32_t*>(m_raw.data());
        b.pitch = static_cast<int>(m_pitch / 4);
    } else {
        b.bits = m_decoded.data();
        b.pitch = b.width;
    }
    // A locked texture may still change under a recorded draw: no map then.
    if (!isRenderTarget() && !m_locked) {
        // Built on first use after a lock, so a texture that is locked repeatedly between draws
        // pays for one map. Rebuilding in place does not disturb waiting draws: LockRect flushes
        // those that point to the old map, and draws recorded during the lock get none.
        if (m_clearMapStale) {
            BuildClearMap(b.bits, b.width, b.height, b.pitch, m_clearMap);
            m_clearMapStale = false;
        }
        if (!m_clearMap.empty()) b.clearMap = &m_clearMap;
    }
    return b;
}

// Tells whether every texel has alpha 255, which lets a draw hide a pending clear. Render targets
// and locked textures answer false without a scan, because their texels can change; a false answer
// merely costs the clear.
bool Texture::opaque() const {
    if (isRenderTarget() || m_locked) return false;
    if (m_opaqueStale) {
        const SamplerBinding b = binding();
        m_opaque = b.bits != nullptr;
        for (int y = 0; y < b.height && m_opaque; ++y) {
            const std::uint32_t* row = b.bits + static_cast<std::ptrdiff_t>(y) * b.pitch;
            // ANDing a row into this mask leaves the alpha bits that all its texels share. One
            // texel with alpha 0xFE turns it into 0xFE000000, and the scan stops after that row.
            std::uint32_t all = 0xFF000000u;
            for (int x = 0; x < b.width; ++x) all &= row[x];
            m_opaque = all == 0xFF000000u;
        }
        m_opaqueStale = false;
    }
    return m_opaque;
}

// Valid for render targets alone: CreateTexture limits those to the two 32-bit formats, so the raw
// bytes can be viewed as pixels and the pitch divides evenly by 4.
PixelView Texture::targetView() {
    PixelView v;
    v.bits = reinterpret_cast<std::uint32_t*>(m_raw.data());
    v.width = static_cast<int>(m_width);
    v.height = static_cast<int>(m_height);
    v.pitch = static_cast<int>(m_pitch / 4);
    v.hasAlpha = m_format == D3DFMT_A8R8G8B8;
    return v;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (level != 0 || !surface) return D3DERR_INVALIDCALL;
    // The surface is a member of the texture and has no count of its own. The reference is taken
    // on the texture, and releasing the surface gives it back there.
    AddRef();
    *surface = &m_surface;
    return D3D_OK;
}

// Hands out a pointer into m_raw, for the whole texture when rect is null. One lock can be open at
// a time. All checks come before the flush, so a rejected call changes nothing.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level != 0 || !locked || m_locked) return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<UINT>(rect->right) > m_width || static_cast<UINT>(rect->bottom) > m_height) {
            return D3DERR_INVALIDCALL;
        }
        if (IsBlockFormat(m_format)) {
            if ((rect->left & 3) || (rect->top & 3)) return D3DERR_INVALIDCALL;
            // Block formats store one row of 4x4 blocks per pitch. A rectangle at left 8, top 4
            // starts in block row 1, block 2, at m_pitch + 2 * BlockBytes. This is why left and
            // top must be multiples of 4.
            offset = static_cast<std::size_t>(rect->top / 4) * m_pitch + static_cast<std::size_t>(rect->left / 4) * BlockBytes(m_format);
        } else {
            offset = static_cast<std::size_t>(rect->top) * m_pitch + static_cast<std::size_t>(rect->left) * BytesPerTexel(m_format);
        }
    }
    // Draws still waiting may read or write these texels.
    m_device->flush();
    // Set after the flush, so that the waiting draws run against the old texels. While it is set,
    // binding() supplies no clear map and opaque() answers false. Both caches go stale for
    // read-only locks too.
    m_locked = true;
    m_clearMapStale = true;
    m_opaqueStale = true;
    m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = static_cast<INT>(m_pitch);
    locked->pBits = m_raw.data() + offset;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level != 0 || !m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    // The whole texture is decoded again even when a small rectangle was locked, since the
    // rectangle is not remembered. A read-only lock skips this, so anything written under one does
    // not reach the sampled copy.
    if (!m_lockReadOnly && !samplesRaw()) {
        DecodeToBgra(m_format, m_raw.data(), m_pitch, m_width, m_height, m_decoded.data());
    }
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level != 0 || !desc) return D3DERR_INVALIDCALL;
    *desc = {};
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = m_width;
    desc->Height = m_height;
    return D3D_OK;
}

ULONG TextureSurface::AddRef() { return m_owner->AddRef(); }
ULONG TextureSurface::Release() { return m_owner->Release(); }
HRESULT TextureSurface::GetDC(HDC* dc) {
    if (dc) *dc = nullptr;
    return D3DERR_INVALIDCALL;
}
HRESULT TextureSurface::ReleaseDC(HDC) { return D3DERR_INVALIDCALL; }

// The surface is a member of the device and exists as long as it does. Its count tracks just the
// application's references, which together hold one reference on the device; Reset refuses to run
// while it is above zero.
ULONG BackBufferSurface::AddRef() {
    ULONG r = ++m_refs;
    if (r == 1) m_device->AddRef();
    return r;
}
ULONG BackBufferSurface::Release() {
    // An unmatched release stops here instead of wrapping the unsigned count around to a huge
    // value.
    if (m_refs.load() == 0) return 0;
    ULONG r = --m_refs;
    // This can destroy the device and with it this surface, so only the local r may be used
    // afterwards.
    if (r == 0) m_device->Release();
    return r;
}
HRESULT BackBufferSurface::GetDC(HDC* dc) {
    if (dc) *dc = nullptr;
    return D3DERR_INVALIDCALL;
}
HRESULT BackBufferSurface::ReleaseDC(HDC) { return D3DERR_INVALIDCALL; }

// ---- Shaders and queries ------------------------------------------------------------------

template <class Interface>
ShaderObject<Interface>::ShaderObject(Device* device, std::vector<DWORD> code)
    : m_device(device), m_code(std::move(code)) {
    m_device->AddRef();
}
// The constructor template is defined in this source file, so both uses have to be instantiated
// here for other files to link against them.
template class ShaderObject<IDirect3DPixelShader9>;
template class ShaderObject<IDirect3DVertexShader9>;

Query::Query(Device* device) : m_device(device) { m_device->AddRef(); }
Query::~Query() = default;
ULONG Query::Release() {
    ULONG r = --m_refs;
    if (r == 0) {
        // Saved because the member is gone after the delete. The device goes last, as this may be
        // its final reference.
        Device* d = m_device;
        delete this;
        d->Release();
    }
    return r;
}
HRESULT Query::Issue(DWORD) { return D3D_OK; }
HRESULT Query::GetData(void* data, DWORD size, DWORD) {
    // Every draw is finished by the time anyone can ask: the event has happened.
    if (data && size > 0) {
        // A caller that reads a four-byte BOOL gets the bytes 01 00 00 00, which is TRUE on a
        // little-endian machine; larger buffers are zero after the first byte.
        std::memset(data, 0, size);
        static_cast<std::uint8_t*>(data)[0] = 1;
    }
    return S_OK;
}

// ---- Direct3D -----------------------------------------------------------------------------

ULONG Direct3D::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter != D3DADAPTER_DEFAULT || format != D3DFMT_X8R8G8B8) return 0;
    return static_cast<UINT>(DisplayModes().size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    if (adapter != D3DADAPTER_DEFAULT || format != D3DFMT_X8R8G8B8 || !out) return D3DERR_INVALIDCALL;
    auto modes = DisplayModes();
    // The list is fetched anew on each call, so an index from an earlier GetAdapterModeCount is
    // checked against the current list and fails cleanly if that has become shorter.
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(G().mutex);
    *caps = {};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    // These are the same limits that CreateTexture enforces. Capabilities not set here are
    // reported as zero.
    caps->MaxTextureWidth = G().maxTextureWidth;
    caps->MaxTextureHeight = G().maxTextureHeight;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !params) return D3DERR_INVALIDCALL;
    if (!focusWindow && !params->hDeviceWindow) return D3DERR_INVALIDCALL;
    Device* d = new Device(this, focusWindow);
    HRESULT hr = d->init(params);
    if (FAILED(hr)) {
        // Going through Release runs the destructor, which gives back the Direct3D reference and
        // any window memory already acquired. The caller's pointer stays null.
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

// ---- Device -------------------------------------------------------------------------------

Device::Device(Direct3D* d3d, HWND focusWindow) : m_d3d(d3d), m_focusWindow(focusWindow), m_back(this) {
    m_d3d->AddRef();
    // Shared so that recorded draws can hold on to the registers they were drawn with;
    // SetPixelShaderConstantF makes a new array when a draw still does.
    m_psConst = std::make_shared<std::array<float[4], kPixelConstantRegisters>>();
    for (auto& r : *m_psConst) r[0] = r[1] = r[2] = r[3] = 0.0f;
    m_vsConst.assign(kVertexConstantRegisters * 4, 0.0f);
}

// The order matters. Waiting draws may write into the lent window memory and read bound textures,
// so they run first. Unbinding can delete textures, whose destructors call back into this device,
// and the Direct3D object is let go last.
Device::~Device() {
    flush();
    unbindAll();
    compat::ReleaseWindowFrameMemory(m_back.lent);
    m_d3d->Release();
}

ULONG Device::Release() {
    ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
}

HRESULT Device::init(D3DPRESENT_PARAMETERS* params) {
    HRESULT hr = configureBackBuffer(params);
    if (FAILED(hr)) return hr;
    resetStates();
    retarget();
    return D3D_OK;
}

// Used for both creation and Reset. Every rejection comes before the first write to the device or
// to pp, so a failed call leaves the old back buffer usable. On success pp holds the sizes, format
// and count actually chosen.
HRESULT Device::configureBackBuffer(D3DPRESENT_PARAMETERS* pp) {
    if (pp->BackBufferFormat != D3DFMT_X8R8G8B8 && pp->BackBufferFormat != D3DFMT_A8R8G8B8 &&
        !(pp->Windowed && pp->BackBufferFormat == D3DFMT_UNKNOWN)) {
        return D3DERR_INVALIDCALL;
    }
    if (pp->BackBufferCount > 1 || pp->EnableAutoDepthStencil || pp->MultiSampleType != D3DMULTISAMPLE_NONE) {
        return D3DERR_NOTAVAILABLE;
    }
    UINT w = pp->BackBufferWidth, h = pp->BackBufferHeight;
    // A windowed device may leave either size at 0 to take it from the client area. With a width
    // of 800, a height of 0 and a client area of 640x480 the result is 800x480. When no client
    // size can be found, 1024x768 fills in. A full-screen device with a zero size is rejected
    // below.
    if (pp->Windowed && (w == 0 || h == 0)) {
        HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : m_focusWindow;
        ClientSizeProvider provider;
        {
            std::lock_guard<std::mutex> lock(G().mutex);
            // Copied under the lock and called outside it, so that the callback can itself use
            // functions that take G().mutex.
            provider = G().clientSize;
        }
        UINT cw = 0, ch = 0;
        RECT rc{};
        if (provider) {
            if (!provider(window, &cw, &ch)) cw = ch = 0;
        } else if (GetClientRect(window, &rc) && rc.right > rc.left && rc.bottom > rc.top) {
            cw = static_cast<UINT>(rc.right - rc.left);
            ch = static_cast<UINT>(rc.bottom - rc.top);
        }
        if (cw == 0 || ch == 0) {
            cw = 1024;
            ch = 768;
        }
        if (w == 0) w = cw;
        if (h == 0) h = ch;
    }
    if (w == 0 || h == 0 || w > kMaxBackBuffer || h > kMaxBackBuffer) return D3DERR_INVALIDCALL;
    pp->BackBufferWidth = w;
    pp->BackBufferHeight = h;
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    m_params = *pp;
    m_back.width = w;
    m_back.height = h;
    // Drawn straight into memory that the window shows without a copy where it lends some.
    compat::ReleaseWindowFrameMemory(m_back.lent);
    m_back.lent = static_cast<std::uint32_t*>(compat::AcquireWindowFrameMemory(
        pp->hDeviceWindow ? pp->hDeviceWindow : m_focusWindow, static_cast<int>(w), static_cast<int>(h)));
    // The pixels live in exactly one place: lent memory when the window layer provides it,
    // otherwise the own vector. Either way they start as opaque black, which retarget() relies on
    // when it declares the alpha full.
    if (m_back.lent) {
        m_back.own.clear();
        m_back.own.shrink_to_fit();
        std::fill_n(m_back.lent, static_cast<std::size_t>(w) * h, 0xFF000000u);
    } else {
        m_back.own.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
    }
    // A frame presented before this point no longer matches the buffer, so lastPresented() returns
    // an empty image until the next Present.
    m_presented.clear();
    m_presentedInBack = false;
    m_hasPresented = false;
    return D3D_OK;
}

// Puts render, stage and sampler states back to their starting values. Shader constants are left
// alone, so they survive a Reset, whereas an open scene is closed.
void Device::resetStates() {
    m_rs.fill(0);
    m_rs[D3DRS_ZENABLE] = 0;
    m_rs[D3DRS_ZWRITEENABLE] = TRUE;
    m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_rs[D3DRS_CULLMODE] = 3;
    m_rs[D3DRS_CLIPPING] = TRUE;
    m_rs[D3DRS_LIGHTING] = TRUE;
    for (int s = 0; s < kStages; ++s) {
        std::fill(std::begin(m_tss[s]), std::end(m_tss[s]), 0u);
        // Stage 0 alone is active at first; a disabled colour operation ends the chain of stages.
        m_tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        m_tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    }
    for (auto& s : m_samp) {
        std::fill(std::begin(s), std::end(s), 0u);
        s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }
    // No draw is accepted until the application sets the one supported format again.
    m_fvf = 0;
    m_inScene = false;
}

// Drops every binding's pin, which may delete objects the application has already released. It
// leaves m_rtTexture null but does not touch the batch, so a device that lives on must call
// retarget() next.
void Device::unbindAll() {
    for (auto& t : m_tex) {
        if (t) t->unpin();
        t = nullptr;
    }
    if (m_ps) m_ps->unpin();
    if (m_vs) m_vs->unpin();
    m_ps = nullptr;
    m_vs = nullptr;
    if (m_rtTexture) m_rtTexture->unpin();
    m_rtTexture = nullptr;
}

// Points the batch at the texture target or, when m_rtTexture is null, at the back buffer. It must
// run after either changes, including when the back buffer's memory is replaced. A clear still
// waiting belongs to the target being left and is recorded first.
void Device::retarget() {
    emitPendingClear();
    if (m_rtTexture) {
        m_batch.setTarget(m_rtTexture->targetView());
    } else {
        PixelView v;
        v.bits = m_back.bits();
        v.width = static_cast<int>(m_back.width);
        v.height = static_cast<int>(m_back.height);
        v.pitch = v.width;
        v.hasAlpha = false;
        v.alphaFull = true;  // cleared, drawn and presented only through the device
        m_batch.setTarget(v);
    }
}

// Records the postponed whole-target clear at its place in the order. It must run before anything
// else is added to the batch, or the clear would wipe out what was drawn after it.
void Device::emitPendingClear() {
    if (!m_clearPending) return;
    m_clearPending = false;
    const PixelView& t = m_batch.target();
    m_batch.clear(m_pendingColor, 0, 0, t.width, t.height);
}

// Runs everything recorded so far and then drops the pins that kept its textures and shaders
// alive. It is needed before anything those draws use is changed, read by the application or
// freed.
void Device::flush() {
    emitPendingClear();
    if (!m_batch.empty()) {
        // Draws into the back buffer overwrite the presented frame it still holds.
        if (m_presentedInBack && !m_rtTexture) {
            // The last chance to save the presented frame before new drawing overwrites it. The
            // copy is made just when lastPresented() has been called before, so ordinary frames do
            // not pay for it.
            if (m_keepPresented) m_presented = m_back.copy();
            m_presentedInBack = false;
        }
        bool fast;
        {
            // The lock covers the read alone: EffectiveThreads() below takes the same mutex and
            // would deadlock if it were still held.
            std::lock_guard<std::mutex> lock(G().mutex);
            fast = G().fastPaths;
        }
        const auto start = std::chrono::steady_clock::now();
        m_batch.execute(EffectiveThreads(), fast);
        m_rasterNs += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    // Must follow execute(), since the draws hold bare pointers into these objects. An object
    // appears once per draw and stage that used it, and each entry undoes one pin.
    for (Pinnable* p : m_pins) p->unpin();
    m_pins.clear();
}

void Device::record(const char* name, std::initializer_list<std::uint64_t> args) {
    if (m_recording) m_calls.push_back({name, std::vector<std::uint64_t>(args)});
}

std::uint64_t Device::surfaceId(IDirect3DSurface9* s) const {
    if (!s) return 0;
    if (s == &m_back) return kBackBufferId;
    if (auto* ts = dynamic_cast<TextureSurface*>(s)) return ts->owner()->serial();
    return 0;
}

HRESULT Device::TestCooperativeLevel() {
    switch (m_loss) {
        case Loss::None:
            return D3D_OK;
        case Loss::Lost:
            // The count goes down per call. After scriptLoss(2), the first call takes it to 1 and
            // the second to 0, both returning D3DERR_DEVICELOST; from the third on the answer is
            // D3DERR_DEVICENOTRESET until Reset succeeds. scriptLoss(0) starts directly in that
            // last state.
            if (m_lostFrames > 0 && --m_lostFrames > 0) return D3DERR_DEVICELOST;
            m_loss = Loss::NotReset;
            return D3DERR_DEVICELOST;
        case Loss::NotReset:
            return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

void Device::scriptLoss(unsigned frames) {
    m_loss = frames == 0 ? Loss::NotReset : Loss::Lost;
    m_lostFrames = frames;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    if (m_loss == Loss::Lost) return D3DERR_DEVICELOST;
    flush();
    // Default-pool textures and the back buffer must be given up by the application first.
    if (m_back.publicRefs() > 0) return D3DERR_INVALIDCALL;
    for (Texture* t : m_textures) {
        // Public references alone count here. Textures held merely by a binding do not block the
        // reset, because unbindAll() lets them go below.
        if (t->pool() == D3DPOOL_DEFAULT && t->publicRefs() > 0) return D3DERR_INVALIDCALL;
    }
    // Worked on as a copy, so that the caller's structure changes on success alone.
    D3DPRESENT_PARAMETERS pp = *params;
    HRESULT hr = configureBackBuffer(&pp);
    if (FAILED(hr)) return hr;
    *params = pp;
    // Bindings and states are dropped after the new back buffer is certain, so a failed reset
    // keeps them. retarget() comes last because it needs m_rtTexture cleared and the new buffer in
    // place.
    unbindAll();
    resetStates();
    retarget();
    m_loss = Loss::None;
    record("Reset", {m_params.BackBufferWidth, m_params.BackBufferHeight});
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND overrideWindow, const RGNDATA*) {
    flush();
    if (m_loss != Loss::None) return D3DERR_DEVICELOST;
    if (m_inScene) return D3DERR_INVALIDCALL;
    // Discard swap effect: the next frame may find anything in the back buffer, so the back
    // buffer is shown as it stands and keeps the presented frame; a second full-screen buffer
    // is made only for testing::LastPresented, when the next frame's draws run.
    m_presented.clear();
    m_presented.shrink_to_fit();
    // From here on the back buffer doubles as the record of the presented frame, until flush()
    // finds draws that go into it.
    m_presentedInBack = true;
    m_presentedWidth = m_back.width;
    m_presentedHeight = m_back.height;
    m_hasPresented = true;
    record("Present", {});
    PresentSink sink;
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        // Copied so that the sink runs without the lock held and may use the globals itself.
        sink = G().presentSink;
    }
    HWND window = overrideWindow ? overrideWindow : (m_params.hDeviceWindow ? m_params.hDeviceWindow : m_focusWindow);
    if (sink) {
        sink(window, reinterpret_cast<const BYTE*>(m_back.bits()), m_presentedWidth, m_presentedHeight,
             m_presentedWidth * 4);
    } else {
        // Into the window's SDL window when it has one; headless this shows nothing.
        compat::PresentToWindow(window, m_back.bits(), static_cast<int>(m_presentedWidth),
                                static_cast<int>(m_presentedHeight), static_cast<int>(m_presentedWidth * 4));
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    if (m_rtTexture) {
        *surface = m_rtTexture->surface();
    } else {
        *surface = &m_back;
    }
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    Texture* target = nullptr;
    if (surface != &m_back) {
        auto* ts = dynamic_cast<TextureSurface*>(surface);
        if (!ts || ts->owner()->device() != this || !ts->owner()->isRenderTarget()) return D3DERR_INVALIDCALL;
        target = ts->owner();
    }
    record("SetRenderTarget", {index, surfaceId(surface)});
    // Setting the current target again neither flushes nor splits the batch.
    if (target == m_rtTexture) return D3D_OK;
    // The batch has a single target, so its draws must finish before the switch. m_rtTexture still
    // has to name the old target here, because flush() uses it to tell whether the back buffer is
    // about to be overwritten.
    flush();
    if (target) target->pin();
    if (m_rtTexture) m_rtTexture->unpin();
    m_rtTexture = target;
    retarget();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    record("BeginScene", {});
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    record("EndScene", {});
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) {
    if (flags & ~D3DCLEAR_TARGET) return D3DERR_INVALIDCALL;  // no depth or stencil buffer
    if (count > 0 && !rects) return D3DERR_INVALIDCALL;
    record("Clear", {count, flags, color});
    // The call is still checked and recorded, but draws nothing on a lost device or without the
    // target flag.
    if (!(flags & D3DCLEAR_TARGET) || m_loss != Loss::None) return D3D_OK;
    if (count == 0) {
        // A later clear of the whole target hides an earlier one that is still waiting.
        m_clearPending = true;
        // The size is not stored: emitPendingClear() takes it from the batch's target, which
        // cannot change while the clear waits because switching targets emits it first.
        m_pendingColor = color;
    } else {
        // A waiting full clear came earlier and must be drawn beneath these rectangles.
        emitPendingClear();
        for (DWORD i = 0; i < count; ++i) m_batch.clear(color, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (static_cast<DWORD>(state) >= m_rs.size()) return D3DERR_INVALIDCALL;
    record("SetRenderState", {static_cast<std::uint64_t>(state), value});
    m_rs[state] = value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= static_cast<DWORD>(kSamplerSlots)) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    if (texture) {
        t = dynamic_cast<Texture*>(texture);
        if (!t || t->device() != this) return D3DERR_INVALIDCALL;
    }
    record("SetTexture", {stage, t ? t->serial() : 0});
    // The new texture is pinned before the old one is unpinned. If both are the same object and
    // this binding is all that keeps it alive, the other order would delete it here.
    if (t) t->pin();
    if (m_tex[stage]) m_tex[stage]->unpin();
    m_tex[stage] = t;
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= static_cast<DWORD>(kStages) || static_cast<DWORD>(type) >= 33) return D3DERR_INVALIDCALL;
    record("SetTextureStageState", {stage, static_cast<std::uint64_t>(type), value});
    m_tss[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= static_cast<DWORD>(kSamplerSlots) || static_cast<DWORD>(type) >= 14) return D3DERR_INVALIDCALL;
    record("SetSamplerState", {sampler, static_cast<std::uint64_t>(type), value});
    m_samp[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    record("SetFVF", {fvf});
    m_fvf = fvf;
    return D3D_OK;
}

// Freezes the current state for one draw, so that later state changes do not affect a draw that is
// still waiting. The textures and shader it refers to are pinned through m_pins until the batch
// has run.
DrawState Device::snapshot() {
    DrawState st;
    st.blendEnable = m_rs[D3DRS_ALPHABLENDENABLE] != 0;
    st.srcBlend = static_cast<std::uint8_t>(std::min<DWORD>(m_rs[D3DRS_SRCBLEND], 255));
    st.dstBlend = static_cast<std::uint8_t>(std::min<DWORD>(m_rs[D3DRS_DESTBLEND], 255));
    // Values above 255 become 255 instead of losing their high bits. A plain cast would turn 257
    // into 1, a valid blend factor or operation that the application did not ask for.
    auto b = [](DWORD v) { return static_cast<std::uint8_t>(std::min<DWORD>(v, 255)); };
    for (int s = 0; s < kStages; ++s) {
        StageOps& o = st.stages[s];
        o.colorOp = b(m_tss[s][D3DTSS_COLOROP]);
        o.colorArg1 = b(m_tss[s][D3DTSS_COLORARG1]);
        o.colorArg2 = b(m_tss[s][D3DTSS_COLORARG2]);
        o.alphaOp = b(m_tss[s][D3DTSS_ALPHAOP]);
        o.alphaArg1 = b(m_tss[s][D3DTSS_ALPHAARG1]);
        o.alphaArg2 = b(m_tss[s][D3DTSS_ALPHAARG2]);
        SamplerBinding& sb = st.samplers[s];
        if (m_tex[s]) {
            sb = m_tex[s]->binding();
            m_tex[s]->pin();
            m_pins.push_back(m_tex[s]);
        }
        // Set after binding(), whose result replaces the whole structure and would wipe out these
        // fields.
        sb.addressU = b(m_samp[s][D3DSAMP_ADDRESSU]);
        sb.addressV = b(m_samp[s][D3DSAMP_ADDRESSV]);
        sb.magFilter = b(m_samp[s][D3DSAMP_MAGFILTER]);
        sb.minFilter = b(m_samp[s][D3DSAMP_MINFILTER]);
    }
    if (m_ps) {
        std::shared_ptr<IPixelProgramRunner> runner;
        {
            std::lock_guard<std::mutex> lock(G().mutex);
            // Holding a copy of the pointer keeps the runner alive during Bind even if another one
            // is installed meanwhile.
            runner = G().runner;
        }
        if (runner) {
            st.program = runner->Bind(m_ps->code().data(), m_ps->code().size(), m_psConst->data());
            if (st.program) {
                // Sharing the registers raises their use count, which makes the next
                // SetPixelShaderConstantF copy them instead of changing this draw. The shader is
                // pinned because Bind was given a pointer into its code.
                st.programData = m_psConst;
                m_ps->pin();
                m_pins.push_back(m_ps);
            }
        }
    }
    return st;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    if (!vertices || stride < sizeof(Vertex) || m_fvf != kEngineFvf || primitiveCount > kMaxPrimitives) {
        return D3DERR_INVALIDCALL;
    }
    if (!m_inScene) return D3DERR_INVALIDCALL;
    // Counted in 64 bits, so the multiplications cannot wrap. A strip or fan of n triangles has n
    // + 2 vertices, a line strip of n segments n + 1.
    std::uint64_t vertexCount;
    switch (type) {
        case D3DPT_POINTLIST: vertexCount = primitiveCount; break;
        case D3DPT_LINELIST: vertexCount = 2ull * primitiveCount; break;
        case D3DPT_LINESTRIP: vertexCount = primitiveCount + 1ull; break;
        case D3DPT_TRIANGLELIST: vertexCount = 3ull * primitiveCount; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: vertexCount = primitiveCount + 2ull; break;
        default: return D3DERR_INVALIDCALL;
    }
    record("DrawPrimitiveUP", {static_cast<std::uint64_t>(type), primitiveCount, stride});
    if (primitiveCount == 0 || m_loss != Loss::None) return D3D_OK;

    std::vector<Vertex> v(vertexCount);
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    // Copied one at a time because stride may be larger than Vertex; the extra bytes are skipped.
    // memcpy also copes with caller memory that is not aligned for Vertex.
    for (std::uint64_t i = 0; i < vertexCount; ++i) std::memcpy(&v[i], bytes + i * stride, sizeof(Vertex));
    std::vector<int> idx;
    int n = static_cast<int>(primitiveCount);
    switch (type) {
        case D3DPT_TRIANGLELIST:
            for (int i = 0; i < 3 * n; ++i) idx.push_back(i);
            break;
        case D3DPT_TRIANGLESTRIP:
            for (int i = 0; i < n; ++i) {
                // Odd triangles swap their last two vertices so that all wind the same way: the
                // first is 0, 1, 2 and the second 1, 3, 2.
                idx.insert(idx.end(), {i, (i & 1) ? i + 2 : i + 1, (i & 1) ? i + 1 : i + 2});
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (int i = 0; i < n; ++i) idx.insert(idx.end(), {0, i + 1, i + 2});
            break;
        case D3DPT_LINELIST:
            for (int i = 0; i < 2 * n; ++i) idx.push_back(i);
            break;
        case D3DPT_LINESTRIP:
            for (int i = 0; i < n; ++i) idx.insert(idx.end(), {i, i + 1});
            break;
        default:
            break;
    }

    DrawState st = snapshot();
    bool samplesTarget = false;
    // The m_rtTexture test in the loop condition matters: with the back buffer as target it is
    // null, and an empty stage would otherwise count as sampling the target.
    for (int s = 0; s < kStages && m_rtTexture; ++s) samplesTarget |= (m_tex[s] == m_rtTexture);
    if (m_clearPending) {
        // The clear is not drawn when this draw hides every pixel of it; the reference path
        // (fast paths off) always draws it.
        bool fast;
        {
            std::lock_guard<std::mutex> lock(G().mutex);
            fast = G().fastPaths;
        }
        bool opaque[kStages] = {};
        for (int s = 0; s < kStages; ++s) opaque[s] = m_tex[s] && m_tex[s]->opaque();
        const PixelView& t = m_batch.target();
        const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
        // For a 640x480 target, a rectangle from -0.5, -0.5 to 639.5, 479.5 hides the clear, while
        // one from 0, 0 to 640, 480 does not, because its left side is not half a pixel outside
        // the first centre. A draw that samples the target needs the cleared texels, and a bound
        // pixel shader could compute any alpha, so both keep the clear.
        if (fast && triangles && !samplesTarget && !m_ps && TrianglesCoverTarget(v.data(), idx.data(), n, t.width, t.height) &&
            ResultIgnoresTarget(st, v.data(), v.size(), opaque)) {
            m_clearPending = false;
        } else {
            emitPendingClear();
        }
    }
    m_batch.setState(st);
    if (type == D3DPT_POINTLIST) {
        m_batch.points(v.data(), n);
    } else if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) {
        m_batch.lines(v.data(), idx.data(), n);
    } else {
        m_batch.triangles(v.data(), idx.data(), n);
        if (!samplesTarget) m_batch.setUpAhead(EffectiveThreads());
    }
    if (samplesTarget) {
        // Reading the target while drawing into it: keep it to one thread, in order.
        bool fast;
        {
            std::lock_guard<std::mutex> lock(G().mutex);
            fast = G().fastPaths;
        }
        // This runs the whole batch, earlier draws included, so the pins can go at once. The steps
        // flush() adds are not needed: a waiting clear was emitted above, and the target is a
        // texture, so the presented back buffer is not overwritten.
        m_batch.execute(1, fast);
        for (Pinnable* p : m_pins) p->unpin();
        m_pins.clear();
    }
    return D3D_OK;
}

namespace {

// Copies a token stream up to and including its end token; false when there is none.
bool CopyTokens(const DWORD* code, std::vector<DWORD>& out) {
    if (!code) return false;
    // The stream comes without a length, so the bound stops the scan when no end token turns up.
    for (std::size_t i = 0; i < kMaxShaderTokens; ++i) {
        out.push_back(code[i]);
        if (code[i] == 0x0000FFFFu) return true;
    }
    return false;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::vector<DWORD> tokens;
    if (!CopyTokens(code, tokens)) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(this, std::move(tokens));
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    VertexShader* vs = nullptr;
    if (shader) {
        vs = dynamic_cast<VertexShader*>(shader);
        if (!vs) return D3DERR_INVALIDCALL;
    }
    record("SetVertexShader", {vs ? 1u : 0u});
    if (vs) vs->pin();
    if (m_vs) m_vs->unpin();
    m_vs = vs;
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    // Written as a subtraction because start + count can wrap: 1 + 0xFFFFFFFF is 0 and would pass.
    // The first test ensures that the subtraction itself does not go below zero.
    if (!data || start > kVertexConstantRegisters || count > kVertexConstantRegisters - start) return D3DERR_INVALIDCALL;
    std::memcpy(m_vsConst.data() + static_cast<std::size_t>(start) * 4, data, sizeof(float) * 4 * count);
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::vector<DWORD> tokens;
    if (!CopyTokens(code, tokens)) return D3DERR_INVALIDCALL;
    *shader = new PixelShader(this, std::move(tokens));
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    PixelShader* ps = nullptr;
    if (shader) {
        ps = dynamic_cast<PixelShader*>(shader);
        if (!ps) return D3DERR_INVALIDCALL;
    }
    record("SetPixelShader", {ps ? 1u : 0u});
    if (ps) ps->pin();
    if (m_ps) m_ps->unpin();
    m_ps = ps;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    if (!data || start > kPixelConstantRegisters || count > kPixelConstantRegisters - start) return D3DERR_INVALIDCALL;
    // Pending draws keep the registers they were recorded with.
    if (m_psConst.use_count() > 1) {
        // Copied at most once between two draws: the new array belongs to the device alone, so
        // further calls write to it in place until a draw shares it again.
        m_psConst = std::make_shared<std::array<float[4], kPixelConstantRegisters>>(*m_psConst);
    }
    std::memcpy(&(*m_psConst)[start][0], data, sizeof(float) * 4 * count);
    return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        if (G().failQueries > 0) {
            // Makes the next failQueries calls fail, whatever type they ask for, and then returns
            // to normal behaviour.
            --G().failQueries;
            if (query) *query = nullptr;
            return D3DERR_NOTAVAILABLE;
        }
    }
    if (type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
    if (!query) return D3D_OK;  // asks whether the type is supported
    *query = new Query(this);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    UINT maxW, maxH, padding;
    {
        std::lock_guard<std::mutex> lock(G().mutex);
        maxW = G().maxTextureWidth;
        maxH = G().maxTextureHeight;
        padding = G().pitchPadding;
    }
    // Both 0 and 1 levels are accepted and give a single level; the texture's methods reject any
    // level other than 0.
    if (sharedHandle || width == 0 || height == 0 || width > maxW || height > maxH || levels > 1) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & ~D3DUSAGE_RENDERTARGET) != 0 || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED)) {
        return D3DERR_INVALIDCALL;
    }
    if (!IsSupportedFormat(format)) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_RENDERTARGET) {
        if (pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    }
    auto* t = new Texture(this, width, height, usage, format, pool, padding);
    // The set holds plain pointers without a reference or pin, so it does not keep textures alive.
    // Reset walks it to find default-pool textures still in use.
    m_textures.insert(t);
    *texture = t;
    return D3D_OK;
}

testing::Image Device::readBack(IDirect3DSurface9* surface) {
    flush();
    testing::Image img;
    if (surface == &m_back) {
        img.width = m_back.width;
        img.height = m_back.height;
        img.pixels = m_back.copy();
        return img;
    }
    auto* ts = dynamic_cast<TextureSurface*>(surface);
    if (!ts || ts->owner()->device() != this) return img;
    // Textures are read back in the form the sampler sees, decoded where the format needs it.
    SamplerBinding b = ts->owner()->binding();
    img.width = static_cast<UINT>(b.width);
    img.height = static_cast<UINT>(b.height);
    img.pixels.resize(static_cast<std::size_t>(b.width) * b.height);
    for (int y = 0; y < b.height; ++y) {
        // Copied row by row because the source pitch may include padding, while the image is
        // tightly packed.
        std::memcpy(&img.pixels[static_cast<std::size_t>(y) * b.width], b.bits + static_cast<std::ptrdiff_t>(y) * b.pitch,
                    static_cast<std::size_t>(b.width) * 4);
    }
    return img;
}

testing::Image Device::lastPresented() {
    // From now on every presented frame is kept for read-back.
    m_keepPresented = true;
    testing::Image img;
    // Empty when nothing has been presented since the last reset, or when the frame was
    // overwritten before anyone had asked for frames to be kept. A first call made before the next
    // frame's draws run still finds the frame in the back buffer.
    if (!m_hasPresented || (!m_presentedInBack && m_presented.empty())) return img;
    img.width = m_presentedWidth;
    img.height = m_presentedHeight;
    img.pixels = m_presentedInBack ? m_back.copy() : m_presented;
    return img;
}

}  // namespace compat::d3d9::detail

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new compat::d3d9::detail::Direct3D();
}
