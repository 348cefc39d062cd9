// The clip object base: the key walk over loop modes and directions, firing of sound
// points and key-point ids, time controls, sounds and interpolation. Object time comes
// from the object's timer, set by the test.
#include "anim_test_kit.h"

#include "engine/misc/anim/pathobject.h"

#include <cmath>

using namespace anim_test;
using mwk::core::CTimeSystem;

namespace {

// Identity transform handed to every call that takes one, so the positions checked come from the
// record and its keys alone.
const CKeyPointTransform kId = CKeyPointTransform::Identity();

// Two keys at 0 and 1,000 ms moving x from 0 to 100, both interpolating; ids name the keys.
std::string Track(const std::string& at, const std::string& itpl = "true", const std::string& extra = "") {
    // The one itpl value goes to both keys, and extra lands before the two kpid items. The sound
    // sits on the key at 1000, so a test that never reaches that key must hear nothing.
    return "<image id=\"o\" vis=\"true\" at=\"" + at + "\">" + "<kp t=\"0\" p=\"0 0\" itpl=\"" + itpl + "\"/>" +
           "<kp t=\"1000\" p=\"100 0\" itpl=\"" + itpl + "\"/>" + "<sd k=\"1000\" id=\"moo\"/>" + extra +
           "<kpid k=\"0\" id=\"first\"/><kpid k=\"1000\" id=\"second\"/></image>";
}

// gtest builds a fresh fixture for each test, so the recorded names and sounds start empty.
// Objects keep a pointer to names, which works because they are locals of the test body and die
// before the fixture does.
struct Fixture : ::testing::Test {
    // An object with a timer in the root group, built from record 0, playing from 0.
    std::unique_ptr<RecObject> Make(const Blob& blob, bool play = true, int record = 0) {
        // The tests declare the blob before the object made from it, and that order matters: the
        // object can go on using the record's key points until DetachKeyPoints gives it its own.
        auto o = std::make_unique<RecObject>(CTimeSystem::Instance()->GetRootGroup());
        o->InitFromRecord(blob.Record(record), nullptr);
        o->SetKeyPointCallback(&names);
        if (play) {
            // The false keeps this jump from firing ids. With true, the key at 0 would be recorded
            // here already, and again by the first update at 0.
            o->SetTime(0, false, kId);
            o->Play();
        }
        return o;
    }
    static void At(RecObject& o, std::int32_t t) {
        // Writing the timer's time directly lets a test jump to any moment without waiting. Update
        // then handles whatever lies between the previous time and this one.
        o.GetTimer()->m_Time = t;
        o.Update(kId);
    }
    Names names;
    FakePlayer player;
};

}  // namespace

// At 250 of 1000 ms x is a quarter of the way from 0 to 100, so 25. The updates at 1500 and 2500
// keep x at 100 and must add neither a sound nor an id to those fired at 1000.
TEST_F(Fixture, OnceInterpolatesThenHoldsTheLastKeyAndFiresItOnce) {
    Blob blob(Track("0"));
    auto o = Make(blob);
    At(*o, 0);
    EXPECT_EQ(o->pos.X, 0);
    At(*o, 250);
    EXPECT_FLOAT_EQ(o->pos.X, 25);
    for (int t : {1000, 1500, 2500}) {
        At(*o, t);
        EXPECT_FLOAT_EQ(o->pos.X, 100) << t;
    }
    EXPECT_EQ(player.played, (std::vector<std::string>{"moo"}));
    EXPECT_EQ(names.seen, (std::vector<std::string>{"first", "second"}));
}

// The last and first keys share one moment here. The update at 1000 fires "second" and then
// "first", the one at 2000 does so again, and with "first" at time 0 that makes five ids and two
// sounds. At 2250 the third round is 250 ms old, so x is 25.
TEST_F(Fixture, LoopReachesTheFirstKeyWithTheLast) {
    Blob blob(Track("1"));
    auto o = Make(blob);
    for (int t : {0, 500, 1000, 1500, 2000, 2250}) At(*o, t);
    EXPECT_FLOAT_EQ(o->pos.X, 25);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"first", "second", "first", "second", "first"}));
    EXPECT_EQ(player.played.size(), 2u);
}

