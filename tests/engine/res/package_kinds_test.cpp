// One package holding one asset of every kind the engine loads: written by the real
// packer from collections, registered and loaded through the factories the application
// makes, and every asset's content checked. The same content loads the same way from the
// loose collections (an XML package in live mode) and from the ".pkg".
#include "encoders.h"
#include "res_test_env.h"
#include "webm_fixture.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/video.h"
#include "engine/graphics/videowebm.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/alphamasks.h"
#include "engine/res/animfactories.h"
#include "engine/appres/appservices.h"
#include "engine/res/fonts.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/guifactory.h"
#include "engine/res/shadersfactory.h"
#include "sound/openal/soundsfactory.h"
#include "engine/res/strings.h"
#include "engine/res/videosfactory.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace mwk::res;
using mwk::core::EResourceFactory;
using mwk_test::N;
using mwk_test::readFile;
namespace t9 = compat::d3d9::testing;

namespace {

// Gives the renderer a window size without a real window. The client and stored sizes are the same
// 64 by 48 that loadAndCheck passes to SetScreenMode, and requests to change the mode or mapping
// are ignored.
class App : public mwk::graphics::IRendererApplication, public mwk::graphics::IScreenMappingTarget {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5154)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 64;
        h = 48;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 64; }
    std::uint32_t GetStoredHeight() override { return 48; }
    void SetScreenMapping(const mwk::misc::CRectF&, const mwk::misc::CPoint2f&) override {}
};

// 4 x 3: the two left columns opaque, the two right ones clear.
std::uint32_t PicTexel(std::uint32_t x, std::uint32_t y) {
    // Packed as alpha, red, green, blue from the top byte down. Texel (1, 2) is alpha 255, red
    // 40+50 = 90, green 30+140 = 170, blue 120. Red depends only on x and green only on y, so
    // swapped axes or channels show up in the comparison.
    const std::uint32_t alpha = x < 2 ? 0xFF : 0x00;
    return alpha << 24 | (40 + x * 50) << 16 | (30 + y * 70) << 8 | 120;
}

std::string Png(std::uint32_t w, std::uint32_t h, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& argb) {
    imagelib_test::PngSpec png;
    png.width = w;
    png.height = h;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = argb(x, y);
            // PNG samples go in as red, green, blue, alpha, while the callback returns alpha in
            // the top byte, so the bytes are reordered here.
            png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                   static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
        }
    }
    return imagelib_test::EncodePng(png);
}

// A short mono 8-bit WAV; the sound type keeps the file's bytes.
std::string Wav() {
    std::string samples = "\x80\xa0\xc0\xe0\xc0\xa0\x80\x60";
    std::string w = "RIFF";
    // The integers are written byte by byte, lowest first, as RIFF requires, so the result doesn't
    // depend on the host's byte order.
    auto u32 = [&w](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&w](std::uint16_t v) {
        w += static_cast<char>(v);
        w += static_cast<char>(v >> 8);
    };
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data header make 36, plus 8 samples, 44 in all.
    u32(36 + static_cast<std::uint32_t>(samples.size()));
    w += "WAVEfmt ";
    u32(16);
    // PCM, one channel, 8000 samples a second. With one byte per sample the byte rate is 8000 too
    // and the block size is 1, followed by 8 bits per sample.
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(static_cast<std::uint32_t>(samples.size()));
    return w + samples;
}

// V's rectangle is 8 wide but its Width is 7, so mixing up the picture's width and the advance
// would be noticed. The only kerning pair is A followed by V.
const char* kGeometry =
    "<?xml version=\"1.0\"?>\n<Font_Geometry>"
    "<Font Padding=\"0 0 0 0\" Space=\"5\" PixHeight=\"12\" Baseline=\"9\" SymbolGap=\"1\" LineGap=\"2\" Version=\"2\"/>"
    "<Char Code=\"A\" Rect=\"0 0 8 10\" Width=\"8\" TopOffset=\"1\"/>"
    "<Char Code=\"V\" Rect=\"8 0 16 10\" Width=\"7\"/>"
    "<Pair Chars=\"AV\" Value=\"-2\"/></Font_Geometry>\n";

// One sound has a "k" attribute and the other doesn't, and both ids must reach the compiled clip.
// The image and sound ids name nothing in the package; the clip is checked only as a compiled
// block.
const char* kClip =
    "<?xml version=\"1.0\"?>\n<Clip w=\"100\" h=\"100\">\n <image id=\"hop\" i_id=\"hop_img\">\n"
    "  <kp t=\"0\"/>\n  <sd id=\"snd_hop\"/>\n  <sd k=\"0\" id=\"snd_land\"/>\n </image>\n</Clip>\n";

