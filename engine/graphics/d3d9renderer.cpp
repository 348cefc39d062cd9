/*
 * Collects vertices in one buffer and draws them with as few device calls as state changes allow.
 * Setters only record wanted states; AddVertices compares them with the applied ones and, on a
 * difference, first flushes the old batch under the old states and then sends the new ones.
 * ResetDeviceStates brings the device and both caches to a known start, and each frame runs from
 * BeginScene to Present, outside of which vertices are dropped. The caches hold plain pointers
 * without references of their own, so textures and shaders must outlive their use here.
 */
#include "engine/graphics/d3d9renderer.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/rendertypes.h"
#include "engine/graphics/shader.h"

#include <win32/time.h>

#include <algorithm>
#include <cstring>

namespace mwk::graphics {

namespace {

IDirect3DDevice9* Device() { return CD3D9Device::Instance()->GetDevice(); }

// Stage-state numbers that stand for sampler states, and the sampler state each is sent as.
D3DSAMPLERSTATETYPE SamplerStateOf(std::uint32_t j) {
    switch (j) {
        case 13: return D3DSAMP_ADDRESSU;
        case 14: return D3DSAMP_ADDRESSV;
        case 16: return D3DSAMP_MAGFILTER;
        case 17: return D3DSAMP_MINFILTER;
        default: return D3DSAMP_MIPFILTER;  // 18
    }
}

// ApplyStates sends and copies just these slots. A wanted value in another slot would never reach
// the device and would make HasStateChanges report a difference for good.
constexpr std::uint32_t kManagedStates[] = {1, 2, 3, 4, 5, 6, 11, 13, 14, 16, 17, 18};

// Stage 0 multiplies the texture with the current colour and alpha, while later stages start
// disabled. Both use texture coordinate set 0. Clearing the whole struct first zeroes the
// unmanaged slots, so they match the applied copy.
void DefaultStageState(std::uint32_t stage, CD3D9Renderer::CStageState& s) {
    s = {};
    const bool first = stage == 0;
    s.values[D3DTSS_COLOROP] = first ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s.values[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s.values[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s.values[D3DTSS_ALPHAOP] = first ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s.values[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s.values[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s.values[D3DTSS_TEXCOORDINDEX] = 0;
    s.values[13] = D3DTADDRESS_CLAMP;
    s.values[14] = D3DTADDRESS_CLAMP;
    s.values[16] = D3DTEXF_LINEAR;
    s.values[17] = D3DTEXF_LINEAR;
    s.values[18] = D3DTEXF_NONE;
}

// Clamps to one byte, so 300 gives 255 and -5 gives 0; otherwise an excess would spill into the
// neighbouring channels of the packed colour.
std::uint32_t Channel(std::int16_t c) { return static_cast<std::uint32_t>(std::clamp<int>(c, 0, 255)); }

}  // namespace

bool CD3D9Renderer::CStageState::operator==(const CStageState& o) const {
    // Compares member by member because a memcmp over the whole struct could also read padding
    // bytes.
    return texture == o.texture && std::memcmp(values, o.values, sizeof(values)) == 0;
}

CD3D9Renderer::CD3D9Renderer() = default;

bool CD3D9Renderer::IsManagedState(std::uint32_t j) {
    return std::find(std::begin(kManagedStates), std::end(kManagedStates), j) != std::end(kManagedStates);
}

void CD3D9Renderer::SetTexture(std::uint32_t stage, IDirect3DBaseTexture9* texture) {
    // A stage out of range is ignored, and GetWantedTexture answers null for it.
    if (stage >= m_StageCount) return;
    if (m_Wanted[stage].texture != texture) {
        m_Wanted[stage].texture = texture;
        m_Dirty = true;
    }
}

IDirect3DBaseTexture9* CD3D9Renderer::GetWantedTexture(std::uint32_t stage) const {
    return stage < m_StageCount ? m_Wanted[stage].texture : nullptr;
}

void CD3D9Renderer::SetBlendMode(std::int32_t mode) {
    if (m_WantedBlend != mode) {
        m_WantedBlend = mode;
        m_Dirty = true;
    }
}

void CD3D9Renderer::SetShader(CShader* shader) {
    if (m_WantedShader != shader) {
        m_WantedShader = shader;
        m_Dirty = true;
    }
}

void CD3D9Renderer::SetRenderTarget(IDirect3DTexture9* target) {
    if (m_WantedTarget != target) {
        m_WantedTarget = target;
        m_Dirty = true;
    }
}

void CD3D9Renderer::ClearWantedShaderAndTexture() {
    SetShader(nullptr);
    SetTexture(1, nullptr);
}

// Both pointers are cleared because states are compared by address: a new shader allocated at the
// old address would otherwise pass for the applied one and not be sent.
void CD3D9Renderer::ForgetShader(CShader* shader) {
    if (!shader) return;
    if (m_WantedShader == shader) m_WantedShader = nullptr;
    if (m_AppliedShader == shader) m_AppliedShader = nullptr;
}

void CD3D9Renderer::ClearWantedTextures() {
    for (std::uint32_t s = 0; s < m_StageCount; ++s) SetTexture(s, nullptr);
}

// The exact test behind the cheap m_Dirty flag. Setting texture B and then A again leaves the flag
// set, yet this finds no difference and the batch can go on growing.
bool CD3D9Renderer::HasStateChanges() const {
    if (m_WantedTarget != m_AppliedTarget || m_WantedShader != m_AppliedShader || m_WantedBlend != m_AppliedBlend) {
        return true;
    }
    for (std::uint32_t s = 0; s < m_StageCount; ++s) {
        if (!(m_Wanted[s] == m_Applied[s])) return true;
    }
    return false;
}

void CD3D9Renderer::SendStageState(IDirect3DDevice9* device, std::uint32_t stage, std::uint32_t j, std::int32_t value) {
    // Slots from 13 up are sampler states in Direct3D 9 and need a different call from the texture
    // stage states below them.
    if (j >= 13) {
        device->SetSamplerState(stage, SamplerStateOf(j), static_cast<DWORD>(value));
    } else {
        device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(j), static_cast<DWORD>(value));
    }
}

// Sends the wanted states that differ from the applied ones, or all of them when forced, and
// records them as applied. It doesn't flush, so callers must draw pending vertices first or these
// would be drawn with the new states. Without a device nothing is recorded and the changes stay
// pending.
void CD3D9Renderer::ApplyStates(bool force) {
    IDirect3DDevice9* device = Device();
    if (!device) return;

    for (std::uint32_t s = 0; s < m_StageCount; ++s) {
        for (std::uint32_t j : kManagedStates) {
            if (force || m_Wanted[s].values[j] != m_Applied[s].values[j]) {
                SendStageState(device, s, j, m_Wanted[s].values[j]);
                m_Applied[s].values[j] = m_Wanted[s].values[j];
            }
        }
        if (force || m_Wanted[s].texture != m_Applied[s].texture) {
            device->SetTexture(s, m_Wanted[s].texture);
            m_Applied[s].texture = m_Wanted[s].texture;
        }
    }

    if (force || m_WantedTarget != m_AppliedTarget) {
        // A null target stands for the back buffer.
        if (m_WantedTarget) {
            IDirect3DSurface9* level = nullptr;
            if (m_WantedTarget->GetSurfaceLevel(0, &level) >= 0 && level) {
                device->SetRenderTarget(0, level);
                // GetSurfaceLevel added a reference; the device holds its own once the surface is
                // set.
                level->Release();
            }
        } else if (IDirect3DSurface9* back = CD3D9Device::Instance()->GetBackBuffer()) {
            device->SetRenderTarget(0, back);
        }
        m_AppliedTarget = m_WantedTarget;
    }

    if (force || m_WantedShader != m_AppliedShader) {
        m_AppliedShader = m_WantedShader;
        // The cast also gives null for a null shader, and both programs are then removed, which
        // returns to fixed-function drawing.
        if (auto* shader = dynamic_cast<CD3D9Shader*>(m_WantedShader)) {
            shader->Restore();
            device->SetVertexShader(shader->GetVertexShader());
            device->SetPixelShader(shader->GetPixelShader());
        } else {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
    }

    if (force || m_WantedBlend != m_AppliedBlend) {
        switch (m_WantedBlend) {
            case BlendNone:
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
                break;
            case BlendNormal:
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                break;
            case BlendAdditive:
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                break;
            default:
                break;  // unknown modes leave the factors as they are
        }
        // An unknown mode is recorded too, so it doesn't count as a change at every later batch.
        m_AppliedBlend = m_WantedBlend;
    }
}

// A new or reset device has lost the states set before, so the applied cache can't be relied on.
// The defaults are written to the wanted side and everything is sent by force.
bool CD3D9Renderer::ResetDeviceStates() {
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    m_Dirty = false;
    m_WantedBlend = BlendNormal;
    m_AppliedBlend = 0;
    m_WantedShader = m_AppliedShader = nullptr;
    m_WantedTarget = m_AppliedTarget = nullptr;

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // With depth writes and tests off, later drawing covers earlier drawing, so submission order
    // decides what is on top.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // No culling, so quads show whichever way their corners wind.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_CLIPPING, FALSE);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetFVF(kRenderVertexFormat);

    for (std::uint32_t s = 0; s < m_StageCount; ++s) DefaultStageState(s, m_Wanted[s]);
    ApplyStates(true);
    return true;
}

// Vertices are accepted only after this succeeds; on failure m_InFrame isn't set.
bool CD3D9Renderer::BeginScene() {
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    if (CD3D9Device::LogIfFailed(device->BeginScene(), "Begin scene", 0)) return false;
    Clear(misc::CColor(0, 0, 0, 255));
    m_InFrame = true;
    ClearWantedTextures();
    // Forced, so the device gets the full state set once a frame whatever the cache says.
    ApplyStates(true);
    m_BatchCount = 0;
    // Matches no real type, so the first AddVertices of the frame takes the new-batch path and
    // sets type, format and stride.
    m_BatchType = kNoPrimitive;
    return true;
}

// Pending vertices are drawn first so that they land before the clear, and the states are applied
// so that the clear hits the wanted target rather than the previous one.
void CD3D9Renderer::Clear(const misc::CColor& color) {
    Flush();
    ApplyStates(false);
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // Packed as alpha, red, green, blue from the top byte: opaque black is 0xFF000000.
    const D3DCOLOR packed = Channel(color.a) << 24 | Channel(color.r) << 16 | Channel(color.g) << 8 | Channel(color.b);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, packed, 0.0f, 0);
}

void CD3D9Renderer::AddVertices(std::uint32_t type, const void* vertices, std::uint32_t count, std::uint32_t format,
                                std::uint32_t stride) {
    if (!m_InFrame || !m_DrawingEnabled) return;
    // Nothing else could be drawn from: an unknown type, or vertices that never fit.
    if (type < 1 || type > 6 || stride == 0 || stride > kBatchBytes || !vertices) return;

    // The order matters: the old batch is drawn with the states it was collected under, and only
    // then are the new ones sent.
    if ((m_Dirty && HasStateChanges()) || type != m_BatchType || format != m_BatchFormat || stride != m_BatchStride) {
        Flush();
        ApplyStates(false);
        m_BatchType = type;
        m_BatchFormat = format;
        m_BatchStride = stride;
    }

    const auto* src = static_cast<const unsigned char*>(vertices);
    const std::uint32_t capacity = kBatchBytes / stride;
    std::uint32_t copied = 0;
    // Fills the buffer with whole primitives and flushes until the remainder fits. With a stride
    // of 24 the capacity is 8000, so 9000 triangle-list vertices on an empty batch go as 7998
    // (8000 / 3 * 3), then 1002 stay for later.
    while (count - copied > capacity - m_BatchCount) {
        std::uint32_t room = capacity - m_BatchCount;
        std::uint32_t take = room / m_VerticesPerPrimitive[type] * m_VerticesPerPrimitive[type];
        // A piece below the smallest drawable count is not started; the batch is flushed and the
        // next round has the full buffer.
        if (take < static_cast<std::uint32_t>(m_MinimumVertices[type])) take = 0;
        if (take == 0 && m_BatchCount == 0) break;  // not even one primitive fits
        std::memcpy(m_Batch + static_cast<std::size_t>(m_BatchCount) * stride,
                    src + static_cast<std::size_t>(copied) * stride, static_cast<std::size_t>(take) * stride);
        m_BatchCount += take;
        copied += take;
        Flush();
    }
    std::uint32_t rest = std::min(count - copied, capacity - m_BatchCount);
    std::memcpy(m_Batch + static_cast<std::size_t>(m_BatchCount) * stride, src + static_cast<std::size_t>(copied) * stride,
                static_cast<std::size_t>(rest) * stride);
    m_BatchCount += rest;
    // Any real difference was applied above, so the flag can drop until a setter raises it again.
    m_Dirty = false;
}

// Turns the vertex count into a primitive count: 7 vertices make 3 list lines, 2 list triangles,
// or 5 triangles in a strip or fan. Vertices left over from an incomplete primitive are not drawn.
void CD3D9Renderer::Flush() {
    if (m_BatchCount == 0) return;
    IDirect3DDevice9* device = Device();
    std::uint32_t primitives = 0;
    switch (m_BatchType) {
        case D3DPT_POINTLIST: primitives = m_BatchCount; break;
        case D3DPT_LINELIST: primitives = m_BatchCount / 2; break;
        case D3DPT_LINESTRIP: primitives = m_BatchCount - 1; break;
        case D3DPT_TRIANGLELIST: primitives = m_BatchCount / 3; break;
        default: primitives = m_BatchCount >= 2 ? m_BatchCount - 2 : 0; break;  // strips and fans
    }
    if (device && primitives > 0) {
        device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(m_BatchType), primitives, m_Batch, m_BatchStride);
    }
    // DrawPrimitiveUP is done with the buffer when it returns, so it can be refilled at once. The
    // count is cleared even without a device, which drops the vertices.
    m_BatchCount = 0;
}

// Ends the frame. The event query is issued after the scene's commands and waited for after
// presenting, so the CPU continues only once the GPU has got that far.
bool CD3D9Renderer::Present() {
    Flush();
    ClearWantedTextures();
    IDirect3DDevice9* device = Device();
    if (device) {
        device->EndScene();
        IDirect3DQuery9* query = nullptr;
        if (m_GpuSync) {
            if (CD3D9Device::LogIfFailed(device->CreateQuery(D3DQUERYTYPE_EVENT, &query), "Create query", 2)) {
                query = nullptr;
            }
            if (query) {
                query->Issue(D3DISSUE_END);
            } else {
                // Nothing turns this on again, so a device without event queries logs the failure
                // once instead of every frame.
                m_GpuSync = false;
            }
        }
        const bool presented = !CD3D9Device::LogIfFailed(device->Present(nullptr, nullptr, nullptr, nullptr), "Present", 0);
        if (query) {
            // Waits only after a successful present. S_FALSE means the GPU isn't there yet; any
            // other result, errors included, ends the loop, and Sleep(0) gives up the time slice
            // between polls.
            if (presented) {
                BYTE done = 0;
                while (query->GetData(&done, sizeof(done), D3DGETDATA_FLUSH) == S_FALSE) Sleep(0);
            }
            query->Release();
        }
    }
    // From here until the next BeginScene, AddVertices discards what it is given.
    m_InFrame = false;
    return true;
}

}  // namespace mwk::graphics
