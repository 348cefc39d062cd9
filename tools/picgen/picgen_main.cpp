// picgen: writes a PNG of one flat colour with marks, for the sample content.
//
//   picgen --out <file.png> --size <W>x<H> --color <RRGGBB[AA]>
//          [--rect <x>,<y>,<w>,<h>,<RRGGBB[AA]>] ...
//
// Each --rect paints a filled rectangle over what is there (later ones on top), so a
// picture can carry a frame, a bar or a marker that a screenshot check can find.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    std::uint32_t rgba = 0;
};

bool ParseColor(const std::string& text, std::uint32_t& rgba) {
    if (text.size() != 6 && text.size() != 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return false;
    rgba = text.size() == 6 ? static_cast<std::uint32_t>((v << 8) | 0xFFu) : static_cast<std::uint32_t>(v);
    return true;
}

bool ParseRect(const std::string& text, Rect& r) {
    char color[16] = {};
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%15s", &r.x, &r.y, &r.w, &r.h, color) != 5) return false;
    return r.w >= 0 && r.h >= 0 && ParseColor(color, r.rgba);
}

int Usage() {
    std::fprintf(stderr, "usage: picgen --out F.png --size WxH --color RRGGBB[AA] [--rect x,y,w,h,RRGGBB[AA]]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int width = 0, height = 0;
    std::uint32_t fill = 0;
    bool haveFill = false;
    std::vector<Rect> rects;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--out") {
            out = v;
        } else if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2) return Usage();
        } else if (a == "--color") {
            if (!ParseColor(v, fill)) return Usage();
            haveFill = true;
        } else if (a == "--rect") {
            Rect r;
            if (!ParseRect(v, r)) return Usage();
            rects.push_back(r);
        } else {
            return Usage();
        }
    }
    if (argc % 2 == 0 || out.empty() || !haveFill || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return Usage();

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    auto put = [&](int x, int y, std::uint32_t rgba) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = static_cast<std::uint8_t>(rgba >> 24);
        p[1] = static_cast<std::uint8_t>(rgba >> 16);
        p[2] = static_cast<std::uint8_t>(rgba >> 8);
        p[3] = static_cast<std::uint8_t>(rgba);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(x, y, fill);
    for (const Rect& r : rects)
        for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); ++x) put(x, y, r.rgba);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const std::string temp = out + ".tmp";
    if (!png_image_write_to_file(&image, temp.c_str(), 0, pixels.data(), 0, nullptr) ||
        std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "picgen: can not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
