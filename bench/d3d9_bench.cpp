// One busy 1024 x 768 frame drawn through the CPU Direct3D device and, as a yardstick,
// composited with pixman: a full-screen background and 300 alpha-blended sprites of
// 64 x 64 to 256 x 256, a third scaled and a third rotated. Prints both times and ratios,
// and the goals: one thread at most 0.35 of pixman's time, two threads under 8 ms.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "d3d9.h"
#include "d3d9/hooks.h"
#include "d3d9/testing.h"
#include "min_time.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kSprites = 300;

struct Picture {
    int w, h;
    std::vector<std::uint32_t> argb;  // straight alpha, 0xAARRGGBB
};

// A placement of one picture: picture indexes Scene::pictures, (cx, cy) is the centre in screen
// pixels, and angle is in radians. Both renderers turn and scale about that centre.
struct Sprite {
    int picture;
    float cx, cy, scale, angle;
    bool additive;
};

struct Scene {
    Picture background;
    std::vector<Picture> pictures;
    std::vector<Sprite> sprites;
};

// Builds the same scene on each run. The seed is fixed and the raw generator output is reduced
// with %, not through a library distribution, whose results may differ between standard libraries.
// Adding, removing or reordering a call to rng changes everything drawn after it, and so makes
// timings incomparable with earlier ones.
Scene MakeScene() {
    Scene s;
    std::mt19937 rng(1234);
    s.background = {kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // An opaque gradient: red grows with x, green with y, and blue is the low byte of x ^
            // y. At (512, 384) this gives 127, 127 and 128, so 0xFF7F7F80.
            s.background.argb[y * kWidth + x] = 0xFF000000u | ((x * 255 / kWidth) << 16) | ((y * 255 / kHeight) << 8) | ((x ^ y) & 255);
        }
    }
    const int sizes[] = {64, 96, 128, 160, 192, 224, 256, 80};
    for (int size : sizes) {
        Picture p{size, size, std::vector<std::uint32_t>(size * size)};
        // Setting bit 0x40 keeps each colour channel at 64 or more. The checker pattern below
        // flips bit 0x20, which leaves that floor intact.
        std::uint32_t tint = rng() | 0x00404040u;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
                // Distance from the centre, scaled so that 1.0 is the middle of an edge; the
                // corners lie beyond it and become clear.
                float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
                // Opaque up to 0.7, then a linear fall to 0 at 1.0: d = 0.85 gives 0.15 / 0.3 *
                // 255, cut to 127. Each picture therefore holds opaque, partly clear and fully
                // clear pixels.
                std::uint32_t a = d >= 1.0f ? 0u : (d < 0.7f ? 255u : static_cast<std::uint32_t>((1.0f - d) / 0.3f * 255.0f));
                std::uint32_t c = (tint ^ (((x / 8 + y / 8) & 1) ? 0x202020u : 0u)) & 0xFFFFFFu;
                p.argb[y * size + x] = (a << 24) | c;
            }
        }
        s.pictures.push_back(std::move(p));
    }
    for (int i = 0; i < kSprites; ++i) {
        Sprite sp;
        sp.picture = static_cast<int>(rng() % s.pictures.size());
        sp.cx = static_cast<float>(rng() % kWidth);
        sp.cy = static_cast<float>(rng() % kHeight);
        // Kind 0 is drawn 1:1, kind 1 is scaled, and kind 2 is scaled and rotated. Scales run from
        // 0.6 to 1.599 and angles from 0 to 6.282 radians. The kinds draw different amounts of
        // random numbers, so changing this split shifts the later sprites as well.
        int kind = i % 3;
        sp.scale = kind == 0 ? 1.0f : 0.6f + static_cast<float>(rng() % 1000) / 1000.0f;
        sp.angle = kind == 2 ? static_cast<float>(rng() % 6283) / 1000.0f : 0.0f;
        if (kind == 0) {  // 1:1 sprites sit on whole pixels
            // An even size needs a whole centre and an odd one a centre at a half, so that the
            // edges fall on pixel borders: 65 wide at 100.5 starts at 68. The present sizes are
            // even, so nothing is added.
            sp.cx = std::floor(sp.cx) + (s.pictures[sp.picture].w % 2) * 0.5f;
            sp.cy = std::floor(sp.cy) + (s.pictures[sp.picture].h % 2) * 0.5f;
        }
        sp.additive = i % 7 == 0;
        s.sprites.push_back(sp);
    }
    return s;
}

