// The CPU device for animation tests that draw: a 64 x 48 back buffer read back after
// Present, pictures known to the graphics factory services ("green" and "blue", 8 x 8),
// and clip assets compiled from XML into a clips factory of a fresh resource manager.
#pragma once

#include "res_test_env.h"

#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/animfactories.h"

#include <d3d9/hooks.h>
#include <d3d9/testing.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace anim_test {

// Tells the renderer that its window is 64 x 48, both for the client area and for the stored size,
// so pixel positions in the tests are fixed.
class App : public mwk::graphics::IRendererApplication {
public:
    // A made-up non-null value. No window is created for it, which is why the fixture also
    // installs its own client size provider.
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5151)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = 64;
        h = 48;
        return true;
    }
    // Requests for another screen mode are ignored, so the reported size stays the same throughout
    // a test.
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 64; }
    std::uint32_t GetStoredHeight() override { return 48; }
};

// Owns each picture as a pair, a surface and the texture made from it, under the same name in two
// maps.
class Pictures : public mwk::graphics::CBuiltinGraphicsServices {
public:
    Pictures() {
        Add("green", 0xFF00FF00u);
        Add("blue", 0xFF0000FFu);
    }
    ~Pictures() override { Drop(); }
    void Drop() {
        // Textures go first because each was built on a raw pointer to its surface. The fixture
        // calls this before it releases the device, and the destructor's second call then finds
        // empty maps.
        textures.clear();
        surfaces.clear();
    }
    // The map keeps ownership of the returned texture. An unknown name gives null.
    mwk::graphics::CTexture* GetImage(const mwk::core::CFixedString<char, 88>& id) override {
        auto it = textures.find(id.Str());
        return it == textures.end() ? nullptr : it->second.get();
    }
    std::map<std::string, std::unique_ptr<mwk::graphics::CSurface>> surfaces;
    std::map<std::string, std::unique_ptr<mwk::graphics::CTexture>> textures;

private:
    void Add(const std::string& name, std::uint32_t argb) {
        auto surface = std::make_unique<mwk::graphics::CSurface>(8, 8, 0, 1);
        // 8 x 8 texels of one colour, 4 bytes each, so 256 bytes are handed to the surface.
        std::vector<std::uint32_t> px(64, argb);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        auto* desc = new mwk::res::CImageAssetDesc();
        desc->image_size.width = desc->image_size.height = 8;
        desc->logical_size.width = desc->logical_size.height = 8;
        desc->initial_size.width = desc->initial_size.height = 8;
        desc->texRect = {0, 0, 1, 1};
        textures[name] = std::make_unique<mwk::graphics::CTexture>(surface.get(), desc, nullptr);
        // Moving the unique_ptr into the map leaves the surface at the same address, so the
        // pointer given to the texture just before stays good.
        surfaces[name] = std::move(surface);
    }
};

// A fresh resource manager with a clips factory, the CPU device and the pictures.
class ClipFixture : public mwk_test::ResFixture {
protected:
    // The base fixture comes first, since the clips factory is made on top of its resource
    // manager. Hooks, size provider and picture services are in place before the renderer sets its
    // screen mode.
    void SetUp() override {
        ResFixture::SetUp();
        mwk::misc::anim::InstallAnimationLinks();
        clips = std::make_unique<mwk::res::CClipsFactory>();
        compat::d3d9::testing::ResetHooks();
        compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
            *w = 64;
            *h = 48;
            return true;
        });
        mwk::graphics::SetGraphicsFactoryServices(&pictures);
        r = std::make_unique<mwk::graphics::CRenderer>();
        r->SetApplication(&app);
        r->SetSourceSize(64, 48);
        ASSERT_TRUE(r->SetScreenMode(true, true, 64, 48));
    }
    // Undoes SetUp while the renderer still exists, then clears the global pointers and hooks so
    // that the next test does not see this fixture's objects.
    void TearDown() override {
        // A test that stops between Begin and Frame leaves a frame open, and it is ended here
        // before the device resources are released.
        if (r->GetBackend()->IsInFrame()) r->GetBackend()->Present();
        pictures.Drop();
        r->ReleaseDeviceResources(false);
        r.reset();
        mwk::graphics::SetGraphicsFactoryServices(nullptr);
        compat::d3d9::SetClientSizeProvider(nullptr);
        compat::d3d9::testing::ResetHooks();
        clips.reset();
        mwk::res::SetAnimationLinks(mwk::res::AnimationLinks{});
        ResFixture::TearDown();
    }
    // Compiles <Clip header>body</Clip> into the factory as clip `id`.
    void AddClip(const std::string& id, const std::string& header, const std::string& body) {
        const std::string xml = "<?xml version=\"1.0\"?>\n<Clip " + header + ">" + body + "</Clip>";
        auto* desc = new mwk::res::CCommonAssetDesc(mwk_test::N("Clip"), mwk_test::N(id.c_str()), mwk_test::N("hd"));
        desc->m_File = mwk_test::N((id + ".xml").c_str());
        ASSERT_EQ(clips->OnNewResource(desc, Bytes(xml.data(), xml.size())), mwk::res::kResultOk) << xml;
    }
    // The bytes are copied because the caller's string ends with AddClip. The copy is made with
    // new[] to match the kHeapArray mark on the block.
    static mwk::res::CAssetData* Bytes(const void* bytes, std::size_t size) {
        auto* copy = new unsigned char[size];
        std::memcpy(copy, bytes, size);
        auto* data = new mwk::res::CAssetData;
        data->count = 1;
        data->blocks[0] = {copy, static_cast<std::uint32_t>(size), mwk::core::CFileData::kHeapArray};
        return data;
    }
    bool Begin() { return r->BeginFrame(); }
    // Present ends the frame that Begin opened, and only then is there a picture to read back.
    // Each call therefore needs a Begin before it.
    compat::d3d9::testing::Image Frame() {
        r->GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    }
    // Drops the alpha byte so that tests compare colour alone: 0xFF00FF00 becomes 0x00FF00.
    static std::uint32_t Rgb(std::uint32_t argb) { return argb & 0x00FFFFFFu; }

    // Members are destroyed in reverse order, so app and pictures outlive the renderer that was
    // given access to them.
    App app;
    Pictures pictures;
    std::unique_ptr<mwk::graphics::CRenderer> r;
    std::unique_ptr<mwk::res::CClipsFactory> clips;
};

// An 8 x 8 image record ("green" unless told) at p, opaque white.
inline std::string ImageXml(const std::string& id, const std::string& p, const std::string& extra = "",
                         const std::string& picture = "green") {
    // The corners are 4 units either way from p, so p "32 24" covers 28 to 36 across and 20 to 28
    // down. Text in extra goes inside the tag, as further attributes.
    return "<image id=\"" + id + "\" i_id=\"" + picture + "\" vis=\"true\" c=\"-1\" p=\"" + p +
           "\" py=\"-4 -4 4 -4 4 4 -4 4\" " + extra + "/>";
}

}  // namespace anim_test
