// Pieces shared by the scene-object, scene and level tests: compiled level images built
// from parsed-level descriptions (the real compiler and check), object descriptions of
// each kind, pictures known to the graphics services (real surfaces and textures), and a
// scene script that records what the scene asks of it.
#pragma once

#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "qe/imagecheck.h"
#include "qe/levelcompiler.h"
#include "qe/levelrecords.h"
#include "qe/levelxml.h"
#include "qe/scenescript.h"
#include "qe/sceneobject.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qe_test {

// A compiled level image; Level() is the level record, Scene(i) the i-th scene record.
class LevelImage {
public:
    // The checks are EXPECT, since gtest's ASSERT macros return from the function and cannot be
    // used in a constructor. A failed compile is therefore reported while the test runs on.
    explicit LevelImage(const qe::CLevelDesc& desc) {
        EXPECT_TRUE(qe::CompileLevelImage(desc, m_Bytes));
        EXPECT_TRUE(qe::CheckLevelImage(m_Bytes.data(), m_Bytes.size()));
    }
    // The level record starts 8 bytes into the image. The pointer leads into m_Bytes, so it holds
    // only as long as this object does.
    const unsigned char* Level() const { return m_Bytes.data() + 8; }
    // Scene records vary in length, so the i-th is reached by adding up the size stored in each
    // one before it. The index must name an existing scene; no bound is checked.
    const unsigned char* Scene(int index) const {
        const unsigned char* s = Level() + qe::records::kLevelFixed;
        for (int i = 0; i < index; ++i) s += qe::records::U32(s + qe::records::kSceneSize);
        return s;
    }
    // The i-th object record of scene 0.
    const unsigned char* Object(int index) const {
        // Object records follow the fixed part of the scene and have no table of offsets, so the
        // walk goes through every earlier record with Skip.
        const unsigned char* o = Scene(0) + qe::records::kSceneFixed;
        for (int i = 0; i < index; ++i) {
            const unsigned char* cursor = o;
            o = Skip(cursor);
        }
        return o;
    }

private:
    // Gives the address just past one object record, whose length depends on its kind. A group's
    // part opens with its own length and is stepped over whole. An area has 24 fixed bytes, with
    // the point count at byte 20, then 8 bytes a point: a triangle takes 24 + 8 x 3 = 48. A kind
    // not listed adds nothing after the common part.
    static const unsigned char* Skip(const unsigned char* o) {
        const unsigned char* part = qe::records::KindPart(o);
        switch (qe::records::ObjectKind(o)) {
            case qe::records::KindGroup: return part + qe::records::U32(part);
            case qe::records::KindArea: return part + 24 + 8 * qe::records::U32(part + 20);
            case qe::records::KindImage: return part + 132;
            case qe::records::KindClip:
            case qe::records::KindVideo: return part + 140;
            default: return part;
        }
    }
    std::vector<unsigned char> m_Bytes;
};

// The offset is the centre of the picture: 8 x 8 at 20, 20 covers 16..24 both ways. The image name
// must match an id given to Pictures for the scene to find it. Tests that save or load states pass
// a guid of their own.
inline qe::CObjectDesc ImageDesc(const std::string& id, const std::string& image, float x, float y, float w, float h,
                                 std::uint64_t guid = 0) {
    qe::CObjectDesc o;
    o.kind = qe::EObjectKind::kImage;
    o.id = id;
    o.assetId = image;
    o.offset = {x, y};
    o.size = {w, h};
    o.color = mwk::misc::CColor(255, 255, 255, 255);
    o.guid = guid;
    return o;
}

// Sets no offset or size, because an area derives its position and size from its points.
inline qe::CObjectDesc AreaDesc(const std::string& id, std::vector<mwk::misc::CPoint2f> points) {
    qe::CObjectDesc o;
    o.kind = qe::EObjectKind::kArea;
    o.id = id;
    o.points = std::move(points);
    return o;
}

// Children keep the order given here, which is the order tests index them by. The guid is left for
// the caller to set.
inline qe::CObjectDesc GroupDesc(const std::string& id, std::vector<qe::CObjectDesc> children) {
    qe::CObjectDesc o;
    o.kind = qe::EObjectKind::kGroup;
    o.id = id;
    o.children = std::move(children);
    return o;
}

