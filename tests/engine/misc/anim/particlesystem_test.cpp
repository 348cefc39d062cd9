// Particle systems: the generator, particle XML and the stored 384-byte description,
// capacity, emission, particle life and motion, colours, and drawing read back from the
// CPU device. The system is stepped by hand (UpdateParticles / Emit) unless a test is about
// its timer.
#include "render_test_kit.h"

#include "engine/core/gamedescription.h"
#include "engine/misc/anim/particlesystem.h"

#include <cmath>
#include <numbers>

using namespace anim_test;
using namespace mwk::misc;
using mwk::graphics::CParticleDesc;
using mwk::graphics::CParticleSystem;
using mwk_test::LogCapture;
using mwk_test::N;

namespace {

// Parses a document into a description through the stored layout.
bool Parse(const std::string& xml, CParticleDesc& out) {
    void* block = nullptr;
    // A failed parse leaves the block null, so this return has nothing to free.
    if (!mwk::res::ParseParticleXml(block, xml.data(), static_cast<std::uint32_t>(xml.size()))) return false;
    // Read copies the fields into the description, which lets the block be freed straight away. It
    // is raw memory, hence the plain operator delete.
    const bool ok = CParticleDesc::Read(block, 384, out);
    ::operator delete(block);
    return ok;
}

std::string Doc(const std::string& attributes) {
    return "<?xml version=\"1.0\"?>\n<particles><particle " + attributes + "/></particles>";
}

class ParticleTest : public ClipFixture {
protected:
    void SetUp() override {
        ClipFixture::SetUp();
        // The draws start from the same state in each test, whatever ran before.
        mwk::graphics::ResetParticleRandom();
    }
    // A system without a timer over a description of the attributes.
    std::unique_ptr<CParticleSystem> Make(const std::string& attributes) {
        CParticleDesc desc;
        // A parse failure is reported together with its attributes, but the helper goes on and
        // returns a system over a default description.
        EXPECT_TRUE(Parse(Doc(attributes), desc)) << attributes;
        // With no timer, time passes only through the steps that the test makes itself.
        auto s = std::make_unique<CParticleSystem>(nullptr);
        s->LoadDescription(desc);
        return s;
    }
    // The update comes before the emission, so particles born in a step end it at age 0. The
    // counts and ages below rest on this order.
    static void Step(CParticleSystem& s, std::int32_t t) {
        s.UpdateParticles(t);
        s.Emit(t);
    }
};

}  // namespace

TEST_F(ParticleTest, TheGeneratorDrawsTheKnownSequenceFromStateSeven) {
    const float expected[] = {3.051851e-05f, 0.92077397f, 0.28922392f, 0.08941923f, 0.14404737f};
    for (float e : expected) EXPECT_FLOAT_EQ(mwk::graphics::ParticleRandom(), e);
    // After five draws the reset has to give the first value again, which shows that the sequence
    // hangs on nothing but the state.
    mwk::graphics::ResetParticleRandom();
    EXPECT_FLOAT_EQ(mwk::graphics::ParticleRandom(), expected[0]);
}