// Built on the first call and shared by both renderers, so they draw the same input. Their
// constructors call it before the timed loop, which keeps the building out of the measurement.
const Scene& TheScene() {
    static const Scene s = MakeScene();
    return s;
}

// ---- The device ------------------------------------------------------------------------

struct Vtx {
    // The field order is the layout that the vertex format flags in DeviceFrame announce: position
    // with rhw, diffuse, specular, one texture coordinate pair. That makes 32 bytes, and
    // sizeof(Vtx) is passed as the stride, so a change here needs the matching flag change.
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// Sets the fixed pipeline state once in the constructor; Draw then changes just the blend factors
// and the texture between quads.
class DeviceFrame {
public:
    DeviceFrame() {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        // Present must not wait for a display refresh, or the wait would be counted as drawing
        // time.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(1), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_dev);
        const Scene& s = TheScene();
        m_background = Upload(s.background);
        for (const Picture& p : s.pictures) m_textures.push_back(Upload(p));
        m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Stage 0 multiplies the texel by the current colour, which at the first stage is the
        // vertex diffuse. Quad passes white with full alpha, so the texel comes through unchanged,
        // while the multiply is still requested as in ordinary sprite drawing. Disabling stage 1
        // ends the chain.
        m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        m_dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // With linear filtering, wrapping would blend the texels at one border with those of the
        // opposite border.
        m_dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        m_dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    ~DeviceFrame() {
        // Unbinds the texture last drawn before the textures are released, then drops the device,
        // and the Direct3D object that created it last.
        m_dev->SetTexture(0, nullptr);
        m_background->Release();
        for (auto* t : m_textures) t->Release();
        m_dev->Release();
        m_d3d->Release();
    }

    // Draws the background first and the sprites in scene order. Alpha blending depends on that
    // order, and PixmanFrame::Draw follows the same one.
    void Draw() {
        const Scene& s = TheScene();
        m_dev->BeginScene();
        m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0, 0);
        // The background has alpha 255 throughout, so ordinary blending replaces the target with
        // it.
        Blend(false);
        m_dev->SetTexture(0, m_background);
        Quad(kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight, 1.0f, 0.0f);
        for (const Sprite& sp : s.sprites) {
            const Picture& p = s.pictures[sp.picture];
            Blend(sp.additive);
            m_dev->SetTexture(0, m_textures[sp.picture]);
            Quad(sp.cx, sp.cy, static_cast<float>(p.w), static_cast<float>(p.h), sp.scale, sp.angle);
        }
        m_dev->EndScene();
        m_dev->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    IDirect3DTexture9* Upload(const Picture& p) {
        IDirect3DTexture9* t = nullptr;
        m_dev->CreateTexture(p.w, p.h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        for (int y = 0; y < p.h; ++y) {
            // Copies row by row because the locked pitch may be wider than the picture's own w * 4
            // bytes.
            std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &p.argb[y * p.w], p.w * 4);
        }
        t->UnlockRect(0);
        return t;
    }
    // Colours are stored with straight alpha, so the source is multiplied by its alpha here in
    // both modes. The additive mode keeps the whole destination; the other keeps the share 1 -
    // alpha of it.
    void Blend(bool additive) {
        m_dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_dev->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    }
    // Turns and scales the four corners about (cx, cy) and draws them as two triangles. Direct3D 9
    // puts pixel centres at whole coordinates, hence the shift by -0.5: a 64 wide sprite at cx =
    // 100 spans 67.5 to 131.5 and covers pixels 68 to 131, one texel each. Without the shift, 1:1
    // sprites would be blurred by the linear filter.
    void Quad(float cx, float cy, float w, float h, float scale, float angle) {
        const float px[4] = {-w / 2, w / 2, -w / 2, w / 2}, py[4] = {-h / 2, -h / 2, h / 2, h / 2};
        const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        const float c = std::cos(angle) * scale, sn = std::sin(angle) * scale;
        Vtx v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = {cx + px[k] * c - py[k] * sn - 0.5f, cy + px[k] * sn + py[k] * c - 0.5f, 0, 1, 0xFFFFFFFFu, 0, us[k], vs[k]};
        }
        // The corners are top left, top right, bottom left, bottom right. Both triangles run
        // clockwise on screen, which the default culling mode keeps, and they share the diagonal
        // v[1] to v[2].
        const Vtx tri[6] = {v[0], v[1], v[2], v[1], v[3], v[2]};
        m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(Vtx));
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_dev = nullptr;
    IDirect3DTexture9* m_background = nullptr;
    std::vector<IDirect3DTexture9*> m_textures;
};

// ---- pixman -----------------------------------------------------------------------------

class PixmanFrame {
public:
    PixmanFrame() {
        const Scene& s = TheScene();
        m_dst.assign(kWidth * kHeight, 0);
        m_dstImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, m_dst.data(), kWidth * 4);
        // pixman works on the caller's memory and takes a writable pointer, so the const
        // background of the scene is copied into a member that lives as long as the image.
        m_bgBits = s.background.argb;
        m_bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, m_bgBits.data(), kWidth * 4);
        for (const Picture& p : s.pictures) {
            // pixman composites premultiplied colour.
            m_bits.emplace_back(p.argb);
            for (auto& c : m_bits.back()) {
                std::uint32_t a = c >> 24;
                // Multiplies one channel by alpha with rounding and puts it back in place: 200 at
                // alpha 127 gives (25400 + 127) / 255 = 100. The lambda reads c by reference,
                // which works because the right-hand side is finished before c is overwritten.
                auto m = [&](int sh) { return (((c >> sh) & 255) * a + 127) / 255 << sh; };
                c = (a << 24) | m(16) | m(8) | m(0);
            }
            // The image points into the pixel buffer and does not copy it. When m_bits grows, the
            // inner vectors are moved and keep their buffers, so images made earlier stay valid.
            pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8r8g8b8, p.w, p.h, m_bits.back().data(), p.w * 4);
            pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            m_pictures.push_back(img);
        }
    }
    ~PixmanFrame() {
        // The images go before the pixel vectors they point into, which are destroyed after this
        // body.
        for (auto* p : m_pictures) pixman_image_unref(p);
        pixman_image_unref(m_bg);
        pixman_image_unref(m_dstImage);
    }

    void Draw() {
        const Scene& s = TheScene();
        pixman_image_composite32(PIXMAN_OP_SRC, m_bg, nullptr, m_dstImage, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        for (const Sprite& sp : s.sprites) {
            const Picture& p = s.pictures[sp.picture];
            pixman_image_t* img = m_pictures[sp.picture];
            float c = std::cos(sp.angle), sn = std::sin(sp.angle);
            float hw = p.w * sp.scale / 2, hh = p.h * sp.scale / 2;
            // Half the width and height of the upright box around the turned sprite. A 64 x 64
            // sprite at 45 degrees and scale 1 gives about 45.25, so at cx = 100 the box runs from
            // 54 to 146. Rounding outward keeps partly covered border pixels inside.
            float ex = std::fabs(hw * c) + std::fabs(hh * sn), ey = std::fabs(hw * sn) + std::fabs(hh * c);
            int x0 = static_cast<int>(std::floor(sp.cx - ex)), y0 = static_cast<int>(std::floor(sp.cy - ey));
            int x1 = static_cast<int>(std::ceil(sp.cx + ex)), y1 = static_cast<int>(std::ceil(sp.cy + ey));
            // Destination to source: move the centre to the origin, undo rotation and scale.
            pixman_transform_t t;
            // Each step is applied after the ones before it, so their order is fixed. For a 64
            // wide picture at scale 0.8 without rotation, a pixel 8 to the right of the centre
            // becomes 8, then 10, then 42 in the source.
            pixman_transform_init_identity(&t);
            pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-sp.cx), pixman_double_to_fixed(-sp.cy));
            pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(-sp.angle)),
                                    pixman_double_to_fixed(std::sin(-sp.angle)));
            pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1.0 / sp.scale), pixman_double_to_fixed(1.0 / sp.scale));
            pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(p.w / 2.0), pixman_double_to_fixed(p.h / 2.0));
            // The transform is stored in the image, and sprites share images by picture, so it has
            // to be set again for each sprite.
            pixman_image_set_transform(img, &t);
            // The source origin equals the destination origin because the transform expects screen
            // coordinates. Box pixels that map outside the picture read as clear and leave the
            // target as it was. ADD and OVER on premultiplied colour correspond to the two modes
            // of DeviceFrame::Blend.
            pixman_image_composite32(sp.additive ? PIXMAN_OP_ADD : PIXMAN_OP_OVER, img, nullptr, m_dstImage, x0, y0, 0, 0,
                                     x0, y0, x1 - x0, y1 - y0);
        }
    }

