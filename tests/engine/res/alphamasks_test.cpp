// Alpha masks: runs built from pixels, the bindump layout, hit tests, loading checked
// bindumps, and packaging from ".alphabindump" caches.
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/surface.h"
#include "engine/res/alphamasks.h"
#include "engine/res/binlayout.h"
#include "engine/res/graphicsfactory.h"
#include "encoders.h"
#include "res_test_env.h"

#include <d3d9/testing.h>

#include <gmock/gmock.h>

#include <cstring>

using namespace mwk::res;
using mwk_test::LogCapture;
using mwk_test::N;

namespace {

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// The asset data of a packaged alpha mask: a copy of the bytes the factory owns from then on.
CAssetData* Data(const std::vector<unsigned char>& bytes) {
    auto* data = new CAssetData();
    // An empty input still gets a one-byte block, so the pointer is never null, and memcpy is
    // skipped because an empty vector may return a null pointer.
    void* copy = ::operator new(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    data->blocks[0] = mwk::core::CFileData{copy, static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kHeap};
    data->count = 1;
    return data;
}

// The defaults give a loadable mask: the file name needs the _b_ prefix, as OnNewResource refuses
// plain masks.xml. Tests pass the result raw to OnNewResource and do not delete it afterwards, but
// hold it in a unique_ptr when just PrepareDataForPackaging sees it.
CXmlAssetDesc* Desc(const char* id, const char* type = "Alphamasks", const char* file = "_b_masks.xml") {
    auto* d = new CCommonAssetDesc(N(type), N(id), N("hd"));
    d->m_File = N(file);
    return d;
}

// A checkerboard-free picture: the pixels whose index is below `opaqueCount` are opaque.
CAlphaMaskEntry Prefix(const char* id, std::uint32_t w, std::uint32_t h, std::uint32_t opaqueCount) {
    // Pixels are numbered row by row: with w = 4 and opaqueCount = 5, row 0 and pixel (0, 1) are
    // opaque and the other pixels are clear.
    return BuildAlphaMask(N(id), w, h, [=](std::uint32_t x, std::uint32_t y) { return y * w + x < opaqueCount; });
}

class AlphaMasksTest : public mwk_test::ResFixture {};

TEST(AlphaMaskRuns, LongRunsAreSplitAndCarryAcrossRows) {
    auto e = Prefix("long", 1000, 71, 70000);
    EXPECT_EQ(e.uniform, 0);
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(e.order, 1);
    // A run is 16 bits: the top bit marks opaque pixels and the low 15 bits hold the length, at
    // most 32767. The 70000 opaque pixels split into 32767 + 32767 + 4466, and the last row gives
    // 1000 clear ones. The end of a row does not end a run.
    EXPECT_THAT(e.runs, ::testing::ElementsAre(0x8000 | 32767, 0x8000 | 32767, 0x8000 | 4466, 1000));
    EXPECT_EQ(e.runSize, 8u);

    // A picture of one kind keeps no runs, however large; these 90000 pixels would otherwise need
    // three.
    auto opaque = BuildAlphaMask(N("full"), 300, 300, [](std::uint32_t, std::uint32_t) { return true; });
    EXPECT_EQ(opaque.uniform, 1);
    EXPECT_EQ(opaque.state, 1);
    EXPECT_TRUE(opaque.runs.empty());
    EXPECT_EQ(opaque.runSize, 0u);
    // Without pixels the predicate has nothing to answer, so the mask is uniform and clear even
    // though the lambda returns true.
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}}) {
        auto empty = BuildAlphaMask(N("none"), w, h, [](std::uint32_t, std::uint32_t) { return true; });
        EXPECT_EQ(empty.uniform, 1);
        EXPECT_EQ(empty.state, 0);
    }
}