// The particle's own id differs from the asset's on purpose: the loaded description must carry
// "smoke", the asset id. The texture "smoke_tex" isn't in the package, and only its name is
// checked.
const char* kParticles =
    "<?xml version=\"1.0\"?>\n<particles>\n  <particle id=\"whatever\" tex_id=\"smoke_tex\" rate=\"4\"/>\n"
    "</particles>\n";

const char* kShader =
    "sampler2D sam0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { return tex2D(sam0, tex) * float4(0, 1, 0, 1); }\n";

// The order of the entries in the package list. Each picture stands before the assets that name
// it: "sans_tex" before the font, "pic" before the masks.
const char* kPackageOrder[] = {"pic", "sans_tex", "sans", "txt", "snd", "vid", "ui", "hop", "smoke", "fx", "masks", "blob"};

std::string FixedStringAt(const void* data, std::size_t size, std::size_t offset) {
    std::string text;
    // A failed read is recorded as a test failure but doesn't stop the function, so the caller
    // still gets a string to compare.
    EXPECT_TRUE(bin::CReader(data, size).FixedString(offset, 88, text)) << "at " << offset;
    return text;
}

// What was seen of each asset, to compare the two roads.
struct Seen {
    // Only the two opaque columns, 2 x 3 = 6 texels. All members are copies, because the factories
    // that own the originals are gone by the time the two runs are compared.
    std::vector<std::uint32_t> picTexels;
    std::string clip, particles, file;
    std::vector<int> glyphs;
};

