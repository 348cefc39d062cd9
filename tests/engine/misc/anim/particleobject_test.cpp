// Particle clip objects: quads over the emitter, emission scaled with the quad, the second
// flags of key points starting, restarting and stopping the emission, trails, flips, and
// particle records built by a clip.
#include "anim_test_kit.h"
#include "render_test_kit.h"

#include "engine/misc/anim/particleobject.h"

#include <cmath>

using namespace anim_test;
using namespace mwk::misc;
using mwk_test::N;

namespace {

// Used where a test is about time alone, so that moving along a track leaves the placement as the
// record has it.
const CKeyPointTransform kId = CKeyPointTransform::Identity();
// The natural quad of an emitter under 50 units: emission as described (a record without
// "py" has a zero quad, and so no emission).
const std::string kFifty = "py=\"-25 -25 25 -25 25 25 -25 25\"";
// Key points carry their quad as well.
std::string Key(const char* t, const char* cf) {
    // Both arguments are text that goes straight into the XML: the key's time in milliseconds and
    // its second flags as a decimal number.
    return std::string("<kp t=\"") + t + "\" cf=\"" + cf + "\" " + kFifty + "/>";
}

class ParticleObjectTest : public ClipFixture {
protected:
    void SetUp() override {
        ClipFixture::SetUp();
        // The factory is made after the base fixture is up and dropped before that goes down.
        particles = std::make_unique<mwk::res::CParticlesFactory>();
        // The generator's state is shared by all systems; without the reset, the draws would
        // depend on which tests ran before.
        mwk::graphics::ResetParticleRandom();
    }
    void TearDown() override {
        particles.reset();
        ClipFixture::TearDown();
    }
    // Wraps the attributes in a document and registers it under the id, so that later objects find
    // it by that name. A failed assertion here ends only this helper, and the calling test goes
    // on.
    void AddParticles(const std::string& id, const std::string& attributes) {
        const std::string xml = "<?xml version=\"1.0\"?>\n<fx><particle " + attributes + "/></fx>";
        auto* desc = new mwk::res::CCommonAssetDesc(N("ParticlesSystem"), N(id.c_str()), N("hd"));
        desc->m_File = N((id + ".xml").c_str());
        ASSERT_EQ(particles->OnNewResource(desc, Bytes(xml.data(), xml.size())), mwk::res::kResultOk);
    }
    // Takes the width and height from two opposite corners, which holds for the upright,
    // unmirrored quads used here.
    static CPoint2f Size(const CClipObject& o) {
        CPoint2f q[4];
        o.GetQuad(q);
        return {q[2].X - q[0].X, q[2].Y - q[0].Y};
    }
    std::unique_ptr<mwk::res::CParticlesFactory> particles;
};

}  // namespace

TEST_F(ParticleObjectTest, QuadsAreTheEmitterAtLeastFiftyWideAndScaleEmission) {
    AddParticles("small", "emiter_size=\"20 20\" emission=\"10\" life_time_max=\"1000\" flags=\"2048\" "
                          "max_life_particles=\"100\"");
    AddParticles("wide", "emiter_size=\"100 60\" emission=\"10\" life_time_max=\"1000\" flags=\"2048\" "
                         "max_life_particles=\"100\"");
    CParticleObject small(N("small"));
    // The emitter is only 20 x 20, so both sides are raised to the minimum of 50.
    EXPECT_EQ(Size(small), CPoint2f(50, 50));
    const CPoint2f wide[4] = {{-50, -25}, {50, -25}, {50, 25}, {-50, 25}};
    small.SetQuad(wide);
    // The scale is the quad over the natural quad: 100 / 50 = 2 and 50 / 50 = 1.
    EXPECT_EQ(small.GetScale(), CPoint2f(2, 1));

    // Without "scale" a doubled quad doubles the emitter's width and the emission.
    Blob blob("<particle p_id=\"wide\" vis=\"true\" fix_emit=\"true\" py=\"-100 -30 100 -30 100 30 -100 30\"/>");
    CParticleObject o;
    o.InitFromRecord(blob.Record(0), nullptr);
    EXPECT_EQ(o.GetResourceId().Str(), "wide");
    // The natural quad is 100 x 60 here, already over the minimum, so 200 x 60 gives the scale (2,
    // 1), the emitter width 200 and the emission 20.
    EXPECT_EQ(o.GetScale(), CPoint2f(2, 1));
    EXPECT_EQ(o.GetSystem().GetDescription().emitterW, 200.0f);
    EXPECT_EQ(o.GetSystem().GetDescription().emitterH, 60.0f);
    EXPECT_EQ(o.GetSystem().GetEmission(), 20.0f);
    // Going back to the natural quad also brings the described emission back, so the scaling is
    // worked out from the description and does not pile up.
    o.ResetQuad();
    EXPECT_EQ(Size(o), CPoint2f(100, 60));
    EXPECT_EQ(o.GetSystem().GetEmission(), 10.0f);

    // With "scale" and "fix_emit" the sprites grow instead.
    Blob scaled("<particle p_id=\"wide\" vis=\"true\" fix_emit=\"true\" scale=\"true\" "
                "py=\"-100 -30 100 -30 100 30 -100 30\"/>");
    CParticleObject s;
    s.InitFromRecord(scaled.Record(0), nullptr);
    EXPECT_EQ(s.GetSystem().GetEmission(), 10.0f);

    std::list<mwk::core::CFixedString88> ids;
    // The description has no "tex_id", so its own id is the whole list.
    EXPECT_EQ(o.GetAssetDependencies(ids, {}), 0u);
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{N("wide")}));
}