// The duration counts both ways, 2 x 1000 ms. At 1250 the object is 250 ms into the way back, so x
// is 100 - 25 = 75; at 2250 a new round has run for 250 ms, so x is 25.
TEST_F(Fixture, PingPongRunsBackAndReverseStartsAtTheEnd) {
    Blob blob(Track("2"));
    auto o = Make(blob);
    EXPECT_EQ(o->GetDuration(), 2000);
    At(*o, 0);
    At(*o, 1250);
    EXPECT_FLOAT_EQ(o->pos.X, 75);
    At(*o, 2250);
    EXPECT_FLOAT_EQ(o->pos.X, 25);

    // Only the direction is set here, with no loop mode, so a reversed track must begin with the
    // values of its last key at time 0.
    Blob reverse("<image ad=\"1\"><kp t=\"0\" p=\"0 0\" itpl=\"true\"/><kp t=\"1000\" p=\"100 0\" itpl=\"true\"/></image>");
    auto r = Make(reverse);
    At(*r, 0);
    EXPECT_FLOAT_EQ(r->pos.X, 100);
}

TEST_F(Fixture, WithoutInterpolationValuesJump) {
    Blob blob(Track("0", "false"));
    auto o = Make(blob);
    At(*o, 0);
    // One millisecond before the second key the value must still be that of the first, which shows
    // that nothing is blended.
    At(*o, 999);
    EXPECT_EQ(o->pos.X, 0);
    At(*o, 1000);
    EXPECT_EQ(o->pos.X, 100);
}

// A stopped object still takes its pose from the timer: 500 of 1000 ms gives x = 50. Each update
// fires the id at key time -1 once, so three updates give three "still". The keys at 0 and 1000
// fire nothing, though the time moves past both.
TEST_F(Fixture, StoppedObjectShowsItsPoseAndFiresKeyTimeMinusOne) {
    Blob blob(Track("0", "true", "<kpid k=\"-1\" id=\"still\"/>"));
    auto o = Make(blob, false);
    ASSERT_EQ(o->GetState(), CClipObject::kStopped);
    At(*o, 500);
    EXPECT_FLOAT_EQ(o->pos.X, 50);
    At(*o, 600);
    At(*o, 5000);  // after the last key: its values
    EXPECT_FLOAT_EQ(o->pos.X, 100);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"still", "still", "still"}));
    EXPECT_TRUE(player.played.empty());
}

TEST_F(Fixture, SetTimeReachesItsKeyAgainMoveToTimeWalksOn) {
    Blob blob("<image><kp t=\"0\"/><kp t=\"100\"/><kp t=\"200\"/><kp t=\"300\"/>"
              "<kpid k=\"0\" id=\"k0\"/><kpid k=\"100\" id=\"k100\"/><kpid k=\"200\" id=\"k200\"/>"
              "<kpid k=\"300\" id=\"k300\"/></image>");
    auto o = Make(blob);
    // The silent SetTime in Make leaves the key at 0 unreached, so moving to 0 still fires k0. The
    // move to 300 then fires every key it passes, in order, and a second move to 300 finds nothing
    // new.
    o->MoveToTime(0, true, kId);
    o->MoveToTime(300, true, kId);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"k0", "k100", "k200", "k300"}));
    names.seen.clear();
    o->MoveToTime(300, true, kId);
    EXPECT_TRUE(names.seen.empty());
    // SetTime jumps instead of walking: it fires the key at 200 on each call, even when the time
    // is the same, and none of the keys in between.
    o->SetTime(200, true, kId);
    o->SetTime(200, true, kId);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"k200", "k200"}));
}

