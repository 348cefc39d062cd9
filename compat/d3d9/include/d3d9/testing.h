// Test hooks of the Direct3D stand-in: scripted device loss, failures on request, a
// recorder of device calls, read-back of render targets and of presented frames, PNG output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3d9.h"

namespace compat::d3d9::testing {

// A picture read back from the device: width x height pixels, 0xAARRGGBB each.
struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Pending draws are finished first. An empty image when the object is not ours.
Image ReadBack(IDirect3DSurface9* surface);
Image ReadBack(IDirect3DTexture9* texture);
// The frame of the last successful Present (empty before the first). The device shows the
// back buffer as it stands and keeps no second frame: from the first call on, it copies each
// presented frame before the next frame's draws run, so later calls always find it; before
// the first call a presented frame that the next frame has drawn over is gone (empty).
Image LastPresented(IDirect3DDevice9* device);
// Writes an image as an 8-bit RGBA PNG (libpng); false on failure.
bool SavePng(const Image& image, const std::string& path);

// Device loss: the device becomes lost now; TestCooperativeLevel answers
// D3DERR_DEVICELOST for the next `lostFrames` calls, then D3DERR_DEVICENOTRESET until a
// successful Reset. Present answers D3DERR_DEVICELOST and shows nothing meanwhile.
void ScriptDeviceLoss(IDirect3DDevice9* device, unsigned lostFrames);

// The next `count` CreateQuery calls on any device fail with D3DERR_NOTAVAILABLE.
void FailNextQueries(unsigned count);
// Extra bytes added to the pitch of textures created from now on (0 restores).
void SetPitchPadding(UINT bytes);
// The adapter's display modes (X8R8G8B8); an empty list restores the window layer's list.
void SetDisplayModes(const std::vector<D3DDISPLAYMODE>& modes);
// The maximum texture size in the capabilities (default 4096 x 4096).
void SetMaxTextureSize(UINT width, UINT height);
// Turns the rasterizer's fast paths off (on by default): the output must not change.
void SetFastPaths(bool enabled);
// Lets the fast paths use 256-bit vector instructions where the processor has them (on by
// default); off, they take their 128-bit and scalar forms. The output must not change.
void SetWideVectors(bool enabled);
// Restores every hook above to its default.
void ResetHooks();

// One recorded device call: its name and its arguments as numbers (textures and
// surfaces as the serial number of the object, 0 for none; the back buffer is 0xBB).
struct Call {
    std::string name;
    std::vector<std::uint64_t> args;
    std::string str() const;  // "SetRenderState(19, 5)"
};

// Records the state calls, SetTexture, SetRenderTarget, Clear, SetFVF, shader binds and
// every DrawPrimitiveUP (type, primitive count, stride) of a device while enabled.
void StartRecording(IDirect3DDevice9* device);
void StopRecording(IDirect3DDevice9* device);
std::vector<Call> Recorded(IDirect3DDevice9* device);
void ClearRecorded(IDirect3DDevice9* device);

// Serial number of a texture (the number the recorder uses), 0 when not ours.
std::uint64_t SerialOf(IDirect3DBaseTexture9* texture);
// Live textures of a device (any pool, held by the application or by a binding).
UINT LiveTextures(IDirect3DDevice9* device);
// Wall time the device has spent rasterising its recorded draws (setting up and filling
// triangles, on every raster thread), in nanoseconds since it was made: the benches take it
// from a frame's time to leave the submission.
std::uint64_t RasterNanoseconds(IDirect3DDevice9* device);

}  // namespace compat::d3d9::testing
