// 256-bit (AVX2) loops of the built-in kernels (kernels.cpp): the same float operations as
// the 128-bit paths, lane for lane and in the same order, on eight pixels per step. Like
// wide.h's loops they carry their own target attribute and run only when WideVectors() is
// true.
#pragma once

#include <cstdint>

namespace compat::d3d9::detail {

// The tint kernels: c = texel * COLOR0, grey = ((c.r t + c.g t) + c.b t) + c.a 0 with t the
// program's third, then
//   saturation: (c + (c - grey) * saturation) * blend
//   grayscale:  (grey, grey, grey, c.a) * blend
//   colorize:   c.a * blend
// Colours are r, g, b, a.
struct TintConstants {
    enum class Kind { Saturation, Grayscale, Colorize } kind = Kind::Colorize;
    float third = 0;
    float saturation[4] = {};
    float blend[4] = {};
};

// The tint kernels' pixels: texels t (b, g, r, a floats per pixel), COLOR0 col (r, g, b, a
// per pixel, or one for all when `flat`), converted as FloatToColor does. Returns how many
// it did (n rounded down to 8); the caller does the rest.
int TintWide(const TintConstants& k, const float* t, const float* col, bool flat, int n, std::uint32_t* out);

// out[p] = the pixel of c[p] * COLOR0 (c in b, g, r, a; COLOR0 as above), eight at a time.
// Returns how many it did.
int ModulateToPixelsWide(const float* c, const float* col, bool flat, int n, std::uint32_t* out);

// The mask's pixels: c = t[p] * COLOR0 (t in b, g, r, a), its alpha times mask[p]'s alpha
// (b, g, r, a), to bytes, eight at a time. Returns how many it did.
int MaskToPixelsWide(const float* t, const float* col, bool flat, const float* mask, int n, std::uint32_t* out);

// One blur tap over pixels of four floats each: c = c + r * w lane by lane, two pixels at a
// time. Returns how many pixels it did (an even count); the caller does the rest.
int AddOneTapWide(float* c, const float* r, float w, int pixels);

}  // namespace compat::d3d9::detail