// Place and size are fixed; only the id, the asset and the animation flags vary between tests.
inline qe::CObjectDesc VideoDesc(const std::string& id, const std::string& video, std::uint32_t flags) {
    qe::CObjectDesc o;
    o.kind = qe::EObjectKind::kVideo;
    o.id = id;
    o.assetId = video;
    o.offset = {20, 20};
    o.size = {16, 8};
    o.color = mwk::misc::CColor(255, 255, 255, 255);
    o.animationFlags = flags;
    return o;
}

inline qe::CObjectDesc ClipDesc(const std::string& id) {
    qe::CObjectDesc o;
    o.kind = qe::EObjectKind::kClip;
    o.id = id;
    o.assetId = "clip";
    o.animationFlags = 1;
    return o;
}

// A level of one scene holding `objects`.
inline qe::CLevelDesc OneSceneLevel(std::vector<qe::CObjectDesc> objects, std::uint32_t sceneFlags = 1) {
    qe::CLevelDesc l;
    l.id = "lvl";
    l.scenes.emplace_back();
    l.scenes[0].id = "s";
    // Tests may place objects beyond the 64 x 48 scene: one draws a 240 pixel picture centred at
    // 128, 128.
    l.scenes[0].guid = 77;
    l.scenes[0].flags = sceneFlags;
    l.scenes[0].width = 64;
    l.scenes[0].height = 48;
    l.scenes[0].objects = std::move(objects);
    return l;
}

