// The objects behind the Direct3D interfaces.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "d3d9.h"
#include "d3d9/hooks.h"
#include "d3d9/testing.h"
#include "clearmap.h"
#include "raster.h"

namespace compat::d3d9::detail {

// Settings shared by every device: seams and test hooks.
struct Globals {
    std::mutex mutex;
    PresentSink presentSink;
    ClientSizeProvider clientSize;
    std::shared_ptr<IPixelProgramRunner> runner;
    unsigned threads = 0;
    unsigned failQueries = 0;
    UINT pitchPadding = 0;
    std::vector<D3DDISPLAYMODE> modes;
    UINT maxTextureWidth = 4096;
    UINT maxTextureHeight = 4096;
    // In Batch::execute a false fastPaths picks the reference path: every band walks every
    // triangle, and edge bounds are divided out on every row. Both settings must give the same
    // bytes.
    bool fastPaths = true;
    // Atomic, so a new number can be taken without holding the mutex above.
    std::atomic<std::uint64_t> serial{0};
};
Globals& G();
std::vector<D3DDISPLAYMODE> DisplayModes();
unsigned EffectiveThreads();

class Device;

// Clears the caller's pointer before failing, so a caller that ignores the result finds null
// rather than a stale address. A null `object` is tolerated. Every IID is refused, IUnknown
// included, and no reference is taken.
inline HRESULT NoInterface(void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// Objects the device may hold besides the application: a binding or a pending draw
// pins them, and they are deleted once neither holds them.
class Pinnable {
public:
    // Raises a count only; it takes no device reference, so a binding does not keep the device
    // alive through this call.
    void pin() { ++m_pins; }
    void unpin();
    ULONG publicRefs() const { return m_refs.load(); }

protected:
    // Protected, so code outside the hierarchy cannot delete an object through a Pinnable pointer;
    // lifetime is decided by the two counts.
    virtual ~Pinnable() = default;
    // A pinned object handed out again (GetRenderTarget) takes a device reference again.
    ULONG addPublic();
    // The last public reference also drops the device reference the object held.
    ULONG releasePublic();
    virtual Device* owningDevice() const = 0;

private:
    // Starts at 1, the creator's reference. The counts are separate so that Release reports only
    // the application's share. Create, bind, then Release: m_refs goes 1 to 0 while m_pins is 1,
    // so the object stays; the unpin that brings m_pins to 0 ends it.
    std::atomic<ULONG> m_refs{1};
    std::atomic<ULONG> m_pins{0};
};

class Texture;

// Has no reference count of its own: it is a member of its Texture and lives exactly as long.
// AddRef and Release are defined elsewhere because Texture is still incomplete here.
class TextureSurface final : public IDirect3DSurface9 {
public:
    explicit TextureSurface(Texture* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    Texture* owner() const { return m_owner; }

private:
    Texture* m_owner;
};

class Texture final : public IDirect3DTexture9, public Pinnable {
public:
    Texture(Device* device, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT padding);
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override { return addPublic(); }
    ULONG Release() override { return releasePublic(); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;

    std::uint64_t serial() const { return m_serial; }
    D3DPOOL pool() const { return m_pool; }
    D3DFORMAT format() const { return m_format; }
    bool isRenderTarget() const { return (m_usage & D3DUSAGE_RENDERTARGET) != 0; }
    UINT width() const { return m_width; }
    UINT height() const { return m_height; }
    TextureSurface* surface() { return &m_surface; }
    Device* device() const { return m_device; }
    // What the sampler reads: 32-bit pixels, B, G, R, A.
    SamplerBinding binding() const;
    // Every texel's alpha is 255 (known only while unlocked; render targets: never).
    bool opaque() const;
    // PixelView's pitch counts 32-bit pixels, not bytes as in D3DLOCKED_RECT. When the view's
    // hasAlpha is false, the rasterizer sets alpha to 255 in the pixels it writes.
    PixelView targetView();

private:
    ~Texture() override;
    Device* owningDevice() const override { return m_device; }
    bool samplesRaw() const;

    Device* m_device;
    UINT m_width, m_height;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    std::uint64_t m_serial;
    std::size_t m_pitch = 0;
    std::vector<std::uint8_t> m_raw;
    std::vector<std::uint32_t> m_decoded;
    bool m_locked = false;
    bool m_lockReadOnly = false;
    // Built on the first draw after an unlock (see clearmap.h); render targets have none.
    mutable ClearMap m_clearMap;
    // Both stale flags start true, so nothing cached is believed before it has been worked out
    // once. These fields are mutable: a const call may write them, so const does not mean
    // read-only across threads here.
    mutable bool m_clearMapStale = true;
    mutable bool m_opaque = false;
    mutable bool m_opaqueStale = true;
    TextureSurface m_surface;
};

// A member of Device rather than a heap object, so its count starts at 0, unlike the other
// objects' 1, and reaching 0 again must not delete it.
class BackBufferSurface final : public IDirect3DSurface9 {
public:
    explicit BackBufferSurface(Device* device) : m_device(device) {}
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    ULONG publicRefs() const { return m_refs.load(); }
    Device* device() const { return m_device; }

    // The pixels: memory lent by the window layer, which the window shows without a copy,
    // or else the buffer's own.
    std::uint32_t* bits() { return lent ? lent : own.data(); }
    // Takes lent memory as rows of exactly `width` pixels with no gaps. The cast comes before the
    // product because UINT arithmetic would wrap: 65536 x 65536 gives 0. The result is independent
    // of later drawing.
    std::vector<std::uint32_t> copy() const {
        if (!lent) return own;
        return std::vector<std::uint32_t>(lent, lent + static_cast<std::size_t>(width) * height);
    }

    std::vector<std::uint32_t> own;
    // Not owned, and null selects `own`. While it is set, width and height must describe this
    // memory, since copy() reads width * height pixels from it.
    std::uint32_t* lent = nullptr;
    UINT width = 0, height = 0;

private:
    Device* m_device;
    std::atomic<ULONG> m_refs{0};
};

// One implementation for both shader kinds, which differ only in the interface they expose. The
// reference from code() is valid only while the object lives.
template <class Interface>
class ShaderObject final : public Interface, public Pinnable {
public:
    ShaderObject(Device* device, std::vector<DWORD> code);
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override { return addPublic(); }
    ULONG Release() override { return releasePublic(); }
    const std::vector<DWORD>& code() const { return m_code; }

private:
    ~ShaderObject() override = default;
    Device* owningDevice() const override { return m_device; }
    Device* m_device;
    std::vector<DWORD> m_code;
};
using PixelShader = ShaderObject<IDirect3DPixelShader9>;
using VertexShader = ShaderObject<IDirect3DVertexShader9>;

// Not Pinnable: neither bindings nor pending draws hold a query, so the public count alone governs
// its life.
class Query final : public IDirect3DQuery9 {
public:
    explicit Query(Device* device);
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

private:
    ~Query() override;
    Device* m_device;
    std::atomic<ULONG> m_refs{1};
};

class Direct3D final : public IDirect3D9 {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    ~Direct3D() override = default;
    std::atomic<ULONG> m_refs{1};
};

// Setters store loose state, which snapshot() gathers into a DrawState. Batch::setState keeps a
// copy, so later state changes leave queued draws alone. The copy still points at texel memory,
// which must therefore stay alive and unchanged until the batch has run.
class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D* d3d, HWND focusWindow);
    HRESULT QueryInterface(REFIID, void** object) override { return NoInterface(object); }
    // Separate from the constructor, which could not return an HRESULT.
    HRESULT init(D3DPRESENT_PARAMETERS* params);

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const RGNDATA* dirty) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetFVF(DWORD fvf) override;
    // The vertices belong to the caller, who may reuse them after the call. Batch::triangles
    // copies them into its own input, so queued draws do not depend on that memory.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;

    // Internal to the stand-in.
    void flush();
    // The set holds plain pointers, so a texture has to leave it before its memory goes. Erasing
    // one that is absent does nothing.
    void forget(Texture* texture) { m_textures.erase(texture); }
    testing::Image readBack(IDirect3DSurface9* surface);
    testing::Image lastPresented();
    void scriptLoss(unsigned frames);
    void setRecording(bool on) { m_recording = on; }
    std::vector<testing::Call> recorded() const { return m_calls; }
    void clearRecorded() { m_calls.clear(); }
    UINT liveTextures() const { return static_cast<UINT>(m_textures.size()); }
    std::uint64_t rasterNanoseconds() const { return m_rasterNs; }

private:
    ~Device() override;
    enum class Loss { None, Lost, NotReset };
    // More slots than the rasterizer need sample: a program reading sampler kStages or above gets
    // opaque black (Samplers::Sample in raster.cpp).
    static constexpr int kSamplerSlots = 16;

    HRESULT configureBackBuffer(D3DPRESENT_PARAMETERS* params);
    void resetStates();
    void unbindAll();
    void retarget();
    void record(const char* name, std::initializer_list<std::uint64_t> args);
    std::uint64_t surfaceId(IDirect3DSurface9* s) const;
    DrawState snapshot();
    // Has to come before later draws are queued, because each band runs the batch's commands in
    // the order they were added.
    void emitPendingClear();

    std::atomic<ULONG> m_refs{1};
    Direct3D* m_d3d;
    HWND m_focusWindow;
    D3DPRESENT_PARAMETERS m_params{};
    BackBufferSurface m_back;
    // The presented frame is the back buffer's content until the next frame's draws run;
    // then it is copied to m_presented only when a read-back asked for presented frames.
    std::vector<std::uint32_t> m_presented;
    // Kept beside the pixels because a flat vector does not know its row length.
    UINT m_presentedWidth = 0, m_presentedHeight = 0;
    bool m_hasPresented = false;
    bool m_presentedInBack = false;
    bool m_keepPresented = false;

    // Zero is not the Direct3D default for every state: D3DRS_SRCBLEND, for one, defaults to
    // D3DBLEND_ONE, which is 2.
    std::array<DWORD, 256> m_rs{};
    // Indexed directly by the enum value, whose highest is 32 (D3DTSS_CONSTANT), hence 33 entries.
    // The sampler table has 14 for the same reason, its highest being 13.
    DWORD m_tss[kStages][33]{};
    DWORD m_samp[kSamplerSlots][14]{};
    // A null slot reads differently by path: fixed-function stages see opaque white, so the
    // diffuse colour survives a modulate, while a pixel program sees opaque black.
    Texture* m_tex[kSamplerSlots]{};
    PixelShader* m_ps = nullptr;
    VertexShader* m_vs = nullptr;
    DWORD m_fvf = 0;
    std::shared_ptr<std::array<float[4], kPixelConstantRegisters>> m_psConst;
    std::vector<float> m_vsConst;
    Texture* m_rtTexture = nullptr;  // null: the back buffer
    bool m_inScene = false;
    Loss m_loss = Loss::None;
    unsigned m_lostFrames = 0;

    // execute() runs the queued commands and then empties every list, states included. Triangles,
    // lines and points are dropped silently while the batch has no state, so one must be set again
    // before the next draw.
    Batch m_batch;
    // A clear of the whole target not yet given to the batch: the next draw decides whether
    // it is needed (covercheck.h); anything else gives it first.
    bool m_clearPending = false;
    // Meaningful only while m_clearPending is true. One colour is enough, as a later clear of the
    // whole target hides an earlier one.
    D3DCOLOR m_pendingColor = 0;
    std::vector<Pinnable*> m_pins;
    // Non-owning: membership does not keep a texture alive, and liveTextures() is simply the size
    // of this set.
    std::set<Texture*> m_textures;

    bool m_recording = false;
    std::vector<testing::Call> m_calls;
    std::uint64_t m_rasterNs = 0;  // wall time in the batch's runs, for the benches
};

}  // namespace compat::d3d9::detail