// Lateness is the update time minus the sound's key time. At 900 the bell is 400 ms late out of
// 1000, so it starts with a seek to 0.4.
TEST_F(Fixture, SoundsStartLateWithASeekOrNotAtAll) {
    Blob blob("<image><kp t=\"0\"/><kp t=\"500\"/><kp t=\"3000\"/><sd k=\"500\" id=\"bell\"/></image>");
    player.typeDuration["bell"] = 1000;
    auto o = Make(blob);
    At(*o, 0);
    At(*o, 900);
    ASSERT_EQ(player.played, (std::vector<std::string>{"bell"}));
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_FLOAT_EQ(player.seeks[0].second, 0.4f);
    EXPECT_EQ(o->RegisteredSoundCount(), 1u);

    // At 1600 the bell is 1100 ms late, longer than its 1000 ms, so it is never started and the
    // count of played sounds stays at 1.
    auto late = Make(blob);
    At(*late, 0);
    At(*late, 1600);
    EXPECT_EQ(player.played.size(), 1u);

    // Duration unknown until an instance plays: a late instance is stopped at once.
    Blob other("<image><kp t=\"0\"/><kp t=\"500\"/><kp t=\"3000\"/><sd k=\"500\" id=\"new\"/></image>");
    // "new" has no entry in typeDuration. The sound must first be played before its length can be
    // compared with the 1500 ms of lateness, and once stopped it must not stay registered.
    auto first = Make(other);
    At(*first, 0);
    At(*first, 2000);
    ASSERT_EQ(player.played.back(), "new");
    EXPECT_EQ(player.stopped, (std::vector<std::int32_t>{player.lastHandle}));
    EXPECT_EQ(first->RegisteredSoundCount(), 0u);

    // A sound shorter than a millisecond starts without a seek.
    Blob tiny("<image><kp t=\"0\"/><kp t=\"500\"/><sd k=\"0\" id=\"tick\"/></image>");
    player.typeDuration["tick"] = 0.5f;
    // Earlier parts of this test have already recorded seeks, so the check compares against the
    // count at this point.
    const std::size_t seeks = player.seeks.size();
    auto t = Make(tiny);
    At(*t, 0);
    EXPECT_EQ(player.played.back(), "tick");
    EXPECT_EQ(player.seeks.size(), seeks);
}

TEST_F(Fixture, SilenceVolumesAndStopSounds) {
    Blob blob(Track("1"));
    // Silence holds back the sounds but not the ids: the update at 1000 still fires "second" and,
    // because the track loops, "first".
    auto silent = Make(blob);
    silent->SetSilent(true);
    At(*silent, 0);
    At(*silent, 1000);
    EXPECT_TRUE(player.played.empty());
    EXPECT_EQ(names.seen, (std::vector<std::string>{"first", "second", "first"}));

    auto o = Make(blob);
    At(*o, 0);
    At(*o, 1000);
    At(*o, 2000);
    // The rounds ending at 1000 and 2000 each started a "moo", so every volume, pause and stop
    // call below must reach two instances.
    ASSERT_EQ(o->RegisteredSoundCount(), 2u);
    o->SetSilent(true);
    o->SetSilent(true);  // no change, no calls
    o->SetSilent(false);
    // Two calls set the volume to 0 and two bring it back to 70. The repeated SetSilent(true) adds
    // none, otherwise there would be six.
    ASSERT_EQ(player.volumes.size(), 4u);
    EXPECT_EQ(player.volumes[0].second, 0.0f);
    EXPECT_EQ(player.volumes[3].second, 70.0f);
    o->Pause();
    EXPECT_EQ(player.paused.size(), 2u);
    o->StopSounds();
    EXPECT_EQ(player.stopped.size(), 2u);
    EXPECT_EQ(o->RegisteredSoundCount(), 0u);
}

