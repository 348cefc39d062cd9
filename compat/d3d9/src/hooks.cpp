// Seams and test hooks.
#include <png.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "objects.h"
#include "wide.h"

namespace compat::d3d9 {

using detail::G;

void SetPresentSink(PresentSink sink) {
    // The lock covers the whole exchange, so code that reads the sink under the same mutex sees
    // either the old one or the new one.
    std::lock_guard<std::mutex> lock(G().mutex);
    G().presentSink = std::move(sink);
}

void SetClientSizeProvider(ClientSizeProvider provider) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().clientSize = std::move(provider);
}

void SetRasterThreads(unsigned count) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().threads = count;
}

// Asks EffectiveThreads instead of returning G().threads directly, and takes no lock of its own
// here.
unsigned RasterThreads() { return detail::EffectiveThreads(); }

void SetPixelProgramRunner(std::shared_ptr<IPixelProgramRunner> runner) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().runner = std::move(runner);
}

namespace testing {
namespace {

// The cast gives null both for a null pointer and for a device of another class, so callers need
// just one test.
detail::Device* AsDevice(IDirect3DDevice9* device) { return dynamic_cast<detail::Device*>(device); }

// A texture's surface reaches its device through the texture that owns it. Back buffers give null
// here and are handled by ReadBack itself.
detail::Device* DeviceOf(IDirect3DSurface9* surface) {
    if (auto* ts = dynamic_cast<detail::TextureSurface*>(surface)) return ts->owner()->device();
    return nullptr;
}

}  // namespace

// A null surface, or one that is neither a texture's nor a back buffer, gives an empty Image.
Image ReadBack(IDirect3DSurface9* surface) {
    if (!surface) return {};
    if (detail::Device* d = DeviceOf(surface)) return d->readBack(surface);
    if (auto* bb = dynamic_cast<detail::BackBufferSurface*>(surface)) return bb->device()->readBack(bb);
    return {};
}

Image ReadBack(IDirect3DTexture9* texture) {
    auto* t = dynamic_cast<detail::Texture*>(texture);
    if (!t) return {};
    return t->device()->readBack(t->surface());
}

Image LastPresented(IDirect3DDevice9* device) {
    auto* d = AsDevice(device);
    return d ? d->lastPresented() : Image{};
}

bool SavePng(const Image& image, const std::string& path) {
    // Tested before the file is opened, so a rejected image leaves an existing file at the path
    // untouched. Widening the width first makes the product a size_t; surplus pixels are accepted.
    if (image.width == 0 || image.height == 0 || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height) {
        return false;
    }
    // Opening with "wb" empties an existing file, so a failure from here on leaves an incomplete
    // one behind.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Also reached when only the info struct failed; libpng accepts null for either pointer.
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    // One row of four bytes per pixel, reused for the whole image. It is built before setjmp so
    // that a jump back finds it alive and the return still frees it.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 4);
    // libpng reports errors by jumping back here with a nonzero result, so this must precede the
    // writing calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            std::uint32_t c = image.at(x, y);
            // Pixels hold alpha in the top byte, then red, green and blue, while PNG wants R, G,
            // B, A: 0x80FF4020 becomes FF 40 20 80.
            row[4 * x] = static_cast<png_byte>(c >> 16);
            row[4 * x + 1] = static_cast<png_byte>(c >> 8);
            row[4 * x + 2] = static_cast<png_byte>(c);
            row[4 * x + 3] = static_cast<png_byte>(c >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show up only now and must count as
    // failure.
    return std::fclose(f) == 0;
}

void ScriptDeviceLoss(IDirect3DDevice9* device, unsigned lostFrames) {
    if (auto* d = AsDevice(device)) d->scriptLoss(lostFrames);
}

void FailNextQueries(unsigned count) {
    // The count replaces whatever remained from an earlier call; it does not add to it.
    std::lock_guard<std::mutex> lock(G().mutex);
    G().failQueries = count;
}

void SetPitchPadding(UINT bytes) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().pitchPadding = bytes;
}

void SetDisplayModes(const std::vector<D3DDISPLAYMODE>& modes) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().modes = modes;
}

void SetMaxTextureSize(UINT width, UINT height) {
    // Both limits change under one lock, so a reader holding the mutex never sees a new width with
    // an old height.
    std::lock_guard<std::mutex> lock(G().mutex);
    G().maxTextureWidth = width;
    G().maxTextureHeight = height;
}

void SetFastPaths(bool enabled) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().fastPaths = enabled;
}

void SetWideVectors(bool enabled) { detail::SetWideVectorsEnabled(enabled); }

// Restores just the settings made by the testing setters for global state. The present sink,
// client size provider, thread count and pixel program runner stay as set, and no device's loss
// script or recording is touched.
void ResetHooks() {
    detail::SetWideVectorsEnabled(true);
    std::lock_guard<std::mutex> lock(G().mutex);
    G().failQueries = 0;
    G().pitchPadding = 0;
    G().modes.clear();
    G().maxTextureWidth = 4096;
    G().maxTextureHeight = 4096;
    G().fastPaths = true;
}

std::string Call::str() const {
    std::ostringstream out;
    out << name << '(';
    // The separator goes before each argument but the first: arguments 1 and 2 give "name(1, 2)",
    // none gives "name()".
    for (std::size_t i = 0; i < args.size(); ++i) out << (i ? ", " : "") << args[i];
    out << ')';
    return out.str();
}

void StartRecording(IDirect3DDevice9* device) {
    if (auto* d = AsDevice(device)) d->setRecording(true);
}
void StopRecording(IDirect3DDevice9* device) {
    if (auto* d = AsDevice(device)) d->setRecording(false);
}
// A null or foreign device gives an empty list, which looks the same as a device that recorded
// nothing.
std::vector<Call> Recorded(IDirect3DDevice9* device) {
    auto* d = AsDevice(device);
    return d ? d->recorded() : std::vector<Call>{};
}
void ClearRecorded(IDirect3DDevice9* device) {
    if (auto* d = AsDevice(device)) d->clearRecorded();
}

// Answers 0 for null and for textures that are not a detail::Texture.
std::uint64_t SerialOf(IDirect3DBaseTexture9* texture) {
    auto* t = dynamic_cast<detail::Texture*>(texture);
    return t ? t->serial() : 0;
}

// A result of 0 can mean a null or foreign device as well as one without live textures.
UINT LiveTextures(IDirect3DDevice9* device) {
    auto* d = AsDevice(device);
    return d ? d->liveTextures() : 0;
}

std::uint64_t RasterNanoseconds(IDirect3DDevice9* device) {
    auto* d = AsDevice(device);
    return d ? d->rasterNanoseconds() : 0;
}

}  // namespace testing
}  // namespace compat::d3d9
