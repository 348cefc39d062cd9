// Feeds one input to the clips and particles factories as packaged data and as XML, and to
// the sound descriptor's image reader; a clip is loaded from either form and driven.
// Every input must be refused or taken without fault. Inputs are taken as they stand or as
// edits of one of five valid forms made at start-up (input byte 0, bits 2 to 4: clip XML,
// compiled clip, particle XML, stored particle description, sound descriptor image), so
// that the fuzzer gets past each reader's header checks at once.
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipsxmlparser.h"
#include "engine/misc/anim/particlesystem.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"
#include "fuzz_seed.h"
#include "sound/openal/soundsfactory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mwk::res::CFixedString88;

mwk::res::CAssetData* Copy(const std::uint8_t* data, std::size_t size) {
    auto* bytes = new unsigned char[size > 0 ? size : 1];
    if (size > 0) std::memcpy(bytes, data, size);
    auto* asset = new mwk::res::CAssetData;
    asset->count = 1;
    asset->blocks[0] = {bytes, static_cast<std::uint32_t>(size), mwk::core::CFileData::kHeapArray};
    return asset;
}

mwk::res::CXmlAssetDesc* Desc(const char* type, const char* file) {
    auto* desc = new mwk::res::CCommonAssetDesc(CFixedString88(type), CFixedString88("fuzz"), CFixedString88("hd"));
    desc->m_File = CFixedString88(file);
    return desc;
}

// A clip that drives every kind of object, naming the particle system "fuzz" and, nested,
// the clip itself (refused on its own chain).
const char kClipXml[] =
    "<?xml version=\"1.0\"?>\n<Clip w=\"100\" h=\"80\">\n"
    " <image id=\"hop\" i_id=\"hop_img\" vis=\"true\" p=\"10 20\" py=\"-5 -6 5 -6 5 6 -5 6\" path=\"road\">\n"
    "  <kp t=\"0\" p=\"1 2\" k=\"0\" a=\"0.5\" c=\"16711680\" itpl=\"true\"/>\n  <kp t=\"400\" k=\"1\"/>\n"
    "  <sd k=\"200\" id=\"snd_hop\"/>\n </image>\n"
    " <path id=\"road\" vis=\"true\"><p p1=\"0 0\" p2=\"5 5\" a=\"0 0\"/><p a=\"10 10\"/></path>\n"
    " <particle id=\"dust\" vis=\"1\" c=\"-1\" p_id=\"fuzz\" adv_time=\"250\" fix_emit=\"true\"/>\n"
    " <text id=\"label\" ft=\"arial\" vis=\"true\" tx=\"Hay\"/>\n"
    " <clip id=\"self\" clip_id=\"fuzz\" vis=\"true\"/>\n"
    "</Clip>\n";
const char kParticleXml[] =
    "<?xml version=\"1.0\"?>\n<particles>\n"
    "  <particle pos=\"3 -4\" direction=\"1.5\" spread=\"0.7\" start_speed_max=\"90\" start_speed_min=\"30\"\n"
    "            life_time_max=\"1.5\" life_time_min=\"0.5\" max_life_particles=\"60\" emission=\"40\"\n"
    "            system_life_time=\"3\" flags=\"7\" emiter_type=\"1\" emiter_size=\"20 10\" spin=\"0 1 2 0.5 0.1\"\n"
    "            size=\"4 8 2 0.5 1\" start_color=\"-1\" end_color=\"16777215\" tex_id=\"smoke_tex\"/>\n"
    "</particles>\n";

// The five forms; a seed that no longer reads stops the run.
std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    seeds.emplace_back(kClipXml, sizeof kClipXml - 1);
    unsigned char* blob = nullptr;
    if (!mwk::misc::anim::ClipsXmlParser::Compile(blob, kClipXml, sizeof kClipXml - 1)) __builtin_trap();
    seeds.emplace_back(reinterpret_cast<const char*>(blob), mwk::misc::anim::clipblob::ReadU32(blob));
    delete[] blob;
    seeds.emplace_back(kParticleXml, sizeof kParticleXml - 1);
    void* particle = nullptr;
    if (!mwk::res::ParseParticleXml(particle, kParticleXml, sizeof kParticleXml - 1)) __builtin_trap();
    seeds.emplace_back(static_cast<const char*>(particle), mwk::graphics::kParticleDescriptionBytes);
    ::operator delete(particle);
    mwk::res::CSoundAssetDesc sound(CFixedString88("Sound"), CFixedString88("moo"), CFixedString88("hd"));
    sound.m_File = CFixedString88("moo.ogg");
    sound.m_SoundGroup = 2;
    sound.m_Volume = 80.0f;
    sound.m_RepeatCount = 3;
    sound.m_MaxConcurrentPlays = 4;
    sound.m_ConcurrentPlayDelay = 0.25f;
    const std::vector<unsigned char> image = mwk::res::WriteDescImage(sound);
    seeds.emplace_back(image.begin(), image.end());
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static bool ready = [] {
        mwk::res::CResourceManager::CreateInstance();
        mwk::misc::anim::InstallAnimationLinks();
        return true;
    }();
    (void)ready;
    static const std::vector<std::string> seeds = Seeds();
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(rawSize > 0 ? seeds[(raw[0] >> 2) % seeds.size()] : seeds[0], raw, rawSize);
    const std::uint8_t* data = input.data();
    const std::size_t size = input.size();
    {
        mwk::res::CClipsFactory clips;
        mwk::res::CParticlesFactory particles;
        clips.OnNewResource(Desc("Clip", "_b_clip"), Copy(data, size));
        particles.OnNewResource(Desc("ParticlesSystem", "_b_fx"), Copy(data, size));
        mwk::misc::anim::CClip clip;
        clip.Load(CFixedString88("fuzz"), true);
        std::list<CFixedString88> ids;
        clip.GetAssetDependencies(ids, CFixedString88());
        clips.ReleaseAll();
        particles.ReleaseAll();
        clips.OnNewResource(Desc("Clip", "clip.xml"), Copy(data, size));
        particles.OnNewResource(Desc("ParticlesSystem", "fx.xml"), Copy(data, size));
        // A compiled clip drives every kind of object (a nested "fuzz" names the clip itself).
        if (clip.Load(CFixedString88("fuzz"), true)) {
            clip.Update();
            clip.SetScale(0.0f, 3.0f);
            clip.SetAngle(1.0f);
            clip.SetPosition({5.0f, 7.0f});
            clip.MoveToTime(500);
            mwk::misc::anim::CClip copy(clip);
            copy.Rewind();
            copy.Update();
            ids.clear();
            copy.GetAssetDependencies(ids, CFixedString88());
        }
    }
    mwk::res::CSoundAssetDesc sound;
    sound.ReadImage(mwk::res::bin::CReader(data, size));
    return 0;
}