class PackageKindsTest : public mwk_test::ResFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since writeContent relies on its helpers for writing files
        // and collections.
        ResFixture::SetUp();
        writeContent();
    }

    void writeContent() {
        // These ids must match kPackageOrder, because each line of the package list refers to this
        // collection. A new kind needs an entry in both places and a descriptor below.
        writeCollection("all.col", "all", {"pic", "sans_tex", "sans", "txt", "snd", "vid", "ui", "hop", "smoke",
                                           "fx", "masks", "blob"});
        const std::string c = "all.col";
        writeDesc(c, "pic", "Image", {"<profile id=\"hd\" file=\"pic.png\"/>"});
        write("assets/all.col/pic.png", Png(4, 3, PicTexel));
        writeDesc(c, "sans_tex", "Image", {"<profile id=\"hd\" file=\"sans_tex.png\"/>"});
        // Solid white, as only the size matters: the width of 32 is what the font's texture
        // coordinates are divided by.
        write("assets/all.col/sans_tex.png", Png(32, 16, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; }));
        // The colour is written in decimal with alpha first: "#200 10 20 30" is alpha 200, red 10,
        // green 20, blue 30. The two scale factors differ so that swapping them would show.
        writeDesc(c, "sans", "Font",
                  {"<profile id=\"hd\" file=\"sans_geometry.xml\" image_asset_id=\"sans_tex\" "
                   "color=\"#200 10 20 30\" scale=\"1.5 2\"/>"});
        write("assets/all.col/sans_geometry.xml", kGeometry);
        // Both language files define the ids 1 and 7, so choosing the wrong language gives the
        // wrong text, not just an absent string. The German one is nested inside the profile and
        // must be packed as well.
        writeDesc(c, "txt", "Strings",
                  {"<profile id=\"hd\" file=\"texts#en.xml\"><string file=\"texts#de.xml\"/></profile>"});
        write("assets/all.col/texts#en.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<strings><s id=\"1\">one</s><s id=\"7\">seven</s></strings>\n");
        // The umlaut and the sharp s are spelled as UTF-8 bytes, so the content doesn't depend on
        // the encoding of this source.
        write("assets/all.col/texts#de.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<strings><s id=\"1\">eins</s>"
                                             "<s id=\"7\">gr\xc3\xbc\xc3\x9f sieben</s></strings>\n");
        writeDesc(c, "snd", "Sound",
                  {"<profile id=\"hd\" file=\"beep.wav\" type=\"music\" volume=\"55.5\" repeat_count=\"3\" "
                   "max_concurrent_sound_play=\"4\" concurrent_sound_play_delay=\"0.25\"/>"});
        write("assets/all.col/beep.wav", Wav());
        // The mask makes this a translucent video. Both streams are built with the same 4 and 100,
        // and the duration of 400 checked later is their product.
        writeDesc(c, "vid", "Video", {"<profile id=\"hd\" file=\"intro.webm\" mask=\"intro_a.webm\"/>"});
        write("assets/all.col/intro.webm", mwk_test::MakeWebm(mwk_test::GreyRamp(4, 100, 2)));
        write("assets/all.col/intro_a.webm", mwk_test::MakeWebm(mwk_test::GreyRamp(4, 100, 1)));
        writeDesc(c, "ui", "Gui", {"<profile id=\"hd\" file=\"screens_gui.xml\" templates_file=\"tpl.xml\"/>"});
        write("assets/all.col/screens_gui.xml", "<?xml version=\"1.0\"?>\n<GUI><window id=\"w1\" text=\"hello\"/></GUI>\n");
        write("assets/all.col/tpl.xml", "<?xml version=\"1.0\"?>\n<GUITemplates><button id=\"b\" text=\"shared\"/></GUITemplates>\n");
        writeDesc(c, "hop", "Clip", {"<profile id=\"hd\" file=\"hop_clip.xml\"/>"});
        write("assets/all.col/hop_clip.xml", kClip);
        writeDesc(c, "smoke", "ParticlesSystem", {"<profile id=\"hd\" file=\"smoke_particles.xml\"/>"});
        write("assets/all.col/smoke_particles.xml", kParticles);
        writeDesc(c, "fx", "Shader", {"<profile id=\"hd\" fragment_src=\"green.hlsl\"/>"});
        write("assets/all.col/green.hlsl", kShader);
        writeDesc(c, "masks", "Alphamasks", {"<profile id=\"hd\" file=\"mask_list.xml\"/>"});
        write("assets/all.col/mask_list.xml", "<?xml version=\"1.0\"?>\n<Alphamasks><res id=\"pic\"/></Alphamasks>\n");
        writeDesc(c, "blob", "File", {"<profile id=\"hd\" file=\"data.bin\"/>"});
        // The length is passed explicitly because the data starts with a zero byte; without it the
        // string would be empty.
        write("assets/all.col/data.bin", std::string("\x00\x01\x02 raw \xff", 9));
        std::string list = "<?xml version=\"1.0\"?>\n<package id=\"main\">\n";
        for (const char* id : kPackageOrder) list += std::string("  <res id=\"") + id + "\" collection=\"all\"/>\n";
        write("packages/main.xml", list + "</package>\n");
    }

    // Makes the engine's factories as the application does, loads package "main" (the
    // ".pkg", or the XML package in live mode) and checks every asset.
    Seen loadAndCheck(bool packaged) {
        Seen seen;
        // A fresh manager: it keeps the packages it found for its whole life.
        CResourceManager::DestroyInstance();
        CResourceManager::CreateInstance();
        // The capture is in place before any factory exists, so the check at the end covers
        // start-up, loading and release.
        mwk_test::LogCapture log;
        t9::ResetHooks();
        // The texture size limit is cached outside any one renderer, so it's cleared to keep the
        // first run's value out of the second.
        mwk::graphics::CSurface::ResetMaxTextureSizeCache();
        App app;
        auto renderer = std::make_unique<mwk::graphics::CRenderer>();
        renderer->SetApplication(&app);
        renderer->SetScreenMappingTarget(&app);
        renderer->SetSourceSize(64, 48);
        // The mode is set last, when the renderer already knows its application, mapping target
        // and source size.
        EXPECT_TRUE(renderer->SetScreenMode(true, true, 64, 48));
        {
            // The resource system holds a plain pointer to the renderer. Its own scope makes sure
            // it's destroyed before renderer.reset() below.
            CAppResourceSystem resources;
            resources.SetRenderer(renderer.get());
            // Relies on the enum running from 0 without gaps and ending with Shaders. A kind added
            // after Shaders would get no factory here.
            for (int f = 0; f <= static_cast<int>(EResourceFactory::Shaders); ++f)
                resources.CreateFactory(static_cast<EResourceFactory>(f));
            mwk::misc::anim::InstallAnimationLinks();
            // The language is chosen before the package is loaded, so the strings asset is loaded
            // with German already selected.
            CStringsFactory::GetInstance()->SetLanguage(N("de"));

            // The engine's own search finds the package under "packages": the XML list in
            // live mode, the ".pkg" otherwise.
            resources.InitManager(N("hd"), !packaged);
            // Exactly one package must be found in each run. The loose run comes before the ".pkg"
            // is written, and the packaged run comes after the XML list is deleted, so neither can
            // pick up the other's source.
            EXPECT_EQ(rm()->GetPackages().size(), 1u);
            if (!rm()->GetPackages().empty()) {
                EXPECT_EQ(rm()->GetPackages().front()->GetName().Str(), "main");
            }
            mwk::core::CPackagePrefetchList list;
            resources.AcquirePackage("main", list);
            EXPECT_EQ(list.size(), 1u);
            // A fixed number of updates instead of waiting for completion: an asset that isn't
            // ready after 40 fails in checkAssets, and the test can't hang.
            for (int tick = 0; tick < 40; ++tick) resources.Update();
            checkAssets(seen, packaged);

            // Device resources and assets are let go while the renderer still exists. Clearing the
            // animation links then undoes the installation above, so the next run starts without
            // them.
            renderer->ReleaseDeviceResources(false);
            resources.ReleaseAllResources();
            SetAnimationLinks(AnimationLinks{});
        }
        renderer.reset();
        t9::ResetHooks();
        // Neither road logs an error (level 3) of the resource system.
        for (const char* tag : {"[res][3]", "[strings][3]", "[graphics][3]", "[sound][3]", "[gui][3]"})
            EXPECT_EQ(log.count(tag), 0) << log.text();
        return seen;
    }

    // Returns nothing so that the ASSERT macros can be used, as they need a void function. A
    // failed one leaves only this function, and loadAndCheck still does its clean-up. Lookups that
    // return null are mostly recorded as failures, so the remaining kinds are still checked.
    void checkAssets(Seen& seen, bool packaged) {
        // Image: the PNG's texels.
        auto* graphics = CGraphicsFactory::GetInstance();
        EXPECT_TRUE(graphics->HasResource(N("pic")));
        mwk::graphics::CTexture* pic = graphics->GetImage(N("pic"));
        if (pic) {
            EXPECT_EQ(pic->GetWidth(), 4);
            EXPECT_EQ(pic->GetHeight(), 3);
            // The pixels are allocated and then fetched before GetPixel reads them.
            pic->AllocatePixels();
            pic->FetchPixels();
            for (std::uint32_t y = 0; y < 3; ++y) {
                for (std::uint32_t x = 0; x < 2; ++x) {  // clear texels may keep any colour
                    const std::uint32_t* texel = pic->GetPixel(x, y, 0);
                    ASSERT_NE(texel, nullptr);
                    EXPECT_EQ(*texel, PicTexel(x, y)) << x << "," << y;
                    seen.picTexels.push_back(*texel);
                }
                // In a clear column only the alpha is compared.
                EXPECT_EQ(*pic->GetPixel(3, y, 0) >> 24, 0u);
            }
        } else {
            ADD_FAILURE() << "no image 'pic'";
        }

        // Alpha masks: built by the packer from the picture's alpha. The factory takes only
        // packaged bindumps, so loose content has no masks and every hit test says so.
        auto* masks = CAlphamasksFactory::GetInstance();
        EXPECT_EQ(masks->HasResource(N("masks")), packaged);
        // With masks loaded, 2 means an opaque pixel and 1 a clear one; 0 means there's no mask to
        // ask. Column 1 of the picture is opaque and column 2 is clear.
        EXPECT_EQ(masks->HitTest(N("pic"), 1, 2), packaged ? 2 : 0);
        EXPECT_EQ(masks->HitTest(N("pic"), 2, 0), packaged ? 1 : 0);

        // Font: its texture, colour, scale and glyphs.
        mwk::graphics::CFont* font = CFontsFactory::GetInstance()->GetFont(N("sans"));
        if (font) {
            EXPECT_EQ(font->m_ImageId.Str(), "sans_tex");
            // Compares pointers: the font must share the graphics factory's texture, not hold a
            // second copy.
            EXPECT_EQ(font->m_Texture, graphics->GetImage(N("sans_tex")));
            EXPECT_EQ(font->m_Color.a, 200);
            EXPECT_EQ(font->m_Color.r, 10);
            EXPECT_EQ(font->m_Color.b, 30);
            EXPECT_EQ(font->m_Scale, mwk::misc::CPoint2f(1.5f, 2.0f));
            EXPECT_EQ(font->m_PixelHeight, 12);
            mwk::graphics::CGlyph a, v;
            ASSERT_TRUE(font->Geometry().FindGlyph('A', a));
            ASSERT_TRUE(font->Geometry().FindGlyph('V', v));
            EXPECT_FALSE(font->Geometry().FindGlyph('B', a));
            // A is looked up again because the failed search for B was given the same glyph to
            // fill and may have changed it.
            ASSERT_TRUE(font->Geometry().FindGlyph('A', a));
            EXPECT_EQ(a.advance, 8);
            EXPECT_EQ(v.x, 8);
            // V's right edge is 16 in a texture 32 wide, so the coordinate is 0.5. This can only
            // be right if the font knows the real size of its texture.
            EXPECT_FLOAT_EQ(v.tu1, 16.0f / 32.0f);  // the texture's size
            // Kerning is asked of the second glyph, with the character before it as the argument:
            // V after A gives the -2 of the pair "AV".
            EXPECT_EQ(font->Geometry().Kerning(v, 'A'), -2);
            seen.glyphs = {a.x, a.width, a.height, v.x, v.width, v.advance, font->Geometry().Kerning(v, 'A')};
        } else {
            ADD_FAILURE() << "no font 'sans'";
        }

        // Strings: the language chosen, non-ASCII text intact.
        auto* strings = CStringsFactory::GetInstance();
        EXPECT_TRUE(strings->HasResource(N("txt")));
        const wchar_t* one = strings->GetString(1);
        const wchar_t* seven = strings->GetString(7);
        // A string that isn't found may come back as null, which std::wstring can't be built from,
        // so it's turned into an empty one and fails the comparison instead of crashing.
        EXPECT_EQ(std::wstring(one ? one : L""), L"eins");
        EXPECT_EQ(std::wstring(seven ? seven : L""), L"gr\u00fc\u00df sieben");

        // Sound: the settings of its descriptor and the file's samples.
        auto* sounds = dynamic_cast<CSoundsFactory*>(rm()->FindFactory(N("Sound")));
        ASSERT_NE(sounds, nullptr);
        EXPECT_TRUE(sounds->HasResource(N("snd")));
        mwk::sound::CSoundType* snd = sounds->GetSoundType(N("snd"));
        if (snd) {
            EXPECT_EQ(snd->m_SoundGroup, 2);  // music
            // Exact comparison is fine here, since 55.5 and 0.25 have exact binary
            // representations.
            EXPECT_EQ(snd->m_Volume, 55.5f);
            EXPECT_EQ(snd->m_RepeatCount, 3);
            EXPECT_EQ(snd->m_MaxConcurrentPlays, 4);
            EXPECT_EQ(snd->m_ConcurrentPlayDelay, 0.25f);
            ASSERT_NE(snd->m_Data, nullptr);
            // The whole file is compared, RIFF header included, not just the eight samples.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(snd->m_Data), snd->m_DataSize), Wav());
        } else {
            ADD_FAILURE() << "no sound 'snd'";
        }

        // Video: the colour and alpha WebMs open as a translucent video of their size.
        auto* videos = dynamic_cast<CVideosFactory*>(rm()->FindFactory(N("Video")));
        ASSERT_NE(videos, nullptr);
        EXPECT_TRUE(videos->HasResource(N("vid")));
        mwk::graphics::CVideo* video = videos->GetVideo(N("vid"));
        if (video) {
            EXPECT_NE(dynamic_cast<mwk::graphics::CWebMTranslucentVideo*>(video), nullptr);
            EXPECT_EQ(video->GetDuration(), 400);
            EXPECT_EQ(video->GetWidth(), 64);
            EXPECT_EQ(video->GetHeight(), 48);
        } else {
            ADD_FAILURE() << "no video 'vid'";
        }

        // GUI templates: both documents.
        auto* gui = CGuiFactory::GetInstance();
        EXPECT_TRUE(gui->HasResource(N("ui")));
        mwk::core::CSettingsGroupPtr group, templates;
        // The search fills both results: the group is the window found by its id in the first
        // document, and the templates are the root of the second.
        if (gui->FindTemplate(N("ui"), group, templates, N("window"), "w1", false)) {
            EXPECT_EQ(group->GetValue(CFixedString88("text")), "hello");
            EXPECT_EQ(templates->GetName().Str(), "GUITemplates");
        } else {
            ADD_FAILURE() << "no template 'w1' in 'ui'";
        }

        // Clip: the compiled blob with both sound ids.
        auto* clips = dynamic_cast<CClipsFactory*>(rm()->FindFactory(N("Clip")));
        ASSERT_NE(clips, nullptr);
        const mwk::core::CFileData* clip = clips->GetKeptBlock(N("hop"));
        if (clip) {
            // The sum is 672 bytes. The size is exact, so a change to the compiled layout has to
            // be matched here.
            EXPECT_EQ(clip->size, 24u + 372 + 72 + 2 * 100 + 4);
            // The block is binary and may contain zero bytes, so it's copied by size. The id
            // searches below work across them.
            seen.clip.assign(static_cast<const char*>(clip->data), clip->size);
            EXPECT_NE(seen.clip.find("snd_hop"), std::string::npos);
            EXPECT_NE(seen.clip.find("snd_land"), std::string::npos);
        } else {
            ADD_FAILURE() << "no clip 'hop'";
        }

        // Particles: the 384-byte description with the asset id and texture.
        auto* particles = dynamic_cast<CParticlesFactory*>(rm()->FindFactory(N("ParticlesSystem")));
        ASSERT_NE(particles, nullptr);
        const mwk::core::CFileData* smoke = particles->GetKeptBlock(N("smoke"));
        if (smoke) {
            // The block may be longer than the description. The size is asserted first because the
            // reads and the copy below rely on that many bytes being there.
            ASSERT_GE(smoke->size, kParticleDescriptionSize);
            EXPECT_EQ(FixedStringAt(smoke->data, smoke->size, 0), "smoke");
            EXPECT_EQ(FixedStringAt(smoke->data, smoke->size, kParticleTextureOffset), "smoke_tex");
            seen.particles.assign(static_cast<const char*>(smoke->data), kParticleDescriptionSize);
        } else {
            ADD_FAILURE() << "no particle system 'smoke'";
        }

        // Shader: the pixel program compiled on the device.
        auto shader = CShadersFactory::GetInstance()->GetShader(N("fx")).lock();
        auto* d3d = dynamic_cast<mwk::graphics::CD3D9Shader*>(shader.get());
        ASSERT_NE(d3d, nullptr);
        EXPECT_NE(d3d->GetPixelShader(), nullptr);

        // File: the bytes and the file's name.
        auto* files = dynamic_cast<CFilesFactory*>(rm()->FindFactory(N("File")));
        ASSERT_NE(files, nullptr);
        const CFileRecord* blob = files->GetFile(N("blob"));
        if (blob) {
            // Copied by size, as the content starts with a zero byte.
            seen.file.assign(static_cast<const char*>(blob->block.data), blob->block.size);
            EXPECT_EQ(seen.file, std::string("\x00\x01\x02 raw \xff", 9));
            EXPECT_EQ(blob->fileName.Str(), "data.bin");
        } else {
            ADD_FAILURE() << "no file 'blob'";
        }
    }
};

}  // namespace