TEST(AlphaMaskBindump, LayoutAndHitTests) {
    // "b": 4 x 3, first row opaque except x = 3; "a": uniform opaque; "c": uniform transparent.
    auto b = BuildAlphaMask(N("b"), 4, 3, [](std::uint32_t x, std::uint32_t y) { return y == 0 && x < 3; });
    auto a = BuildAlphaMask(N("a"), 2, 2, [](std::uint32_t, std::uint32_t) { return true; });
    auto c = BuildAlphaMask(N("c"), 2, 2, [](std::uint32_t, std::uint32_t) { return false; });
    auto bytes = PackAlphaMasks({b, a, c});
    // An 8-byte header, three 112-byte entries, and the runs: the 3 opaque and 9 clear pixels of b
    // take two runs, 4 bytes. Uniform a and c add none.
    ASSERT_EQ(bytes.size(), 8u + 3 * 112 + 4);
    EXPECT_EQ(Bytes(bytes).substr(0, 4), std::string("APH\x02", 4));
    EXPECT_EQ(bin::U32(bytes.data() + 4), 3u);
    // This entry starts at byte 120. Within an entry the id text is at 8, width and height at 96
    // and 98, the offset and byte length of the runs at 100 and 104, and the uniform, state and
    // order bytes at 108, 109 and 110.
    const unsigned char* eb = bytes.data() + 8 + 112;  // sorted: a, b, c
    EXPECT_EQ(bin::U16(eb), 1u);                        // id length
    EXPECT_EQ(eb[8], 'b');
    EXPECT_EQ(bin::U16(eb + 96), 4u);
    EXPECT_EQ(bin::U16(eb + 98), 3u);
    EXPECT_EQ(bin::U32(eb + 100), 8u + 3 * 112);
    EXPECT_EQ(bin::U32(eb + 104), 4u);
    EXPECT_EQ(eb[108], 0);
    EXPECT_EQ(eb[110], 1);
    EXPECT_EQ(bytes[8 + 108], 1);  // "a" is uniform
    EXPECT_EQ(bytes[8 + 109], 1);
    ASSERT_TRUE(CheckAlphaMaskBindump(bytes.data(), bytes.size()));

    // want is 0 for an image that is not listed, 1 for a clear pixel and 2 for an opaque one. The
    // pixel index is y * width + x, and for a mask with runs an index outside the picture counts
    // as clear.
    struct Case {
        const char* id;
        int x, y, want;
    } cases[] = {
        {"a", 0, 0, 2},   {"a", 50, -9, 2},  // uniform: whatever the coordinates
        {"c", 1, 1, 1},   {"b", 0, 0, 2},   {"b", 2, 0, 2}, {"b", 3, 0, 1},
        {"b", 0, 1, 1},   {"b", -1, 0, 1},  // a negative index
        {"b", 4, -1, 2},  // index -4 + 4 = 0: x past the width reaches into the next row
        {"b", 3, 2, 1},   {"b", 4, 2, 1},   // the last pixel and one past it
        {"zz", 0, 0, 0},  {"", 0, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(HitTestAlphaMaskBindump(bytes.data(), bytes.size(), N(k.id), k.x, k.y), k.want)
            << k.id << " " << k.x << "," << k.y;
    }
    // x beyond the width selects a pixel of a following row.
    auto d = BuildAlphaMask(N("d"), 4, 2, [](std::uint32_t x, std::uint32_t y) { return y == 1 && x == 1; });
    auto dd = PackAlphaMasks({d});
    EXPECT_EQ(HitTestAlphaMaskBindump(dd.data(), dd.size(), N("d"), 5, 0), 2);
    EXPECT_EQ(HitTestAlphaMaskBindump(dd.data(), dd.size(), N("d"), 1, 1), 2);
    EXPECT_EQ(HitTestAlphaMaskBindump(dd.data(), dd.size(), N("d"), 0, 1), 1);
    // The index, 2147483647 * 4 + 2147483647, does not fit in 32 bits and still has to count as
    // outside the picture.
    EXPECT_EQ(HitTestAlphaMaskBindump(dd.data(), dd.size(), N("d"), 2147483647, 2147483647), 1);
}

TEST(AlphaMaskBindump, DamagedBytesAreRefused) {
    // b has two runs at bytes 232 to 235 and x is uniform, so the bindump is 236 bytes long. Each
    // damaged copy below changes one thing.
    auto good = PackAlphaMasks({Prefix("b", 4, 3, 5), Prefix("x", 2, 2, 4)});
    ASSERT_TRUE(CheckAlphaMaskBindump(good.data(), good.size()));
    auto cut = good;
    cut.resize(good.size() - 1);  // the runs of "b" leave the data
    auto count = good;
    count[4] = 9;  // more entries than bytes
    auto offset = good;
    offset[8 + 100] = 4;  // runs inside the header
    auto name = good;
    name[8 + 8] = 'q';  // the id no longer matches its hash
    auto odd = good;
    // Runs are two bytes each, so an odd byte length cannot be right.
    odd[8 + 104] = 3;
    for (const auto* v : {&cut, &count, &offset, &name, &odd}) EXPECT_FALSE(CheckAlphaMaskBindump(v->data(), v->size()));
    EXPECT_FALSE(CheckAlphaMaskBindump(good.data(), 7));
    EXPECT_FALSE(CheckAlphaMaskBindump(nullptr, 0));

    // Cache files: one entry and exactly its runs.
    auto entry = Prefix("b", 4, 3, 5);
    // A cache file has no 8-byte header: the 112-byte entry comes first, followed by its runs, low
    // byte first.
    std::vector<unsigned char> cache(112);
    WriteAlphaMaskEntry(entry, cache.data());
    for (std::uint16_t r : entry.runs) {
        cache.push_back(static_cast<unsigned char>(r & 0xFF));
        cache.push_back(static_cast<unsigned char>(r >> 8));
    }
    CAlphaMaskEntry back;
    ASSERT_TRUE(ReadAlphaMaskCache(cache.data(), cache.size(), back));
    EXPECT_EQ(back.runs, entry.runs);
    EXPECT_EQ(back.id.View(), "b");
    // The length must match exactly: 116 bytes are read, while 114, 118 and 100 are refused.
    EXPECT_FALSE(ReadAlphaMaskCache(cache.data(), cache.size() - 2, back));
    cache.push_back(0);
    cache.push_back(0);
    EXPECT_FALSE(ReadAlphaMaskCache(cache.data(), cache.size(), back));
    EXPECT_FALSE(ReadAlphaMaskCache(cache.data(), 100, back));
}

TEST_F(AlphaMasksTest, LoadingChecksTheBindump) {
    CAlphamasksFactory factory;
    LogCapture log;
    auto bytes = PackAlphaMasks({Prefix("img", 4, 3, 5)});
    auto other = bytes;
    other[3] = 3;
    EXPECT_EQ(factory.OnNewResource(Desc("v3"), Data(other)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: Textures alpha bindump is corrupted or has another version. Current revision: "
                             "2, bindump's revision3"));
    auto cut = bytes;
    cut.resize(20);
    EXPECT_EQ(factory.OnNewResource(Desc("cut"), Data(cut)), kResultNotFound);
    EXPECT_EQ(factory.OnNewResource(Desc("tiny"), Data({'A', 'P'})), kResultNotFound);
    EXPECT_EQ(factory.OnNewResource(Desc("plain", "Alphamasks", "masks.xml"), Data(bytes)), kResultNotFound);
    EXPECT_EQ(factory.OnNewResource(Desc("pic", "Image"), Data(bytes)), kResultNotFound);
    EXPECT_TRUE(log.contains("[res][3]: CAlphamasksFactory::OnNewResource called with invalid asset: pic"));
    EXPECT_FALSE(factory.HasResource(N("v3")));

    EXPECT_EQ(factory.OnNewResource(Desc("m2"), Data(bytes)), kResultOk);
    EXPECT_EQ(factory.OnNewResource(Desc("m2"), Data(bytes)), kResultDuplicate);
    EXPECT_EQ(factory.HitTest(N("img"), 0, 0), 2);
    EXPECT_EQ(factory.HitTest(N("img"), 3, 2), 1);
    EXPECT_EQ(factory.HitTest(N("else"), 0, 0), 0);
    // With two masks listing one image, the smaller asset id decides.
    auto opaque = PackAlphaMasks({BuildAlphaMask(N("img"), 4, 3, [](std::uint32_t, std::uint32_t) { return true; })});
    // m1 is loaded after m2 and still wins, so it is the id and not the loading order that counts;
    // releasing it brings back m2's clear pixel.
    EXPECT_EQ(factory.OnNewResource(Desc("m1"), Data(opaque)), kResultOk);
    EXPECT_EQ(factory.HitTest(N("img"), 3, 2), 2);
    EXPECT_EQ(factory.ReleaseResource(N("m1")), kResultOk);
    EXPECT_EQ(factory.HitTest(N("img"), 3, 2), 1);
    EXPECT_EQ(factory.ReleaseResource(N("m1")), kResultNotFound);
    EXPECT_EQ(factory.ReleaseAll(), kResultOk);
    EXPECT_EQ(factory.HitTest(N("img"), 0, 0), 0);
    EXPECT_EQ(factory.CreateAssetDesc(N("x"), N("hd"), N("Image")), nullptr);
    std::unique_ptr<CXmlAssetDesc> made(factory.CreateAssetDesc(N("x"), N("hd"), N("Alphamasks")));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_Type.View(), "Alphamasks");
}