TEST_F(ParticleTest, ParticleXmlFillsTheStoredDescription) {
    CParticleDesc d;
    // The element named emitter comes first and is passed over: the emission read is 12.5 and not
    // 99. Short lists such as the two sizes fill only their first entries.
    ASSERT_TRUE(Parse("<?xml version=\"1.0\"?>\n<fx><emitter emission=\"99\"/>"
                      "<particle id=\"ignored\" pos=\"3 4\" emission=\"12.5\" spin=\"1 2 3 4 5\" size=\"0.5 1\" "
                      "start_color=\"-16777216\" end_color=\"-2147418368\" emiter_size=\"20 10\" flags=\"4096\" "
                      "max_life_particles=\"600\" emiter_type=\"1\" tex_id=\"smoke\" direction=\"0.25\"/></fx>",
                      d));
    EXPECT_EQ(d.posX, 3.0f);
    EXPECT_EQ(d.posY, 4.0f);
    EXPECT_EQ(d.emission, 12.5f);
    EXPECT_EQ(d.spin[4], 5.0f);
    EXPECT_EQ(d.size[1], 1.0f);
    EXPECT_EQ(d.size[2], 0.0f);  // missing values keep the default
    // -16777216 is 0xFF000000 as a signed number: alpha 255 and no colour.
    EXPECT_EQ(d.start, CColor(0, 0, 0, 255));
    EXPECT_EQ(d.end, CColor(0, 255, 0, 128));  // 0x8000FF00 as a signed decimal
    EXPECT_EQ(d.emitterW, 20.0f);
    EXPECT_EQ(d.flags, 0x1000);
    EXPECT_EQ(d.maxParticles, 512);  // bounded when read back
    EXPECT_EQ(d.emitterType, 1);
    EXPECT_EQ(d.direction, 0.25f);
    EXPECT_EQ(d.texture.Str(), "smoke");
    // The id in the XML is not taken over; a system gets its id when it is loaded through the
    // factory.
    EXPECT_TRUE(d.id.IsEmpty());
    // Absent wind, system life, flags and wind direction read as 0.
    CParticleDesc plain;
    ASSERT_TRUE(Parse(Doc("emission=\"1\""), plain));
    EXPECT_EQ(plain.windMax, 0.0f);
    EXPECT_EQ(plain.windMin, 0.0f);
    EXPECT_EQ(plain.systemLife, 0.0f);
    EXPECT_EQ(plain.flags, 0);
    EXPECT_EQ(plain.windDirection, 0.0f);
    EXPECT_EQ(plain.start, CColor(255, 255, 255, 255));

    // The cases are a document without a particle element, a cut-off tag, an empty text and an
    // element that is not closed.
    for (const char* bad : {"<?xml version=\"1.0\"?>\n<fx><emitter emission=\"1\"/></fx>", "<particle", "",
                            "<?xml version=\"1.0\"?>\n<particle emission=\"1\">"}) {
        void* block = nullptr;
        EXPECT_FALSE(mwk::res::ParseParticleXml(block, bad, static_cast<std::uint32_t>(std::strlen(bad)))) << bad;
        // Callers rely on this: after a failure there is no block to free.
        EXPECT_EQ(block, nullptr);
    }
    LogCapture log;
    CParticleDesc longValue;
    // The value of 300 digits is cut with a log entry, and the parse still succeeds.
    ASSERT_TRUE(Parse(Doc("emission=\"" + std::string(300, '7') + "\""), longValue));
    EXPECT_TRUE(log.contains("[particle][3]: ParseParticleXml - value of 'emission' is 256 characters or longer, cut"));
}

TEST_F(ParticleTest, TheStoredDescriptionRoundTripsAndIsCheckedWhenRead) {
    CParticleDesc d;
    // 16909060 is 0x01020304, read as alpha 1, red 2, green 3 and blue 4, so a swapped channel
    // would be seen.
    ASSERT_TRUE(Parse(Doc("pos=\"1 2\" tex_id=\"spark\" wind_direction=\"1.5\" var_color=\"16909060\""), d));
    // Set by hand, since parsing leaves the id empty.
    d.id = "fx";
    unsigned char bytes[384];
    d.Write(bytes);
    // The texture id starts at byte 288 with its length, and its characters follow 8 bytes later.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 288 + 8)), "spark");
    // The four bytes before the texture id are written as zeros and not left as they were.
    EXPECT_EQ(bytes[284] | bytes[285] | bytes[286] | bytes[287], 0);
    CParticleDesc back;
    ASSERT_TRUE(CParticleDesc::Read(bytes, 384, back));
    EXPECT_EQ(back.id.Str(), "fx");
    EXPECT_EQ(back.texture.Str(), "spark");
    EXPECT_EQ(back.variation, CColor(2, 3, 4, 1));
    EXPECT_EQ(back.windDirection, 1.5f);
    unsigned char again[384];
    back.Write(again);
    // Both buffers start uninitialised, so they can match only if Write fills all 384 bytes and
    // Read loses no field.
    EXPECT_EQ(std::memcmp(bytes, again, 384), 0);

    std::string why;
    // The size has to be exactly 384; one byte less or more is refused.
    EXPECT_FALSE(CParticleDesc::Read(bytes, 383, back, &why));
    EXPECT_FALSE(CParticleDesc::Read(bytes, 385, back, &why));
    unsigned char broken[384];
    std::memcpy(broken, bytes, 384);
    // The length has to stay below the capacity of 88.
    broken[288] = 88;  // a texture id as long as its capacity
    EXPECT_FALSE(CParticleDesc::Read(broken, 384, back, &why));
    EXPECT_EQ(why, "damaged texture id");
    std::memcpy(broken, bytes, 384);
    broken[160] = 0xFF, broken[161] = 0xFF, broken[162] = 0xFF, broken[163] = 0xFF;  // max -1
    ASSERT_TRUE(CParticleDesc::Read(broken, 384, back));
    // A negative maximum does not make the read fail; it is raised to 0.
    EXPECT_EQ(back.maxParticles, 0);
}

