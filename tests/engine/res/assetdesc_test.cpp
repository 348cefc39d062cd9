// Descriptor documents, descriptor images, bindump names and the factory contract.
#include "res_test_env.h"

#include "engine/res/assetdesc.h"

#include <gtest/gtest.h>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Wraps the text without copying it: data points into s, so the string must outlive the block and
// must not change while it is in use. The callers therefore keep the document in a named local.
// The size leaves out the terminating zero.
mwk::core::CFileData block(const std::string& s) {
    mwk::core::CFileData d;
    d.data = s.data();
    d.size = static_cast<std::uint32_t>(s.size());
    return d;
}

// One document with the descriptor state expected after Load. The strings are compared on failure
// too, because a parse that fails keeps what it had already read: "no matching profile" answers
// kResultNotFound and still leaves id "a" and file "f".
struct DocCase {
    const char* name;
    const char* type;     // the descriptor's type
    const char* profile;  // the wanted profile
    // In index mode the descriptor starts without a type and takes the root's name instead of
    // comparing against it.
    bool indexMode;
    const char* doc;
    ResultCode result;
    const char* id;
    const char* file;
    const char* file2;
    // Differs from type only in the index mode rows. The root's name is stored there even when it
    // is then refused, as "AnimatedImage.2" shows.
    const char* typeAfter;
};

// Keys are applied in document order, and a profile does not reset what an earlier one set. With
// sd giving "sd.png" and "x" and hd giving only file2 "hd2", the result is "sd.png" with "hd2".
// Where a second id follows the match, parsing stops before the file key, so the file stays empty
// although the result is kResultOk.
const DocCase kDocCases[] = {
    {"plain match", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"hd\" file=\"a.png\"/></Image>", kResultOk, "a", "a.png",
     "", "Image"},
    {"file before id still sets file", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile file=\"a.png\" id=\"hd\"/></Image>", kResultOk, "a", "a.png", "",
     "Image"},
    {"keys of an earlier profile persist", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"sd\" file=\"sd.png\" file2=\"x\"/>"
     "<profile id=\"hd\" file2=\"hd2\"/></Image>",
     kResultOk, "a", "sd.png", "hd2", "Image"},
    {"profiles after the match are not read", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"hd\" file=\"1\"/><profile id=\"sd\" file=\"2\"/></Image>",
     kResultOk, "a", "1", "", "Image"},
    {"second id after the match stops the parse", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"hd\" id=\"zz\" file=\"f\"/></Image>", kResultOk, "a", "", "",
     "Image"},
    {"no matching profile", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"sd\" file=\"f\"/></Image>", kResultNotFound, "a", "f", "",
     "Image"},
    {"root longer than the base type rejected", "Strings.2", "hd", false,
     "<?xml version=\"1.0\"?><Strings2 id=\"a\"><profile id=\"hd\"/></Strings2>", kResultNotFound, "", "", "",
     "Strings.2"},
    {"base-type root accepted for a versioned type", "Strings.2", "hd", false,
     "<?xml version=\"1.0\"?><Strings id=\"a\"><profile id=\"hd\" file=\"s\"/></Strings>", kResultOk, "a", "s", "",
     "Strings.2"},
    {"index mode takes the root's name", "", "hd", true,
     "<?xml version=\"1.0\"?><Sound id=\"a\"><profile id=\"hd\"/></Sound>", kResultOk, "a", "", "", "Sound"},
    {"index mode refuses a root name holding a point", "", "hd", true,
     "<?xml version=\"1.0\"?><AnimatedImage.2 id=\"a\"><profile id=\"hd\"/></AnimatedImage.2>", kResultNotFound,
     "", "", "", "AnimatedImage.2"},
    {"a versioned root is refused for its versioned type", "Strings.2", "hd", false,
     "<?xml version=\"1.0\"?><Strings.2 id=\"a\"><profile id=\"hd\" file=\"s\"/></Strings.2>", kResultNotFound, "",
     "", "", "Strings.2"},
    {"reference replaces the id", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><reference id=\"b\"/><profile id=\"hd\"/></Image>", kResultOk, "b", "",
     "", "Image"},
    {"reference inside a profile is ignored", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><profile id=\"hd\"><reference id=\"b\"/></profile></Image>", kResultOk,
     "a", "", "", "Image"},
    {"unknown child skipped with its content", "Image", "hd", false,
     "<?xml version=\"1.0\"?><Image id=\"a\"><junk><profile id=\"hd\" file=\"no\"/></junk>"
     "<profile id=\"hd\" file=\"yes\"/></Image>",
     kResultOk, "a", "yes", "", "Image"},
    {"no declaration", "Image", "hd", false, "<Image id=\"a\"><profile id=\"hd\"/></Image>", kResultNotFound, "", "", "",
     "Image"},
};

}  // namespace