TEST_F(ParticleObjectTest, SecondFlagsStartRestartAndStopTheEmission) {
    AddParticles("rain", "emission=\"100\" life_time_max=\"5000\" life_time_min=\"5000\" flags=\"2048\" "
                         "max_life_particles=\"500\"");
    // The keys at 1000, 2000 and 3000 carry bit 0 (start), bit 2 (stop) and bit 1 (restart). The
    // life of 5000 ms keeps deaths out of the counts.
    Blob blob("<particle p_id=\"rain\" vis=\"true\" adv_time=\"200\" " + kFifty + ">" +
              Key("0", "0") + Key("1000", "1") + Key("2000", "4") + Key("3000", "2") + "</particle>");
    CParticleObject o;
    o.InitFromRecord(blob.Record(0), nullptr);
    o.Stop();
    o.SetTime(0, false, kId);
    o.Play();
    mwk::graphics::CParticleSystem& system = o.GetSystem();
    EXPECT_TRUE(system.IsPaused());  // waits for the key with bit 0
    EXPECT_EQ(system.GetCount(), 0);
    o.MoveToTime(500, true, kId);
    EXPECT_TRUE(system.IsPaused());
    // Arriving exactly at the key's time is enough to trigger it.
    o.MoveToTime(1000, true, kId);
    EXPECT_FALSE(system.IsPaused());
    EXPECT_EQ(system.GetCount(), 20);  // the 200-ms pre-run at 100 per second
    o.MoveToTime(2000, true, kId);
    // The stop key also clears the 20 live particles, where a mere pause would have kept them.
    EXPECT_TRUE(system.IsPaused());
    EXPECT_EQ(system.GetCount(), 0);
    o.MoveToTime(2500, true, kId);
    EXPECT_TRUE(system.IsPaused());

    // A track without bit 0 runs at once with the pre-run; bit 1 restarts it.
    Blob running("<particle p_id=\"rain\" vis=\"true\" adv_time=\"100\" " + kFifty + ">" + Key("0", "0") +
                 Key("1000", "2") + "</particle>");
    CParticleObject r;
    r.InitFromRecord(running.Record(0), nullptr);
    r.Stop();
    r.Play();
    EXPECT_FALSE(r.GetSystem().IsPaused());
    EXPECT_EQ(r.GetSystem().GetCount(), 10);
    // 300 ms at 100 per second add 30 to the 10 of the pre-run.
    r.GetSystem().Emit(300);
    EXPECT_EQ(r.GetSystem().GetCount(), 40);
    // Puts the track back to its start, so that the move to 1000 passes the restart key.
    r.SetTime(0, true, kId);
    r.MoveToTime(1000, true, kId);
    // The restart drops the 40 particles and makes the pre-run again: 100 ms at 100 per second is
    // 10.
    EXPECT_EQ(r.GetSystem().GetCount(), 10);
}