TEST_F(ParticleTest, CapacityFollowsEmissionLifeAndTheDescribedMaximum) {
    // The second and third cases differ only in the endless flag 2048, which lifts the capacity
    // from 30 to 60. The fourth is held by its described maximum of 10, and the last by the fixed
    // bound of 512.
    struct Case {
        const char* attributes;
        std::int32_t capacity;
    } cases[] = {
        {"flags=\"4096\" emission=\"30\" max_life_particles=\"100\"", 30},
        {"emission=\"20\" life_time_max=\"2000\" system_life_time=\"1000\" max_life_particles=\"100\"", 30},
        {"emission=\"20\" life_time_max=\"2000\" system_life_time=\"1000\" flags=\"2048\" max_life_particles=\"100\"", 60},
        {"emission=\"20\" life_time_max=\"2000\" system_life_time=\"1000\" max_life_particles=\"10\"", 10},
        {"flags=\"4096\" emission=\"5000\" max_life_particles=\"9000\"", 512},
    };
    for (const Case& c : cases) EXPECT_EQ(Make(c.attributes)->GetMaxParticles(), c.capacity) << c.attributes;

    auto fixed = Make(cases[3].attributes);
    // This capacity came from the described maximum, so a higher emission does not change it.
    fixed->SetEmission(100);
    EXPECT_EQ(fixed->GetMaxParticles(), 10);
    auto automatic = Make(cases[1].attributes);
    // This capacity came from the emission, so it follows: twice the emission gives 60 instead of
    // 30. At 4000 it passes the described 100 and stops at 512.
    automatic->SetEmission(40);
    EXPECT_EQ(automatic->GetMaxParticles(), 60);
    automatic->SetEmission(4000);
    EXPECT_EQ(automatic->GetMaxParticles(), 512);
    // A negative emission counts as 0.
    automatic->SetEmission(-3);
    EXPECT_EQ(automatic->GetEmission(), 0.0f);
}

TEST_F(ParticleTest, SteadyEmissionKeepsTheRemainderAndBurstsComeOnce) {
    auto steady = Make("emission=\"10\" life_time_max=\"100000\" life_time_min=\"100000\" flags=\"2048\" "
                       "max_life_particles=\"500\"");
    std::vector<std::int32_t> emitted;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t before = steady->GetCount();
        // 250 ms at 10 per second is 2.5 particles: 2 come out and the half is kept, so the next
        // step has 3. Dropping the remainder would give 2 each time.
        Step(*steady, 250);
        emitted.push_back(steady->GetCount() - before);
    }
    EXPECT_EQ(emitted, (std::vector<std::int32_t>{2, 3, 2, 3}));

    auto burst = Make("flags=\"4096\" emission=\"30\" life_time_max=\"5000\" life_time_min=\"5000\" "
                      "max_life_particles=\"100\"");
    // All 30 come in one 16 ms step, where a steady 30 per second would not yet give a single one.
    Step(*burst, 16);
    EXPECT_EQ(burst->GetCount(), 30);
    Step(*burst, 16);
    EXPECT_EQ(burst->GetCount(), 30);
    // Reset removes the live particles and also arms the burst again.
    burst->Reset();
    EXPECT_EQ(burst->GetCount(), 0);
    Step(*burst, 16);
    EXPECT_EQ(burst->GetCount(), 30);

    // Without the endless flag emission ends with the system life; 0x8000 stops it.
    auto limited = Make("emission=\"100\" life_time_max=\"100000\" life_time_min=\"100000\" system_life_time=\"500\" "
                        "max_life_particles=\"512\"");
    // Each step could give 10. After the updates the system's age is 100, 200, 300 and 400 in the
    // first four steps, which emit 40; from 500 on it is over.
    for (int i = 0; i < 10; ++i) Step(*limited, 100);
    EXPECT_EQ(limited->GetCount(), 40);  // each step's update ages the system before it emits
    // 34816 is 0x8800, the endless flag 0x800 together with the stop flag 0x8000, and the stop
    // wins.
    auto off = Make("emission=\"100\" life_time_max=\"1000\" flags=\"34816\" max_life_particles=\"100\"");
    Step(*off, 500);
    EXPECT_EQ(off->GetCount(), 0);
}