// Runs each row through Load and checks the result code, the four strings and the match state
// together, so a row also fails when the code is right but a field was filled too early or too
// late.
TEST(AssetDescTest, DescriptorDocumentsFollowTheProfileRules) {
    for (const DocCase& c : kDocCases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new descriptor, because Load keeps values it does not overwrite and a
        // match from the row before would carry over.
        CCommonAssetDesc desc(N(c.type), N(""), N(c.profile));
        std::string doc = c.doc;
        EXPECT_EQ(CXmlAssetContainer::Load(block(doc), &desc, c.indexMode), c.result);
        EXPECT_EQ(desc.m_Id.Str(), c.id);
        EXPECT_EQ(desc.m_File.Str(), c.file);
        EXPECT_EQ(desc.m_File2.Str(), c.file2);
        EXPECT_EQ(desc.m_Type.Str(), c.typeAfter);
        EXPECT_EQ(desc.IsMatched(), c.result == kResultOk);
        // The wanted profile name is there exactly as long as no match was found: a match leaves
        // GetProfileName null, a failed parse leaves the name in place. Comparing the two booleans
        // covers both directions in one line.
        EXPECT_EQ(desc.GetProfileName() == nullptr, desc.IsMatched());
    }
}

TEST(AssetDescTest, WrongRootAndUnknownChildAreLogged) {
    LogCapture log;
    CCommonAssetDesc desc(N("Gui"), N("menu"), N("hd"));
    std::string doc = "<?xml version=\"1.0\"?><Image id=\"x\"><profile id=\"hd\"/></Image>";
    EXPECT_EQ(CXmlAssetContainer::Load(block(doc), &desc, false), kResultNotFound);
    // The message quotes the id the caller asked for, "menu", and not the "x" of the document that
    // was refused.
    EXPECT_TRUE(log.contains("[res][3]: Error loading \"menu\""));
    // Without a descriptor to fill, the answer is kResultNoData, although the document block
    // itself is there.
    EXPECT_EQ(CXmlAssetContainer::Load(block(doc), nullptr, false), kResultNoData);
}

TEST(AssetDescTest, BaseTypesAndBindumpNames) {
    // The base type ends at the first point, not the last: "a.b.c" gives "a" and not "a.b". A type
    // without a point is its own base.
    struct {
        const char* type;
        const char* base;
    } bases[] = {{"Image", "Image"}, {"AnimatedImage.2", "AnimatedImage"}, {"a.b.c", "a"}, {"", ""}};
    for (auto& b : bases) {
        CCommonAssetDesc d(N(b.type), N("x"), N("p"));
        EXPECT_EQ(d.GetBaseType().Str(), b.base) << b.type;
    }
    // The whole prefix "_b_" has to be there at the start. The prefix alone is enough, while "_bx"
    // fails for want of the second underscore.
    struct {
        const char* name;
        bool bindump;
    } names[] = {{"_b_strings.xml", true}, {"_b_", true}, {"b_x", false}, {"_bx", false}, {"", false}};
    for (auto& n : names) EXPECT_EQ(IsBindumpName(N(n.name)), n.bindump) << n.name;
    EXPECT_EQ(MakeBindumpName(N("a.xml")).Str(), "_b_a.xml");
    // Only the last part of the path counts, after either kind of slash. A folder that carries the
    // prefix does not make its files bindumps, so "_b_levels/level.xml" is refused.
    EXPECT_TRUE(IsBindumpPath(L"_b_level.xml"));
    EXPECT_TRUE(IsBindumpPath(L"levels/_b_level.xml"));
    EXPECT_TRUE(IsBindumpPath(L"levels\\sub\\_b_level.xml"));
    EXPECT_FALSE(IsBindumpPath(L"_b_levels/level.xml"));
    EXPECT_FALSE(IsBindumpPath(L"levels/level.xml"));
}