TEST_F(ParticleObjectTest, FixedEmissionLeavesTrailsAndFlipsMirrorAboutTheEmitter) {
    // One sprite flying right at 1,000 units per second.
    AddParticles("dart", "flags=\"4096\" emission=\"1\" size=\"1 1 1 0 0\" direction=\"1.5707964\" "
                         "start_speed_max=\"1000\" start_speed_min=\"1000\" life_time_max=\"5000\" "
                         "life_time_min=\"5000\" tex_id=\"green\" var_color=\"0\" base_var_color=\"0\" "
                         "max_life_particles=\"1\"");
    Blob trail("<particle p_id=\"dart\" vis=\"true\" fix_emit=\"true\" p=\"20 20\" " + kFifty + "/>");
    CParticleObject o;
    o.InitFromRecord(trail.Record(0), nullptr);
    // Flag 4096 makes the emission one burst that does not depend on time, so a step of 0 ms
    // already gives the sprite.
    o.GetSystem().Emit(0);
    // 10 ms at 1,000 units per second is 10 units, from the emitter at 20 to 30.
    o.GetSystem().UpdateParticles(10);
    ASSERT_EQ(o.GetSystem().GetCount(), 1);
    EXPECT_NEAR(o.GetSystem().GetParticle(0).x, 30, 0.01f);
    o.SetPosition({40, 40});  // the emitter moves; the emitted sprite stays
    EXPECT_NEAR(o.GetSystem().GetParticle(0).x, 30, 0.01f);
    o.SetPosition({20, 20});

    ASSERT_TRUE(Begin());
    o.Render(*r);
    compat::d3d9::testing::Image img = Frame();
    EXPECT_EQ(Rgb(img.at(30, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(10, 20)), 0u);
    // The horizontal flip mirrors about the emitter at x = 20, so the sprite at 30 shows at 10.
    o.SetFlags(1);
    ASSERT_TRUE(Begin());
    o.Render(*r);
    img = Frame();
    EXPECT_EQ(Rgb(img.at(10, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(img.at(30, 20)), 0u);

    // Without "fix_emit" the cloud is carried: the system stays put, the drawing moves.
    Blob carried("<particle p_id=\"dart\" vis=\"true\" p=\"10 30\" " + kFifty + "/>");
    CParticleObject c;
    c.InitFromRecord(carried.Record(0), nullptr);
    c.GetSystem().Emit(0);
    // The object is at (10, 30) while the system stays at 0; drawing adds the object's place,
    // which puts the sprite at (10, 30).
    EXPECT_EQ(c.GetSystem().GetDescription().posX, 0.0f);
    ASSERT_TRUE(Begin());
    c.Render(*r);
    EXPECT_EQ(Rgb(Frame().at(10, 30)), 0x00FF00u);

    std::unique_ptr<CClipObject> copy(o.Clone());
    auto& twin = static_cast<CParticleObject&>(*copy);
    // The live sprite is copied with the object, but the timer is not shared, so the two run apart
    // from each other.
    EXPECT_EQ(twin.GetSystem().GetCount(), 1);
    EXPECT_NE(twin.GetSystem().GetTimer(), o.GetSystem().GetTimer());
}

TEST_F(ParticleObjectTest, ClipsBuildParticleObjectsAndListTheirDescriptions) {
    AddParticles("smoke", "emission=\"5\" tex_id=\"blue\"");
    // The second object names a description that was not registered; the clip still builds it
    // beside the first.
    AddClip("chimney", "w=\"40\" h=\"40\"",
            "<particle id=\"puff\" p_id=\"smoke\" vis=\"true\"/><particle id=\"ghost\" p_id=\"nowhere\" vis=\"true\"/>");
    CClip clip;
    ASSERT_TRUE(clip.Load(N("chimney"), true));
    ASSERT_EQ(clip.GetObjects().size(), 2u);
    EXPECT_STREQ(clip.FindObject("puff")->GetTypeName(), "particle");
    std::list<mwk::core::CFixedString88> ids;
    EXPECT_EQ(clip.GetAssetDependencies(ids, {}), 0u);
    // A description is followed by the texture it uses, and the unknown "nowhere" is left out.
    EXPECT_EQ(ids, (std::list<mwk::core::CFixedString88>{N("smoke"), N("blue")}));
    // Runs one full pass with the object that has no description in it, which has to update and
    // draw without a picture.
    clip.Update();
    ASSERT_TRUE(Begin());
    clip.Render(*r);
    Frame();
}