TEST_F(Fixture, InterpolationTruncatesChannelsAndPassesFlagsAtKeys) {
    Blob blob("<image><kp t=\"0\" c=\"0\" fl=\"1\" cf=\"2\" itpl=\"true\"/>"
              "<kp t=\"10000\" c=\"23419402\" fl=\"4\" cf=\"8\"/></image>");  // 0x01655A0A: r 101, g 90, b 10, a 1
    auto o = Make(blob);
    At(*o, 0);
    At(*o, 5);
    EXPECT_EQ(o->flags, 1);
    EXPECT_EQ(o->flags2, 2);
    // A quarter of the way: 101, 90, 10 and 1 become 25.25, 22.5, 2.5 and 0.25, cut to 25, 22, 2
    // and 0. The "fl" value of the first key holds between the keys, while the "cf" value shows
    // just near a key, here 5 ms after the first and 5 ms before the second.
    At(*o, 2500);
    EXPECT_EQ(o->color, CColor(25, 22, 2, 0));
    EXPECT_EQ(o->flags, 1);
    EXPECT_EQ(o->flags2, 0);
    At(*o, 9995);
    EXPECT_EQ(o->flags, 4);
    EXPECT_EQ(o->flags2, 8);
}

// From 0.9 to 0.1 the direct way is 0.8 long, but over the closing point it is 0.2. Halfway that
// gives 0.9 + 0.1 = 1.0; the direct way would give 0.5.
TEST_F(Fixture, ClosedParentPathTakesTheShorterWay) {
    Blob blob("<path id=\"road\" closed=\"1\"><p a=\"0 0\"/><p a=\"1 0\"/><p a=\"1 1\"/></path>"
              "<image path=\"road\"><kp t=\"0\" k=\"0.9\" itpl=\"true\"/><kp t=\"1000\" k=\"0.1\"/></image>");
    CPathObject road;
    road.InitFromRecord(blob.Record(0), nullptr);
    // Stands in for the owner of the paths: it answers the name in the image's "path" attribute.
    // Make passes no helper, so this test builds its object by hand.
    struct Resolver : CClipObject::LoadPathHelper {
        CClipObject* path;
        CClipObject* FindPath(const mwk::core::CFixedString88& name) override {
            return name.Str() == "road" ? path : nullptr;
        }
    } resolver;
    resolver.path = &road;
    auto o = std::make_unique<RecObject>(CTimeSystem::Instance()->GetRootGroup());
    o->InitFromRecord(blob.Record(1), &resolver);
    ASSERT_EQ(o->GetParent(), &road);
    o->SetTime(0, false, kId);
    o->Play();
    At(*o, 0);
    At(*o, 500);
    EXPECT_FLOAT_EQ(o->GetCurrentValues().k, 1.0f);
}

TEST_F(Fixture, PauseAndStopMakeATimerAndStopRewinds) {
    Blob blob(Track("0"));
    RecObject o;  // no group: no timer, the clock runs from now
    o.InitFromRecord(blob.Record(0), nullptr);
    EXPECT_EQ(o.GetTimer(), nullptr);
    o.Play();
    o.Pause();
    ASSERT_NE(o.GetTimer(), nullptr);
    EXPECT_EQ(o.GetTimer()->m_Group, CTimeSystem::Instance()->GetRootGroup());
    EXPECT_TRUE(o.GetTimer()->IsPaused());
    EXPECT_EQ(o.GetState(), CClipObject::kPaused);

    // With a timer already present, Stop must rewind it to 0 and pause it, and set the last time
    // back to -1. Play then has to start that same timer again.
    auto timed = Make(blob);
    At(*timed, 700);
    timed->Stop();
    EXPECT_EQ(timed->Now(), 0);
    EXPECT_TRUE(timed->GetTimer()->IsPaused());
    EXPECT_EQ(timed->GetLastTime(), -1);
    EXPECT_EQ(timed->GetState(), CClipObject::kStopped);
    timed->Play();
    EXPECT_FALSE(timed->GetTimer()->IsPaused());

    // A record without key points has nothing to time, so Pause must not create a timer for it.
    Blob none("<image/>");
    RecObject empty;
    empty.InitFromRecord(none.Record(0), nullptr);
    empty.Pause();
    EXPECT_EQ(empty.GetTimer(), nullptr);
}