TEST(AssetDescTest, CopiesAndReleases) {
    CCommonAssetDesc a(N("Image"), N("id"), N("hd"));
    a.m_File = N("f");
    CCommonAssetDesc b(a);
    ASSERT_NE(b.GetProfileName(), nullptr);
    // The copy holds a name object of its own with the same text. If both descriptors pointed at
    // one object, releasing or changing the name through one would reach the other.
    EXPECT_NE(b.GetProfileName(), a.GetProfileName());
    EXPECT_EQ(b.GetProfileName()->Str(), "hd");
    EXPECT_EQ(b.m_File.Str(), "f");
    EXPECT_TRUE(b.IsOwned());
    // The cast selects the constructor that takes a descriptor pointer; a null source gives an
    // empty descriptor.
    CCommonAssetDesc empty(static_cast<const CXmlAssetDesc*>(nullptr));
    EXPECT_TRUE(empty.m_Id.IsEmpty());

    EXPECT_FALSE(ReleaseAssetDesc(nullptr));
    // The release takes a descriptor made with new, so the test must not delete it afterwards. The
    // return value tells whether there was anything to release.
    EXPECT_TRUE(ReleaseAssetDesc(new CCommonAssetDesc(N("Image"), N("x"), N("p"))));
}

TEST(AssetDescTest, ImageRoundTripsThroughWriterAndReader) {
    CCommonAssetDesc a(N("Sound"), N("click"), N("hd"));
    a.m_File = N("click.ogg");
    a.m_File2 = N("_b_click");
    a.m_Container = N("main");
    // Set by hand, as no document is parsed here; the image has to carry the flag to the reader.
    a.m_Matched = 1;
    std::vector<unsigned char> image = WriteDescImage(a);
    ASSERT_EQ(image.size(), descimage::kBaseSize);
    // The first field holds the image's own size. The owned flag, checked below at offset 492,
    // takes the last 4 bytes: 492 + 4 = 496.
    EXPECT_EQ(bin::U32(image.data()), 496u);
    // A string starts with its length, capacity and hash of two bytes each, and its text begins 8
    // bytes in. With 88 bytes of text it fills 96 bytes, so the id at 4 is followed by the type at
    // 100, whose text starts at 108.
    EXPECT_EQ(bin::U16(image.data() + 4), 5u);    // id length
    EXPECT_EQ(bin::U16(image.data() + 6), 88u);   // capacity
    EXPECT_EQ(bin::U16(image.data() + 8), mwk::core::HashText("click", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 108), 5), "Sound");
    // Ownership belongs to the object in memory, not to the image: the field is written as 0, and
    // the descriptor read back below is owned all the same.
    EXPECT_EQ(bin::U32(image.data() + 492), 0u);  // owned

    CCommonAssetDesc b;
    ASSERT_TRUE(b.ReadImage(bin::CReader(image.data(), image.size())));
    EXPECT_EQ(b.m_Id.Str(), "click");
    EXPECT_EQ(b.m_Type.Str(), "Sound");
    EXPECT_EQ(b.m_File.Str(), "click.ogg");
    EXPECT_EQ(b.m_File2.Str(), "_b_click");
    EXPECT_EQ(b.m_Container.Str(), "main");
    EXPECT_TRUE(b.IsMatched());
    EXPECT_TRUE(b.IsOwned());
    // The profile "hd" that a was built with does not travel through the image.
    EXPECT_EQ(b.GetProfileName(), nullptr);
}