TEST_F(ParticleTest, ParticlesDieAfterTheirLifeAndNeverRevive) {
    auto s = Make("emission=\"10\" life_time_max=\"1000\" life_time_min=\"1000\" flags=\"2048\" max_life_particles=\"50\"");
    Step(*s, 100);  // one particle, age 0
    ASSERT_EQ(s->GetCount(), 1);
    Step(*s, 500);  // a second, the first at 500
    // 500 ms at 10 per second add five to the one already there.
    ASSERT_EQ(s->GetCount(), 6);
    // Four more particles are born here, and the first grows from 500 to 900.
    for (int i = 0; i < 4; ++i) Step(*s, 100);  // the first reaches 900
    const std::int32_t count = s->GetCount();
    s->UpdateParticles(100);  // exactly 1,000: still alive
    EXPECT_EQ(s->GetCount(), count);
    s->UpdateParticles(1);  // past 1,000: the last live one takes its place
    EXPECT_EQ(s->GetCount(), count - 1);
    // Slot 0 now holds a younger particle, so an index does not stand for the same particle across
    // updates.
    EXPECT_LT(s->GetParticle(0).age, 1000);

    // A step longer than the 16-bit age ends every particle for good.
    s->UpdateParticles(70000);
    EXPECT_EQ(s->GetCount(), 0);
    // A further step of 0 ms must not bring an ended particle back.
    s->UpdateParticles(0);
    EXPECT_EQ(s->GetCount(), 0);

    // A life of 0 dies at once and leaves finite speeds.
    auto brief = Make("flags=\"4096\" emission=\"5\" size=\"1 2 3 1 0\" spin=\"1 2 3 1 0\" max_life_particles=\"5\"");
    brief->Emit(0);
    ASSERT_EQ(brief->GetCount(), 5);
    // The speeds spread a change over the life, so a life of 0 would divide by zero and give an
    // infinite value without special care.
    EXPECT_TRUE(std::isfinite(brief->GetParticle(0).sizeSpeed1));
    EXPECT_TRUE(std::isfinite(brief->GetParticle(0).rotationSpeed2));
    // An update of 0 ms is enough to end them, unlike the particle above that was still alive at
    // exactly its full life.
    brief->UpdateParticles(0);
    EXPECT_EQ(brief->GetCount(), 0);
}

TEST_F(ParticleTest, MovesTurnTheEmissionAndDragParticlesAlong) {
    auto turning = Make("flags=\"8192\"");
    // The first call only gives the starting point; the angle comes from the move between the two.
    // A move to the right gives minus a quarter turn.
    turning->SetPosition(0, 0);
    turning->SetPosition(10, 0);
    EXPECT_FLOAT_EQ(turning->GetMovementAngle(), -std::numbers::pi_v<float> / 2);

    for (bool drag : {false, true}) {
        auto s = Make(std::string("flags=\"") + std::to_string(0x1000 | (drag ? 0x800000 : 0)) +
                      "\" emission=\"3\" life_time_max=\"5000\" life_time_min=\"5000\" max_life_particles=\"3\"");
        // A burst of three that lives for 5000 ms, so nothing is born or dies while the emitter
        // moves.
        s->Emit(10);
        ASSERT_EQ(s->GetCount(), 3);
        const float x = s->GetParticle(0).x;
        s->SetPosition(25, 0);
        // With 0x800000 the live particles shift by the emitter's 25 units; without it they stay
        // where they are. The stored start follows the emitter in both cases.
        EXPECT_FLOAT_EQ(s->GetParticle(0).x, drag ? x + 25 : x) << drag;
        EXPECT_EQ(s->GetParticle(0).startX, 25);
    }
}