// Modes and directions outside the known range fall back to 0 and forward. The other tracks hold
// spans of zero length or keys in falling order, where a division by the span or an endless key
// walk could go wrong.
TEST_F(Fixture, BadModesZeroLoopsAndEqualKeyTimesEnd) {
    struct Case {
        const char* body;
        int mode;  // as stored; looping tracks that cannot move on play once
        bool reverse;
    };
    const Case cases[] = {
        {"<image at=\"-1\" ad=\"-1\"><kp t=\"0\" itpl=\"true\"/><kp t=\"100\"/></image>", 0, false},
        {"<image at=\"7\" ad=\"3\"><kp t=\"0\" itpl=\"true\"/><kp t=\"100\"/></image>", 0, false},
        {"<image at=\"1\"><kp t=\"0\" itpl=\"true\"/><kp t=\"0\" itpl=\"true\"/></image>", 1, false},
        {"<image at=\"2\"><kp t=\"500\" itpl=\"true\"/><kp t=\"500\" itpl=\"true\"/></image>", 2, false},
        {"<image at=\"1\"><kp t=\"0\" itpl=\"true\"/><kp t=\"500\" itpl=\"true\"/><kp t=\"500\" itpl=\"true\"/>"
         "<kp t=\"1000\"/></image>",
         1, false},
        {"<image at=\"1\" ad=\"1\"><kp t=\"1000\" itpl=\"true\"/><kp t=\"0\" itpl=\"true\"/></image>", 1, true},
    };
    for (const Case& c : cases) {
        Blob blob(c.body);
        auto o = Make(blob);
        EXPECT_EQ(o->GetLoopMode(), c.mode) << c.body;
        EXPECT_EQ(o->IsReverse(), c.reverse) << c.body;
        // 123456 lies many rounds past the end of these tracks. A walk that never ends would hang
        // the test here instead of failing a check.
        for (int t : {0, 250, 500, 750, 1000, 123456}) {
            At(*o, t);
            EXPECT_TRUE(std::isfinite(o->pos.X) && std::isfinite(o->pos.Y)) << c.body << " at " << t;
        }
        o->Stop();
        At(*o, 500);
    }
}

TEST_F(Fixture, RecordValuesReachTheSettersAndCopiesOwnTheirKeys) {
    Blob blob("<image id=\"cow\" p=\"3 4\" a=\"0.5\" c=\"-16777216\" add_b=\"true\" flip=\"2\" uflags=\"9\">"
              "<kp t=\"0\" p=\"1 1\"/><kp t=\"10\" p=\"2 2\"/><sd id=\"moo\"/><sd id=\"\"/></image>");
    auto o = Make(blob, false);
    EXPECT_EQ(o->GetName().Str(), "cow");
    // The object was neither played nor updated, so this is the record's own position and not the
    // (1, 1) of its first key.
    EXPECT_EQ(o->pos, CPoint2f(3, 4));
    EXPECT_EQ(o->angle, 0.5f);
    EXPECT_EQ(o->color, CColor(0, 0, 0, 255));
    EXPECT_TRUE(o->blend);
    EXPECT_EQ(o->flags, 2);
    EXPECT_EQ(o->GetUserFlags(), 9);
    EXPECT_FALSE(o->IsVisible());
    std::list<mwk::core::CFixedString88> ids;
    EXPECT_EQ(o->GetAssetDependencies(ids, {}), 0u);
    // Of the two sounds, the one with an empty id is not listed.
    EXPECT_EQ(ids.size(), 1u);

    // Key points can be written after detaching. The new x must show through GetKeyPoint and carry
    // over into a clone, which the caller owns.
    o->DetachKeyPoints();
    unsigned char* own = o->GetOwnKeyPoint(1);
    ASSERT_NE(own, nullptr);
    clipblob::WriteF32(own + clipblob::kKpPos, 50);
    EXPECT_EQ(o->GetKeyPoint(1).p.X, 50);
    std::unique_ptr<CClipObject> copy(o->Clone());
    EXPECT_EQ(static_cast<RecObject*>(copy.get())->GetKeyPoint(1).p.X, 50);
    // The record's fixed part takes 372 bytes and a key point 72, with the position 4 bytes in,
    // after the time. This reads the second key's x.
    EXPECT_EQ(clipblob::ReadF32(blob.Record(0) + 372 + 72 + 4), 2.0f);  // the shared blob is untouched
}