TEST(AssetDescTest, DamagedImagesAreRefused) {
    CCommonAssetDesc a(N("Sound"), N("click"), N("hd"));
    const std::vector<unsigned char> good = WriteDescImage(a);
    // A nonzero cut shortens the image and ignores the other two fields; otherwise one byte at the
    // given offset is overwritten. The size 496 is 0x01F0, stored low byte first. 0xF1 in byte 0
    // makes it 497, one more than the image has, and 0 in byte 1 makes it 240, below the base
    // size. A length of 88 is already refused, so a good one stays below the capacity.
    struct Damage {
        const char* name;
        std::size_t cut;  // bytes kept (0: all)
        std::size_t at;
        unsigned char value;
    } damages[] = {
        {"truncated", 495, 0, 0},
        {"size field larger than the image", 0, 0, 0xF1},
        {"size field below the base", 0, 1, 0},
        {"id length beyond capacity", 0, 4, 90},
        {"id capacity changed", 0, 6, 87},
        {"id hash wrong", 0, 8, 0x00},
        {"type length at capacity", 0, 100, 88},
        {"profile pointer set", 0, 388, 1},
        {"owned flag set", 0, 492, 1},
        {"matched not a flag", 0, 488, 7},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<unsigned char> image = good;
        if (d.cut) {
            image.resize(d.cut);
        } else {
            image[d.at] = d.value;
            // The hash takes two bytes. Clearing the second as well makes the stored value 0, so
            // the row does not depend on what a single byte held before.
            if (d.at == 8) image[9] = 0;
        }
        CCommonAssetDesc b;
        EXPECT_FALSE(b.ReadImage(bin::CReader(image.data(), image.size())));
        // A refused image must leave the descriptor empty, not half filled with the fields read
        // before the bad one.
        EXPECT_TRUE(b.m_Id.IsEmpty());
    }
}

class FactoryTest : public ResFixture {};

// Checks who owns what: a delivered descriptor is consumed whatever the answer is, on success,
// duplicate, wrong type and missing factory alike. CountedDesc::live has to be back at 0 after
// each delivery, so a path that returns early without releasing shows up at once.
TEST_F(FactoryTest, FactoryContract) {
    LogCapture log;
    {
        // Constructing the factory registers it for both type names. The inner scope is there so
        // that its end destroys the factories while the manager lives on.
        TestFactory f({N("Image"), N("Atlas")}, "CTestFactory");
        EXPECT_EQ(rm()->FindFactory(N("Image")), &f);
        EXPECT_EQ(rm()->FindFactory(N("Atlas")), &f);

        auto* first = new CountedDesc(N("Image"), N("logo"), N("hd"));
        EXPECT_EQ(rm()->DeliverAsset(first, new CAssetData()), kResultOk);
        EXPECT_EQ(CountedDesc::live, 0);
        auto* again = new CountedDesc(N("Image"), N("logo"), N("hd"));
        // "logo" is still live from the first delivery, so the second one with the same id is
        // refused, and its descriptor is destroyed as well.
        EXPECT_EQ(rm()->DeliverAsset(again, new CAssetData()), kResultDuplicate);
        EXPECT_EQ(CountedDesc::live, 0);

        TestFactory other({N("Sound")}, "COtherFactory");
        auto* foreign = new CountedDesc(N("Image"), N("beep"), N("hd"));
        // Called on the factory directly, because the manager picks a factory by type and would
        // not hand an Image to one registered for Sound.
        EXPECT_EQ(other.OnNewResource(foreign, new CAssetData()), kResultNotFound);
        EXPECT_EQ(CountedDesc::live, 0);
        EXPECT_TRUE(log.contains("[res][3]: COtherFactory::OnNewResource called with invalid asset: beep"));

        // No factory for the type: the manager answers not found and loses nothing.
        auto* orphan = new CountedDesc(N("Video"), N("intro"), N("hd"));
        EXPECT_EQ(rm()->DeliverAsset(orphan, new CAssetData()), kResultNotFound);
        EXPECT_EQ(CountedDesc::live, 0);

        EXPECT_EQ(f.GetResource(N("logo")) != nullptr, true);
        EXPECT_EQ(f.GetResource(N("missing")), nullptr);  // not live: nothing loads on demand
        // The first release removes the resource, so the second finds nothing. Without a factory
        // there is nowhere to look, which has a code of its own.
        EXPECT_EQ(rm()->ReleaseResource(N("logo"), &f), kResultOk);
        EXPECT_EQ(rm()->ReleaseResource(N("logo"), &f), kResultNotFound);
        EXPECT_EQ(rm()->ReleaseResource(N("logo"), nullptr), kResultNoData);
    }
    // The destroyed factories have to be gone from the manager, or it would keep pointers to dead
    // objects. With no factory for a type, no descriptor can be created for it either.
    EXPECT_EQ(rm()->FindFactory(N("Image")), nullptr);
    EXPECT_EQ(rm()->FindFactory(N("Sound")), nullptr);
    EXPECT_EQ(rm()->CreateAssetDesc(N("Image")), nullptr);
}