TEST_F(ParticleTest, ColoursStartAsDescribedAndSaturate) {
    auto black = Make("flags=\"4096\" emission=\"20\" start_color=\"-16777216\" var_color=\"0\" base_var_color=\"0\" "
                      "life_time_max=\"100\" max_life_particles=\"20\"");
    black->Emit(0);
    ASSERT_EQ(black->GetCount(), 20);
    const auto& p = black->GetParticle(7);
    // The bytes are in the order red, green, blue, alpha. With both variations at 0 the described
    // colour comes through exactly.
    EXPECT_EQ((std::vector<int>{p.start[0], p.start[1], p.start[2], p.start[3]}), (std::vector<int>{0, 0, 0, 255}));

    // Alpha 200 plus up to 100 of base variation: capped at 255, and reached.
    auto bright = Make("flags=\"4096\" emission=\"60\" start_color=\"-939524096\" mid_color=\"-939524096\" "
                       "var_color=\"0\" base_var_color=\"1677721600\" life_time_max=\"100\" max_life_particles=\"60\"");
    bright->Emit(0);
    // -939524096 is 0xC8000000 (alpha 200) and 1677721600 is 0x64000000 (alpha 100), so the sum
    // runs from 200 to 300. Kept in a byte without the cap, 300 would wrap to 44 and pull the
    // lowest value under 200.
    int full = 0, low = 255;
    for (std::int32_t i = 0; i < bright->GetCount(); ++i) {
        full += bright->GetParticle(i).start[3] == 255;
        low = std::min<int>(low, bright->GetParticle(i).start[3]);
    }
    EXPECT_GT(full, 0);
    EXPECT_GE(low, 200);
}

