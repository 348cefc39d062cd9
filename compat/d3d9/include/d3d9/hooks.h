// Seams between the Direct3D stand-in and the rest of the platform layer: where presented
// frames go, how a window's client size is read, and how pixel programs run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "d3d9.h"

namespace compat::d3d9 {

// ---- Present ----------------------------------------------------------------------------
// Receives every presented frame: B, G, R, X bytes per pixel (X is 0xFF), rows of `pitch`
// bytes, and the window the device presents to. The frame is valid during the call only.
// Without a sink the frame goes to the window layer (compat::PresentToWindow), which shows
// it in the window's SDL window when there is one. Either way the device keeps the frame
// for read-back (testing.h).
using PresentSink = std::function<void(HWND window, const BYTE* bgrx, UINT width, UINT height, UINT pitch)>;
void SetPresentSink(PresentSink sink);

// ---- Window client size -----------------------------------------------------------------
// Answers the client size of a window for a windowed 0 x 0 back buffer. Without a
// provider the window layer's GetClientRect answers; when neither knows the window the
// back buffer is 1024 x 768.
using ClientSizeProvider = std::function<bool(HWND window, UINT* width, UINT* height)>;
void SetClientSizeProvider(ClientSizeProvider provider);

// ---- Threads ----------------------------------------------------------------------------
// Worker threads that rasterize bands of the target (0: one per core that the process may
// run on, counted once at the first draw, the default; the environment variable
// MWK_D3D9_THREADS overrides the default). Output never depends on it.
void SetRasterThreads(unsigned count);
unsigned RasterThreads();

// ---- Pixel programs ---------------------------------------------------------------------
// Drawing with a pixel shader bound calls the registered runner; this is the only place
// where programs run, so an interpreter plugs in here without touching the rasterizer.
//
//   * Once per DrawPrimitiveUP, on the calling thread, the device calls
//     IPixelProgramRunner::Bind with the shader's token stream (as given to
//     CreatePixelShader, end token included) and a snapshot of the 224 float4 constant
//     registers. The snapshot and the code stay valid as long as the returned program.
//     Bind may return null (code it cannot run): that draw then uses the fixed-function
//     stages, as it does when no runner is registered.
//   * IPixelProgram::Run is then called once per covered pixel, from several worker
//     threads at once, so it must not change shared state. It gets the pixel position
//     (VPOS: integer pixel coordinates), the interpolated texture coordinates (TEXCOORD0),
//     diffuse (COLOR0) and specular (COLOR1) colours as 0..1 floats in r, g, b, a order,
//     and a sampler view that reads the textures bound with SetTexture through their
//     sampler states (filter, addressing) and answers r, g, b, a in 0..1.
//   * The colour written to out[] (r, g, b, a) is clamped to 0..1 and blended into the
//     target with the render states, like a fixed-function colour.
struct PixelInput {
    float vpos[2];
    float texcoord[2];
    float color0[4];
    float color1[4];
};

class ITextureSampler {
public:
    virtual ~ITextureSampler() = default;
    // Sampler index 0..7; a sampler without a texture answers (0, 0, 0, 1).
    virtual void Sample(unsigned sampler, float u, float v, float out[4]) const = 0;
};

// A bound program may say that it is one of the built-in effects below, with the constants
// of its draw; the device (with its fast paths on) then runs its own kernel over whole
// spans instead of calling Run per pixel. A kernel gives exactly the pixels that Run gives,
// so a runner describes a program only when it is sure of that.
struct PixelKernel {
    enum class Kind : std::uint8_t {
        None,
        // sum of sample(s0, texcoord + tap.xy * texScale) * tap.z over the taps, times COLOR0
        Blur,
        // s = sample(s0, texcoord) * COLOR0; grey = dot(s, (third, third, third, 0));
        // (s + (s - grey) * saturation) * blendColor
        Saturation,
        // s and grey as above; (grey, grey, grey, s.a) * blendColor
        Grayscale,
        // s as above; s.a * blendColor
        Colorize,
        // p = sample(s0, texcoord); p.a > threshold ? p * COLOR0 : blendColor * (1, 1, 1, a),
        // a the sum of sample(s0, texcoord + tap.xy * texScale).a * tap.z over the taps
        Outline,
        // q = (vpos.x, vpos.y, 1) * maskView (rows); s = sample(s0, texcoord) * COLOR0;
        // (s.rgb, s.a * sample(s1, q.xy).a)
        Mask,
    };
    Kind kind = Kind::None;
    std::vector<std::array<float, 3>> taps;  // dx, dy (texels), weight; Blur, Outline
    float texScale[2] = {};                  // Blur, Outline
    float blendColor[4] = {};                // Saturation, Grayscale, Colorize, Outline: r g b a
    float saturation[4] = {};                // Saturation
    float third = 0;                         // Saturation, Grayscale: the program's 1/3
    float threshold = 0;                     // Outline
    float maskView[3][3] = {};               // Mask: rows
};

class IPixelProgram {
public:
    virtual ~IPixelProgram() = default;
    virtual void Run(const PixelInput& in, const ITextureSampler& samplers, float out[4]) const = 0;
    // Null: no kernel, Run draws every pixel.
    virtual const PixelKernel* Kernel() const { return nullptr; }
};

class IPixelProgramRunner {
public:
    virtual ~IPixelProgramRunner() = default;
    virtual std::shared_ptr<const IPixelProgram> Bind(const DWORD* tokens, std::size_t tokenCount,
                                                      const float (*constants)[4]) = 0;
};

constexpr UINT kPixelConstantRegisters = 224;
constexpr UINT kVertexConstantRegisters = 256;

// Registers the runner (null removes it). The runner must outlive its registration.
void SetPixelProgramRunner(std::shared_ptr<IPixelProgramRunner> runner);

}  // namespace compat::d3d9
