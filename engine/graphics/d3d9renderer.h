// The Direct3D 9 back end of the renderer: the frame (begin scene, clear, present), one
// vertex batch drawn with DrawPrimitiveUP, and a cache of the states the front end wants
// against the states the device has, so that the device sees a change only at a batch
// boundary.
#pragma once

#include "engine/core/math.h"

#include <d3d9.h>

#include <cstdint>

namespace mwk::graphics {

class CShader;

class CD3D9Renderer {
public:
    static constexpr std::uint32_t kStageCount = 2;
    static constexpr std::uint32_t kStageStates = 25;
    static constexpr std::uint32_t kBatchBytes = 192000;
    static constexpr std::uint32_t kNoPrimitive = 0x7FFFFFFF;

    struct CStageState {
        IDirect3DBaseTexture9* texture = nullptr;
        std::int32_t values[kStageStates] = {};
        bool operator==(const CStageState& o) const;
    };

    CD3D9Renderer();
    CD3D9Renderer(const CD3D9Renderer&) = delete;
    CD3D9Renderer& operator=(const CD3D9Renderer&) = delete;

    // Wanted states; each marks the cache dirty when the value changes.
    void SetTexture(std::uint32_t stage, IDirect3DBaseTexture9* texture);
    void SetBlendMode(std::int32_t mode);
    void SetShader(CShader* shader);
    void SetRenderTarget(IDirect3DTexture9* target);
    IDirect3DBaseTexture9* GetWantedTexture(std::uint32_t stage) const;
    std::int32_t GetWantedBlendMode() const { return m_WantedBlend; }
    CShader* GetWantedShader() const { return m_WantedShader; }
    // Forgets the wanted shader and stage-1 texture (the state stacks were reset).
    void ClearWantedShaderAndTexture();
    // Forgets a shader that is going away, wanted or applied.
    void ForgetShader(CShader* shader);

    bool BeginScene();
    void Clear(const misc::CColor& color);
    void AddVertices(std::uint32_t primitiveType, const void* vertices, std::uint32_t count, std::uint32_t format,
                     std::uint32_t stride);
    void Flush();
    bool Present();
    void ApplyStates(bool force);
    bool ResetDeviceStates();
    bool HasStateChanges() const;

    // While off, geometry given to AddVertices is discarded (a cached effect redraws its
    // picture instead of its content).
    void SetDrawingEnabled(bool enabled) { m_DrawingEnabled = enabled; }
    bool IsDrawingEnabled() const { return m_DrawingEnabled; }

    bool IsInFrame() const { return m_InFrame; }
    bool GetGpuSync() const { return m_GpuSync; }
    std::uint32_t GetBatchCount() const { return m_BatchCount; }

private:
    static bool IsManagedState(std::uint32_t j);
    void SendStageState(IDirect3DDevice9* device, std::uint32_t stage, std::uint32_t j, std::int32_t value);
    void ClearWantedTextures();

    bool m_GpuSync = true;
    std::int32_t m_VerticesPerPrimitive[7] = {0, 1, 2, 1, 3, 1, 1};
    std::int32_t m_MinimumVertices[7] = {0, 1, 2, 2, 3, 3, 3};
    bool m_Dirty = false;
    bool m_InFrame = false;
    bool m_DrawingEnabled = true;
    std::uint32_t m_StageCount = kStageCount;
    CStageState m_Wanted[kStageCount];
    CStageState m_Applied[kStageCount];
    std::int32_t m_WantedBlend = 0;
    std::int32_t m_AppliedBlend = 0;
    CShader* m_WantedShader = nullptr;
    CShader* m_AppliedShader = nullptr;
    IDirect3DTexture9* m_WantedTarget = nullptr;
    IDirect3DTexture9* m_AppliedTarget = nullptr;
    std::uint32_t m_BatchType = kNoPrimitive;
    std::uint32_t m_BatchFormat = 0;
    std::uint32_t m_BatchStride = 0;
    std::uint32_t m_BatchCount = 0;
    alignas(16) unsigned char m_Batch[kBatchBytes];
};

}  // namespace mwk::graphics