TEST_F(ParticleTest, DrawingSendsTexturedQuadsOnlyWithATextureAndAlpha) {
    auto s = Make("flags=\"4096\" emission=\"1\" size=\"1 1 1 0 0\" life_time_max=\"5000\" life_time_min=\"5000\" "
                  "tex_id=\"green\" max_life_particles=\"1\" var_color=\"0\" base_var_color=\"0\" pos=\"20 20\"");
    ASSERT_NE(s->GetTexture(), nullptr);
    // Size 1 draws the 8 x 8 picture at its own size about (20, 20), so it covers 16 to 24 and
    // leaves 25 untouched.
    s->Emit(0);
    ASSERT_EQ(s->GetCount(), 1);
    ASSERT_TRUE(Begin());
    s->Render(*r);
    compat::d3d9::testing::Image img = Frame();
    EXPECT_EQ(Rgb(img.at(20, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(17, 17)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(25, 20)), 0u);

    EXPECT_TRUE(r->GetFillStatistics().empty());  // kept only with "debug" 2 or more
    mwk::core::CGameDescription* game = mwk::core::CGameDescription::GetInstance();
    const std::int32_t debug = game->m_Debug;
    game->m_Debug = 2;
    ASSERT_TRUE(Begin());
    s->Render(*r);
    Frame();
    // The setting belongs to a shared object, so it is put back before the next assertion, which
    // could end the test and leave it changed for others.
    game->m_Debug = debug;
    ASSERT_EQ(r->GetFillStatistics().count(""), 1u);  // an unnamed system: loaded without the factory
    // One sprite of 8 x 8 is 64 pixels, both on the screen and in the texture.
    EXPECT_DOUBLE_EQ(r->GetFillStatistics().at("").drawn, 64.0);
    EXPECT_DOUBLE_EQ(r->GetFillStatistics().at("").texture, 64.0);

    // Clipped to the clip polygon, and nothing at alpha 0.
    ASSERT_TRUE(Begin());
    // The clip edge at x = 20 cuts the sprite in half: 18 still shows and 22 does not.
    const CPoint2f left[4] = {{0, 0}, {20, 0}, {20, 48}, {0, 48}};
    r->PushState();
    r->ClipToQuad(left);
    s->Render(*r);
    r->PopState();
    img = Frame();
    EXPECT_EQ(Rgb(img.at(18, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(22, 20)), 0u);
    ASSERT_TRUE(Begin());
    r->PushColor();
    r->SetColor(CColor(255, 255, 255, 0));
    s->Render(*r);
    r->PopColor();
    EXPECT_EQ(Rgb(Frame().at(20, 20)), 0u);

    // Turned by its rotation: a square at 45 degrees reaches past its side and not into its corner.
    auto turned = Make("flags=\"4096\" emission=\"1\" size=\"1 1 1 0 0\" spin=\"0.785398 0.785398 0.785398 0 0\" "
                       "life_time_max=\"5000\" life_time_min=\"5000\" tex_id=\"green\" max_life_particles=\"1\" "
                       "var_color=\"0\" base_var_color=\"0\" pos=\"20 20\"");
    turned->Emit(0);
    ASSERT_TRUE(Begin());
    turned->Render(*r);
    img = Frame();
    // Half the diagonal is 4 times 1.414, about 5.7, so the turned square reaches x = 25.7 at its
    // middle height. At (23, 23) the offsets add up to 6, which is outside.
    EXPECT_EQ(Rgb(img.at(24, 20)), 0x00FF00u);  // outside the unturned square (16 to 24)
    EXPECT_EQ(Rgb(img.at(23, 23)), 0u);

    LogCapture log;
    auto none = Make("flags=\"4096\" emission=\"1\" size=\"1 1 1 0 0\" tex_id=\"missing\" max_life_particles=\"1\" "
                     "life_time_max=\"100\"");
    EXPECT_EQ(none->GetTexture(), nullptr);
    EXPECT_TRUE(log.contains("[particle][2]: texture not found: missing"));
    // The particle is emitted even without a texture. Its position is the default (0, 0), so a
    // drawn sprite would show at the pixel read below.
    none->Emit(0);
    ASSERT_TRUE(Begin());
    none->Render(*r);
    EXPECT_EQ(Rgb(Frame().at(0, 0)), 0u);
}

TEST_F(ParticleTest, LoadsThroughTheParticlesFactory) {
    mwk::res::CParticlesFactory particles;
    const std::string xml = Doc("emission=\"4\" tex_id=\"green\"");
    auto* desc = new mwk::res::CCommonAssetDesc(N("ParticlesSystem"), N("sparks"), N("hd"));
    desc->m_File = N("sparks.xml");
    ASSERT_EQ(particles.OnNewResource(desc, Bytes(xml.data(), xml.size())), mwk::res::kResultOk);
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    CParticleSystem s(time->CreateTimer(time->GetRootGroup()));
    ASSERT_TRUE(s.Load(N("sparks")));
    // The id is the name the description was registered under, since the XML here has none.
    EXPECT_EQ(s.GetDescription().id.Str(), "sparks");
    EXPECT_EQ(s.GetTexture(), pictures.textures["green"].get());
    std::list<mwk::core::CFixedString88> ids;
    EXPECT_EQ(s.GetAssetDependencies(ids, {}), 0u);
    // A system lists only its texture; the description's own id is added by the clip object that
    // uses it.
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{N("green")}));

    LogCapture log;
    CParticleSystem missing(nullptr);
    EXPECT_FALSE(missing.Load(N("nowhere")));
    // An empty id fails too, but without a log entry, so the count below stays at 1.
    EXPECT_FALSE(missing.Load(N("")));
    EXPECT_EQ(log.count("cannot load particle"), 1);
    EXPECT_TRUE(log.contains("[particle][3]: cannot load particle: nowhere"));

    CParticleSystem copy(s);
    // The copy gets a timer of its own and keeps the loaded description.
    EXPECT_NE(copy.GetTimer(), s.GetTimer());
    EXPECT_EQ(copy.GetDescription().id.Str(), "sparks");
}