TEST_F(AlphaMasksTest, PackagingReadsCachesAndLeavesOutWhatItCannotMake) {
    writeCollection("img.col", "img", {"a", "b", "c", "d"});
    for (const char* id : {"a", "b", "c", "d"}) writeDesc("img.col", id, "Image", {"<profile id=\"hd\" file=\"x.png\"/>"});
    // Writes a cache in the layout the factory reads, entry then runs; a non-zero extra appends
    // that many zero bytes and so spoils the length.
    auto writeCache = [&](const char* id, const CAlphaMaskEntry& e, int extra) {
        std::vector<unsigned char> bytes(112);
        WriteAlphaMaskEntry(e, bytes.data());
        for (std::uint16_t r : e.runs) {
            bytes.push_back(static_cast<unsigned char>(r & 0xFF));
            bytes.push_back(static_cast<unsigned char>(r >> 8));
        }
        bytes.resize(bytes.size() + extra);
        write(std::string("assets/img.col/") + id + "_hd.alphabindump", Bytes(bytes));
    };
    writeCache("a", BuildAlphaMask(N("a"), 8, 8, [](std::uint32_t, std::uint32_t) { return true; }), 0);
    writeCache("b", Prefix("b", 4, 3, 5), 0);
    // This makes 112 + 4 + 6 = 122 bytes where 116 belong, so the cache is refused, and as this
    // test writes no x.png, d cannot be built from pixels either.
    writeCache("d", Prefix("d", 4, 3, 5), 6);  // sizes disagree with the length
    rm()->Init(N("hd"), true);
    // The name is made from collection folder, asset id and profile; an unknown id gives an empty
    // path.
    EXPECT_EQ(CAlphamasksFactory::CachePath(N("b")), L"assets/img.col/b_hd.alphabindump");
    EXPECT_EQ(CAlphamasksFactory::CachePath(N("nowhere")), L"");

    CAlphamasksFactory factory;
    // Only res elements count, so the other element is passed over; c has neither cache nor
    // picture and d has a bad cache, which leaves a and b.
    const std::string xml = "<?xml version=\"1.0\"?>\n<Alphamasks id=\"own\"><res id=\"c\"/><res id=\"b\"/>"
                            "<other id=\"x\"/><res id=\"a\"/><res id=\"d\"/></Alphamasks>";
    auto* data = Data(std::vector<unsigned char>(xml.begin(), xml.end()));
    auto* desc = Desc("masks", "Alphamasks", "masks.xml");
    LogCapture log;
    EXPECT_EQ(factory.PrepareDataForPackaging(desc, data, false), kResultOk);
    EXPECT_TRUE(log.contains("[res][3]: Can not open file for read alphamask bindump for asset 'c'"));
    EXPECT_TRUE(log.contains("[res][3]: Can not create alphamask bindump for asset 'c'"));
    EXPECT_TRUE(log.contains("Can not create alphamask bindump for asset 'd'"));
    EXPECT_FALSE(log.contains("asset 'b'"));
    // Packaging renames masks.xml to the prefixed form and replaces the XML block with the
    // bindump, so the same desc and data can go straight to OnNewResource below.
    EXPECT_EQ(desc->m_File.View(), "_b_masks.xml");
    ASSERT_EQ(data->count, 1u);
    EXPECT_EQ(data->blocks[0].kind, mwk::core::CFileData::kHeap);
    ASSERT_TRUE(CheckAlphaMaskBindump(data->blocks[0].data, data->blocks[0].size));
    const auto* bytes = static_cast<const unsigned char*>(data->blocks[0].data);
    EXPECT_EQ(bin::U32(bytes + 4), 2u);  // a and b
    EXPECT_EQ(factory.OnNewResource(desc, data), kResultOk);
    EXPECT_EQ(factory.HitTest(N("a"), 100, 100), 2);
    EXPECT_EQ(factory.HitTest(N("b"), 0, 1), 2);  // the fifth pixel
    EXPECT_EQ(factory.HitTest(N("b"), 1, 1), 1);
    EXPECT_EQ(factory.HitTest(N("c"), 0, 0), 0);

    // An empty list and another type are refused.
    const std::string none = "<?xml version=\"1.0\"?>\n<Alphamasks/>";
    auto* emptyData = Data(std::vector<unsigned char>(none.begin(), none.end()));
    std::unique_ptr<CXmlAssetDesc> emptyDesc(Desc("e", "Alphamasks", "e.xml"));
    // A refusal leaves the data with the caller: the same block is used for the next call and
    // freed at the end.
    EXPECT_EQ(factory.PrepareDataForPackaging(emptyDesc.get(), emptyData, false), kResultNotFound);
    std::unique_ptr<CXmlAssetDesc> image(Desc("pic", "Image", "p.xml"));
    EXPECT_EQ(factory.PrepareDataForPackaging(image.get(), emptyData, false), kResultNotFound);
    rm()->FreeAssetData(emptyData, true);
}

