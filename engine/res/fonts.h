// Fonts: the font descriptor, the fonts factory and the compiler of font geometry XML
// into the compiled font geometry.
//
// The font texture is an image of the graphics factory, asked through the renderer's
// graphics services; tests and tools may install their own source of images.
#pragma once

#include "engine/graphics/font.h"
#include "engine/res/resourcefactory.h"

#include <map>
#include <set>

namespace mwk::res {

// What fonts take from the graphics factory.
class IFontImages {
public:
    virtual ~IFontImages() = default;
    // The image of an asset id (loading it when needed); null when there is none.
    virtual graphics::CTexture* GetImage(const CFixedString88& id) = 0;
};

// Installs a source of images in place of the graphics factory (not owned); null removes it.
void SetFontImages(IFontImages* images);
IFontImages* GetFontImages();

// Compiles font geometry XML; a new[] buffer the caller owns, or null. `name` only
// appears in the log line of a missing texture.
unsigned char* CompileFontGeometry(const CFixedString88& name, const graphics::CTexture* texture, const char* text,
                                   std::uint32_t size);
// The same with the texture's size given (tools, tests); a size of 0 x 0 counts as no
// texture.
unsigned char* CompileFontGeometrySized(const CFixedString88& name, std::uint32_t width, std::uint32_t height,
                                        const char* text, std::uint32_t size);

// Byte layout of a font descriptor image after the base part (see docs/formats.md).
namespace fontdescimage {
constexpr std::size_t kImageId = descimage::kBaseSize;  // fixed string of capacity 88
constexpr std::size_t kRefFontId = kImageId + 96;       // fixed string; empty: no reference font
constexpr std::size_t kColor = kRefFontId + 96;         // i16 r, g, b, a
constexpr std::size_t kScale = kColor + 8;              // f32 x, y: finite and above 0
constexpr std::size_t kSize = kScale + 8;               // 704
}  // namespace fontdescimage

class CFontAssetDescV2 : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    CFontAssetDescV2(const CFontAssetDescV2& other);  // the "Font" copy: scale 1, 1
    ~CFontAssetDescV2() override;

    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
    // The texture size keys ("tex_width", "tex_height") do not travel in an image.
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;

    // "#a r g b", "$a r g b" (hexadecimal) or a decimal packed 0xAARRGGBB value.
    static misc::CColor ParseColor(const std::string& text, const misc::CColor& start);

    struct TexSize {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    CFixedString88 m_ImageId;
    CFixedString88* m_RefFontId = nullptr;  // owned
    misc::CColor m_Color{255, 255, 255, 255};
    float m_Scale[2] = {1.0f, 1.0f};
    TexSize* m_TexSize = nullptr;  // owned
};

class CFontsFactory : public CResourceFactory {
public:
    static CFontsFactory* CreateInstance();
    static void DestroyInstance();
    static CFontsFactory* GetInstance();

    CFontsFactory();
    ~CFontsFactory() override;

    graphics::CFont* GetFont(const CFixedString88& id);
    // Width of a text in pixels with a font, unscaled.
    static std::int32_t MeasureTextWidth(const graphics::CFont& font, const std::wstring& text);

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool flag) override;

private:
    // Fills `font` from the reference font of `desc` (with a private geometry copy).
    ResultCode resolveReference(const CFontAssetDescV2& desc, graphics::CFont& font);

    std::map<CFixedString88, graphics::CFont, FixedStringLess> m_Fonts;
    std::set<CFixedString88, FixedStringLess> m_Loading;  // reference chains being resolved
    // Data items that fonts read in place and that need releasing with them.
    std::map<CFixedString88, core::CFileData, FixedStringLess> m_Blocks;
};

}  // namespace mwk::res