// Pictures by name as the graphics factory would hand them out: 8 x 8 BGRA surfaces.
// "half": the left half transparent, the right half opaque red; "solid": opaque green.
class Pictures : public mwk::graphics::CBuiltinGraphicsServices {
public:
    // Registers itself as the process-wide services, so only one Pictures can serve at a time, and
    // it has to exist before a scene looks up its images.
    Pictures() { mwk::graphics::SetGraphicsFactoryServices(this); }
    // Unregisters first, so no lookup arrives while the maps are being emptied. Textures go before
    // surfaces because each was built on a raw pointer to its surface.
    ~Pictures() override {
        mwk::graphics::SetGraphicsFactoryServices(nullptr);
        textures.clear();
        surfaces.clear();
    }
    // Adds a picture; without `keepPixels` only the device texture holds them (needs a device).
    mwk::graphics::CTexture* Add(const std::string& id, const std::function<std::uint32_t(int, int)>& pixel,
                                 bool keepPixels = true) {
        auto surface = std::make_unique<mwk::graphics::CSurface>(8, 8, 0, 1);
        std::vector<std::uint32_t> px(64);
        // Pixels are stored row by row, top row first: x 3, y 2 lands at index 19.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) px[static_cast<std::size_t>(y * 8 + x)] = pixel(x, y);
        if (keepPixels) {
            surface->SetPixelData(true, px.data(), px.size() * 4);
        } else {
            // CreateTexture answers 0 for success. The upload has to come before FreePixels, which
            // drops the memory copy and leaves the texture as the one holder of the picture.
            EXPECT_EQ(surface->CreateTexture(), 0u);
            EXPECT_TRUE(surface->UploadPixels(px.data()));
            surface->FreePixels();
        }
        auto* desc = new mwk::res::CImageAssetDesc();
        desc->m_Id = mwk::core::CFixedString88(id.c_str());
        // All three sizes are equal and the texture rectangle is the whole surface, so picture
        // pixels and surface pixels coincide.
        desc->image_size.width = desc->image_size.height = 8;
        desc->logical_size.width = desc->logical_size.height = 8;
        desc->initial_size.width = desc->initial_size.height = 8;
        desc->texRect = {0, 0, 1, 1};
        auto texture = std::make_unique<mwk::graphics::CTexture>(surface.get(), desc, nullptr);
        // Taken before the move below, which empties the unique_ptr. The caller gets a pointer it
        // does not own.
        mwk::graphics::CTexture* t = texture.get();
        surfaces.push_back(std::move(surface));
        // Adding an id again destroys the earlier texture, so pointers to it end here; its surface
        // stays in the list.
        textures[id] = std::move(texture);
        return t;
    }
    // Columns 0..3 have alpha 0 but a white colour, so drawing them without regard to alpha would
    // show.
    mwk::graphics::CTexture* AddHalf(const std::string& id = "half", bool keepPixels = true) {
        return Add(id, [](int x, int) { return x < 4 ? 0x00FFFFFFu : 0xFFFF0000u; }, keepPixels);
    }
    // A 3-frame looping animation of 100 ms frames.
    mwk::graphics::CTexture* AddAnimated(const std::string& id) {
        auto surface = std::make_unique<mwk::graphics::CSurface>(8, 8, 0, 1);
        std::vector<std::uint32_t> px(64, 0xFF00FF00u);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        auto* desc = new mwk::res::CAnimImageAssetDescV2();
        desc->m_Id = mwk::core::CFixedString88(id.c_str());
        desc->image_size.width = desc->image_size.height = 8;
        desc->logical_size.width = desc->logical_size.height = 8;
        desc->initial_size.width = desc->initial_size.height = 8;
        desc->texRect = {0, 0, 1, 1};
        // The three frames all show the full green picture, so tests can tell them apart by time
        // but not by colour.
        desc->parts.count = 3;
        for (int i = 0; i < 3; ++i) {
            desc->parts.frames[i].width = desc->parts.frames[i].height = 8;
            desc->parts.rects[i] = {0, 0, 1, 1};
            desc->sequence.items[i].number = static_cast<std::int16_t>(i);
            desc->sequence.items[i].delay = 100;
        }
        desc->sequence.count = 3;
        // Must equal the sum of the delays, 3 x 100.
        desc->sequence.total = 300;
        desc->sequence.type = mwk::res::CXmlAnimSequence::Loop;
        // The descriptor is passed twice, as the image and as its animation; Add passes null for
        // the second.
        auto texture = std::make_unique<mwk::graphics::CTexture>(surface.get(), desc, desc);
        mwk::graphics::CTexture* t = texture.get();
        surfaces.push_back(std::move(surface));
        textures[id] = std::move(texture);
        return t;
    }
    // Counts the request and still does the real work, so surfaces get their textures as usual.
    std::uint32_t RestoreSurface(mwk::graphics::CSurface* surface) override {
        ++restores;
        return CBuiltinGraphicsServices::RestoreSurface(surface);
    }
    // Uses find, as operator[] would insert an empty entry for an unknown id. Misses are counted
    // too and answer null.
    mwk::graphics::CTexture* GetImage(const mwk::core::CFixedString<char, 88>& id) override {
        ++lookups;
        auto it = textures.find(id.Str());
        return it == textures.end() ? nullptr : it->second.get();
    }

    // Declared before the textures, so that member destruction, which runs in reverse, also ends
    // the textures first.
    std::vector<std::unique_ptr<mwk::graphics::CSurface>> surfaces;
    std::map<std::string, std::unique_ptr<mwk::graphics::CTexture>> textures;
    int lookups = 0;
    int restores = 0;
};

// Records what a scene asks of its script; taps are taken for the ids in `takes`.
class RecordingSceneScript : public qe::scripts::CSceneScript {
public:
    // Each tap is logged as "id/tag" whether taken or not, with nothing after the slash for a null
    // tag. With `takes` empty, no tap is taken.
    bool OnObjectTap(qe::CSceneObject* object, const char* tag) override {
        taps.push_back(object->GetId().Str() + "/" + (tag ? tag : ""));
        for (const std::string& id : takes) {
            if (object->GetId().Str() == id) return true;
        }
        return false;
    }
    void OnSceneEvent(bool opened) override { events.push_back(opened); }
    void RenderCheats(mwk::graphics::CRenderer&) override { ++cheatDraws; }
    // The answer is the same for every point; the test sets it beforehand.
    bool HitTestCheats(const qe::CScenePoint&) override { return cheatsHit; }

    std::vector<std::string> takes;
    std::vector<std::string> taps;
    std::vector<bool> events;
    int cheatDraws = 0;
    bool cheatsHit = false;
};

}  // namespace qe_test