TEST_F(AlphaMasksTest, MasksAreBuiltFromTheImagePixelsWithoutACache) {
    compat::d3d9::testing::ResetHooks();
    ASSERT_TRUE(mwk::graphics::CD3D9Device::Instance()->CreateOrReset(
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5353)), 32, 32, true));
    {
        // 6 x 2: the left half of each row opaque.
        imagelib_test::PngSpec spec;
        spec.width = 6;
        spec.height = 2;
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 6; ++x)
                spec.samples.insert(spec.samples.end(), {200, 100, 50, static_cast<std::uint8_t>(x < 3 ? 255 : 0)});
        writeCollection("img.col", "img", {"half"});
        writeDesc("img.col", "half", "Image", {"<profile id=\"hd\" file=\"half.png\"/>"});
        write("assets/img.col/half.png", imagelib_test::EncodePng(spec));
        // No call hands this object to the mask factory, yet the picture's pixels are needed while
        // the mask is built, so it has to be alive by then.
        CGraphicsFactory graphics;
        CAlphamasksFactory factory;
        rm()->Init(N("hd"), true);

        const std::string xml = "<?xml version=\"1.0\"?>\n<Alphamasks><res id=\"half\"/></Alphamasks>";
        auto* data = Data(std::vector<unsigned char>(xml.begin(), xml.end()));
        auto* desc = Desc("masks", "Alphamasks", "masks.xml");
        LogCapture log;
        ASSERT_EQ(factory.PrepareDataForPackaging(desc, data, false), kResultOk);
        // The missing cache is logged even though the mask is then built from pixels, so this line
        // alone does not mean failure.
        EXPECT_TRUE(log.contains("Can not open file for read alphamask bindump for asset 'half'"));
        EXPECT_FALSE(log.contains("Can not create alphamask bindump"));
        const auto* bytes = static_cast<const unsigned char*>(data->blocks[0].data);
        ASSERT_EQ(bin::U32(bytes + 4), 1u);
        EXPECT_EQ(bin::U16(bytes + 8 + 96), 6u);
        EXPECT_EQ(bin::U16(bytes + 8 + 98), 2u);
        // Clear pixels end row 0 and opaque ones start row 1, so nothing merges across rows: 3
        // opaque, 3 clear, 3 opaque, 3 clear, at 2 bytes a run.
        EXPECT_EQ(bin::U32(bytes + 8 + 104), 8u);  // 3 opaque, 3 + 3 clear, 3 opaque... four runs
        EXPECT_FALSE(graphics.HasResource(N("half")));  // released again after building
        ASSERT_EQ(factory.OnNewResource(desc, data), kResultOk);

        mwk::graphics::CTexture* texture = graphics.GetImage(N("half"));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(factory.HitTest(texture, 2, 1), 2);
        EXPECT_EQ(factory.HitTest(texture, 3, 1), 1);
        EXPECT_EQ(factory.HitTest(texture, 6, 0), 2);  // the next row's first pixel
        // The cast selects the overload that takes a texture, for which null gives 0, the same
        // answer as an unlisted image.
        EXPECT_EQ(factory.HitTest(static_cast<const mwk::graphics::CTexture*>(nullptr), 0, 0), 0);
    }
    // The inner block has ended, so both factories are destroyed before the device is released.
    mwk::graphics::CD3D9Device::Instance()->Release(false);
    compat::d3d9::testing::ResetHooks();
}

TEST(AlphaMaskSource, ListsTheResIds) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<Alphamasks id=\"own\"><res id=\"x\"/><res/><res id=\"y\" id2=\"z\"/>"
                            "<group><res id=\"nested\"/></group></Alphamasks>";
    // kView goes with bytes that stay owned by xml, which has to outlive file.
    mwk::core::CFileData file{xml.data(), static_cast<std::uint32_t>(xml.size()), mwk::core::CFileData::kView};
    CXmlAlphamasks list;
    ASSERT_EQ(list.LoadFromXml(N("Alphamasks"), &file), kResultOk);
    EXPECT_EQ(list.m_Id.View(), "own");
    // The res without an id still takes a place, as an empty entry, while the one nested in group
    // is left out: x, empty, y.
    ASSERT_EQ(list.m_Images.size(), 3u);
    EXPECT_EQ(list.m_Images[0].View(), "x");
    EXPECT_TRUE(list.m_Images[1].IsEmpty());
    EXPECT_EQ(list.m_Images[2].View(), "y");
}

}  // namespace