private:
    std::vector<std::uint32_t> m_dst, m_bgBits;
    std::vector<std::vector<std::uint32_t>> m_bits;
    pixman_image_t* m_dstImage = nullptr;
    pixman_image_t* m_bg = nullptr;
    std::vector<pixman_image_t*> m_pictures;
};

void BM_DeviceFrame(benchmark::State& state) {
    // The first argument is the raster thread count; the second switches the wide vector paths on
    // or off.
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    compat::d3d9::testing::SetWideVectors(state.range(1) != 0);
    DeviceFrame frame;
    // One frame outside the loop keeps first-use costs out of the timed passes.
    frame.Draw();
    for (auto _ : state) frame.Draw();
    // Both settings are global and outlive the frame, so they are put back before the next
    // benchmark.
    compat::d3d9::SetRasterThreads(0);
    compat::d3d9::testing::SetWideVectors(true);
}

void BM_PixmanFrame(benchmark::State& state) {
    PixmanFrame frame;
    frame.Draw();
    for (auto _ : state) frame.Draw();
}

// Keeps the time per frame of every run and prints the comparison after the table.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Takes plain runs and leaves out aggregates. The key is function_name, the registered
            // name without the argument and "/real_time" parts, so main can look up
            // "device_frame/threads:1" exactly.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // Adjusted times are in the run's unit; convert to milliseconds.
                times[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
            }
        }
    }
    std::map<std::string, double> times;  // milliseconds
};

}  // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown, so at least one core is
    // assumed.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<int> threads = {1, 2};
    // The full core count is added just above 2, so no thread count is registered twice.
    if (cores > 2) threads.push_back(static_cast<int>(cores));
    for (int t : threads) {
        benchmark::RegisterBenchmark(("device_frame/threads:" + std::to_string(t)).c_str(), BM_DeviceFrame)
            ->Args({t, 1})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // The same frame with the 128-bit paths only: what the 256-bit ones gain, side by side.
    benchmark::RegisterBenchmark("device_frame/threads:1/128-bit", BM_DeviceFrame)
        ->Args({1, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pixman_frame", BM_PixmanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
    bench::DefaultMinTime(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto pix = reporter.times.find("pixman_frame");
    // A command-line filter can leave pixman out; without the yardstick there is no ratio to
    // print.
    if (pix == reporter.times.end()) return 0;
    std::printf("\n1024 x 768 frame, background + %d sprites (goals: one thread at most 0.35 of pixman's time, "
                "two threads under 8 ms)\n",
                kSprites);
    std::printf("  pixman (1 thread): %8.3f ms\n", pix->second);
    for (const auto& [name, ms] : reporter.times) {
        if (name == "pixman_frame") continue;  // the yardstick itself
        // Below 1 the device is faster than pixman: 7 ms against 20 ms gives 0.35, which still
        // meets the one-thread goal. Runs other than those with one and two threads get no
        // verdict.
        const double ratio = ms / pix->second;
        const char* verdict = "";
        if (name == "device_frame/threads:1") verdict = ratio <= 0.35 ? "   goal met" : "   goal MISSED";
        if (name == "device_frame/threads:2") verdict = ms < 8.0 ? "   goal met" : "   goal MISSED";
        std::printf("  %-24s %8.3f ms   ratio to pixman %.2f%s\n", (name + ":").c_str(), ms, ratio, verdict);
    }
    return 0;
}