TEST_F(PackageKindsTest, EveryKindLoadsTheSameLooseAndPackaged) {
    // The loose run has to be first, because its files are also the packer's input and are deleted
    // afterwards.
    const Seen loose = loadAndCheck(false);
    // A failure inside loadAndCheck doesn't end the test by itself. Without a good loose result,
    // the packaged one would have nothing to be compared with.
    ASSERT_FALSE(HasFailure());

    // The packer's output and errors go to a file, whose text becomes the failure message if the
    // exit status isn't 0.
    const std::string cmd = std::string(PKGPACKER_PATH) + " --root " + dir.str() +
                            " --list packages/main.xml --profile hd --out packages/main.pkg > packer.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile("packer.out");
    // Only the package is left to load from.
    std::filesystem::remove_all("assets");
    std::filesystem::remove("packages/main.xml");
    const Seen packaged = loadAndCheck(true);

    EXPECT_EQ(packaged.picTexels, loose.picTexels);
    EXPECT_EQ(packaged.glyphs, loose.glyphs);
    EXPECT_EQ(packaged.clip, loose.clip);
    unsigned char* compiled = nullptr;
    // Compiles the same XML directly, as a reference made without either loading road. Equality of
    // the two runs alone wouldn't notice if both were wrong in the same way.
    ASSERT_TRUE(mwk::misc::anim::ClipsXmlParser::Compile(compiled, kClip, static_cast<std::uint32_t>(std::strlen(kClip))));
    // Compile reports no length, so the size of the loose clip is used. The buffer belongs to the
    // caller and is freed with delete[] even when this comparison fails.
    EXPECT_EQ(packaged.clip, std::string(reinterpret_cast<const char*>(compiled), loose.clip.size()));
    delete[] compiled;
    EXPECT_EQ(packaged.particles, loose.particles);
    EXPECT_EQ(packaged.file, loose.file);
}
