// Script commands through the command registry, on compiled command records and a real
// level: the registry, group commands, hide and show fades, sleeping on the root group's
// delta, sounds through the real audio manager, animations of each object kind, stopping
// videos and object paths across scenes and groups.
#include "audio_recorder.h"
#include "qe/groupobject.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"
#include "qe/scripts/commandregistry.h"
#include "qe/videoobject.h"
#include "qe_test_kit.h"
#include "script_test_kit.h"

#include "sound/openal/audiomanager.h"

#include <memory>

using namespace qe_test;
using qe::CSceneObject;
using qe::scripts::CCommandBase;
using qe::scripts::CCommandRegistry;

namespace {

// Fixture for the command tests. Run compiles a description into a record and has the registry
// make the command from it, Frame then drives that command by hand, and Obj and Hidden read the
// effect back from the level. The scenes repeat names on purpose: room2 holds one "key" at its top
// level and another inside "box", so a path that picks the wrong one shows up.
class CommandsTest : public QeTest {
protected:
    CommandsTest()
        : world({SceneDesc("room1", 11, {Square("door"), Square("lamp"), GroupDesc("shelf", {Square("cup")})}),
                 SceneDesc("room2", 12, {GroupDesc("box", {Square("key"), Square("coin")}), Square("key")})}) {
        Tick(1);  // the process's first frame may be short
    }

    // Takes ownership of the raw pointer that Create returns, and passes a null on when no command
    // was made. A command may already have done its work inside Create, which is why many tests
    // check IsFinished without any Frame.
    std::unique_ptr<CCommandBase> Run(const qe::CCommandDesc& desc, const char* scene = "room1") {
        return std::unique_ptr<CCommandBase>(
            CCommandRegistry::GetInstance()->Create(records.Make(desc), world.Scene(scene), nullptr));
    }
    CSceneObject* Obj(const char* id) { return world.Object(id, "room1"); }
    static bool Hidden(const CSceneObject* o) { return o->HasAnyFlag(CSceneObject::FlagHidden); }
    // Moves the clock first and updates second, so the command sees this frame's milliseconds. It
    // updates just the command, not the scene, so objects do not animate by themselves between two
    // checks.
    static void Frame(std::uint32_t ms, CCommandBase& c) {
        Tick(ms);
        c.Update();
    }

    CommandRecords records;
    ScriptLevel world;
};

// Counts the commands it makes and their deletions.
struct Probe : CCommandBase {
    // The counter is borrowed, not owned: the int must outlive the probe, because the destructor
    // writes to it.
    Probe(int* alive, bool finished) : CCommandBase(nullptr, nullptr), alive(alive) {
        ++*alive;
        m_Finished = finished;
    }
    ~Probe() override { --*alive; }
    void Update() override { m_Finished = true; }
    int* alive;
};

}  // namespace

TEST_F(CommandsTest, AnUnknownNameShowsTheBoxAndGivesNothing) {
    EXPECT_EQ(Run(Cmd("x")), nullptr);
    // Compares the whole list of boxes, so a second box or another wording fails as well.
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Error", "Command is not registered: 'x'"}}));
    for (const char* name : {"hide", "show", "sleep", "play_sound", "play_animation", "stop_video"})
        EXPECT_TRUE(CCommandRegistry::GetInstance()->IsRegistered(name)) << name;
}

// Follows one name through its life in the registry: added, replaced by a second creator, removed.
// The command made by the first creator is kept across these steps to show that it does not depend
// on its registration.
TEST_F(CommandsTest, RegisterAddsAndReplacesACreator) {
    int alive = 0;
    std::string seen;
    // A creator gets the raw record and reads its arguments from it. The object it returns with
    // new belongs to the caller; here Run puts it into a unique_ptr.
    CCommandRegistry::GetInstance()->Register("open_scene", [&](const unsigned char* r, qe::CScene*, qe::CSceneView*) {
        seen = qe::records::CommandArgument(r, 0);
        return new Probe(&alive, false);
    });
    auto first = Run(Cmd("open_scene", {"room2"}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(seen, "room2");
    // Registering a name that is already taken replaces its creator. From here on the name gives
    // null, yet it still counts as registered, so no box appears as it would for an unknown name.
    CCommandRegistry::GetInstance()->Register("open_scene",
                                              [&](const unsigned char*, qe::CScene*, qe::CSceneView*) { return nullptr; });
    EXPECT_EQ(Run(Cmd("open_scene", {"room1"})), nullptr);
    EXPECT_TRUE(Boxes().empty()) << "a creator may refuse without a box";
    EXPECT_TRUE(CCommandRegistry::GetInstance()->Unregister("open_scene"));
    // The probe made before the replacement is still alive here, with the counter at 1. Deleting
    // it through the base pointer must reach ~Probe and bring the counter to 0.
    first.reset();
    EXPECT_EQ(alive, 0);
}

TEST_F(CommandsTest, GroupsDeleteFinishedChildrenAndSkipChildrenThatCannotBeMade) {
    // A group without children has nothing to wait for and is finished as soon as it is made.
    EXPECT_TRUE(Run(Par({}))->IsFinished());
    EXPECT_TRUE(Run(Seq({}))->IsFinished());
    // The unknown child in the middle gives no command, but its neighbours still run: both objects
    // are hidden and the group is finished without an update.
    auto allAtOnce = Run(Par({Cmd("hide", {"door"}), Cmd("nope"), Cmd("hide", {"lamp"})}));
    EXPECT_TRUE(allAtOnce->IsFinished());
    EXPECT_TRUE(Hidden(Obj("door")) && Hidden(Obj("lamp")));

    // A sequence: hide at once, wait 300 ms, show; the unknown child counts as finished.
    ClearBoxes();
    // The order run here is show, a 300 ms sleep, an unknown name, hide. The door was hidden by
    // the parallel group above, so it turns visible at creation and is hidden again once the sleep
    // is over.
    auto seq = Run(Seq({Cmd("show", {"door"}), Cmd("sleep", {"300"}), Cmd("nope"), Cmd("hide", {"door"})}));
    EXPECT_FALSE(Hidden(Obj("door")));
    EXPECT_FALSE(seq->IsFinished());
    Frame(200, *seq);
    EXPECT_FALSE(seq->IsFinished());
    EXPECT_FALSE(Hidden(Obj("door")));
    // 200 + 100 ms completes the sleep, and the same update goes on past the unknown child to the
    // hide. The sequence does not spend a frame on each finished child.
    Frame(100, *seq);
    EXPECT_TRUE(seq->IsFinished());
    EXPECT_TRUE(Hidden(Obj("door")));
    EXPECT_EQ(Boxes().size(), 1u);

    // A parallel group keeps the running ones in order and ends with the longest.
    auto par = Run(Par({Cmd("sleep", {"100"}), Cmd("sleep", {"250"}), Cmd("show", {"lamp", "200"})}));
    // The lamp is still hidden from the first parallel group, so this show really fades, starting
    // at alpha 0. After 100 of 200 ms it stands at 0.5.
    EXPECT_FLOAT_EQ(Obj("lamp")->GetAlpha(), 0.0f);
    Frame(100, *par);
    EXPECT_FLOAT_EQ(Obj("lamp")->GetAlpha(), 0.5f);
    Frame(100, *par);
    // A finished fade leaves alpha at -1, not at 1. At 200 ms the show and the 100 ms sleep are
    // done, but the 250 ms sleep keeps the group open until the third frame.
    EXPECT_FLOAT_EQ(Obj("lamp")->GetAlpha(), -1.0f);
    EXPECT_FALSE(par->IsFinished());
    Frame(100, *par);
    EXPECT_TRUE(par->IsFinished());
}

TEST_F(CommandsTest, HideFadesOverItsDurationAndShowIsItsMirror) {
    auto hide = Run(Cmd("hide", {"door", "500"}));
    EXPECT_FLOAT_EQ(Obj("door")->GetAlpha(), 1.0f);
    const float expected[] = {0.6f, 0.2f};
    for (float alpha : expected) {
        // Each 200 ms frame takes 200 / 500 = 0.4 off the alpha: 1.0, 0.6, 0.2. The object stays
        // visible during the fade; the hidden flag comes with the third frame, when 600 ms have
        // passed the 500.
        Frame(200, *hide);
        EXPECT_FALSE(hide->IsFinished());
        EXPECT_NEAR(Obj("door")->GetAlpha(), alpha, 1e-6);
        EXPECT_FALSE(Hidden(Obj("door")));
    }
    Frame(200, *hide);
    EXPECT_TRUE(hide->IsFinished());
    EXPECT_TRUE(Hidden(Obj("door")));
    EXPECT_FLOAT_EQ(Obj("door")->GetAlpha(), -1.0f);

    EXPECT_TRUE(Run(Cmd("hide", {"door", "500"}))->IsFinished()) << "already hidden";
    // Show clears the hidden flag when it is made and then raises alpha from 0: 100 / 400 gives
    // 0.25, and exactly 400 ms ends it.
    auto show = Run(Cmd("show", {"door", "400"}));
    EXPECT_FALSE(Hidden(Obj("door")));
    Frame(100, *show);
    EXPECT_FLOAT_EQ(Obj("door")->GetAlpha(), 0.25f);
    Frame(300, *show);
    EXPECT_TRUE(show->IsFinished());
    EXPECT_FLOAT_EQ(Obj("door")->GetAlpha(), -1.0f);

    Obj("lamp")->SetAlpha(0.5f);
    EXPECT_TRUE(Run(Cmd("show", {"lamp"}))->IsFinished());
    EXPECT_FLOAT_EQ(Obj("lamp")->GetAlpha(), 0.5f) << "a visible object is left alone";
    // Odd arguments must not leave a command waiting: none, too many, an unknown object, and
    // durations of 0 and -5 are all finished at creation. The last two still hide their objects,
    // as the checks below show.
    for (const auto& odd : {Cmd("hide"), Cmd("hide", {"door", "1", "2"}), Cmd("hide", {"ghost"}),
                            Cmd("hide", {"lamp", "0"}), Cmd("hide", {"room2/box.coin", "-5"})})
        EXPECT_TRUE(Run(odd)->IsFinished());
    EXPECT_TRUE(Hidden(Obj("lamp"))) << "a duration of 0 hides at once";
    EXPECT_TRUE(Hidden(world.Object("box", "room2") ? static_cast<qe::CGroupObject*>(world.Object("box", "room2"))
                                                            ->FindChild(mwk::core::CFixedString88("coin"))
                                                      : nullptr));
}

TEST_F(CommandsTest, SleepCountsTheRootGroupsDeltaSoAPausedLevelDoesNotHoldItUp) {
    // A sleep of 0.05 ms, a negative one and one with too many arguments do not wait at all. A
    // sleep of 0.5 ms does wait, but for one update only: a frame of 0 ms already ends it.
    EXPECT_TRUE(Run(Cmd("sleep", {"0.05"}))->IsFinished());
    EXPECT_TRUE(Run(Cmd("sleep", {"-3"}))->IsFinished());
    EXPECT_TRUE(Run(Cmd("sleep", {"1", "2"}))->IsFinished());
    auto half = Run(Cmd("sleep", {"0.5"}));
    EXPECT_FALSE(half->IsFinished());
    Frame(0, *half);
    EXPECT_TRUE(half->IsFinished());

    world.level->SetPaused(true);
    // With the level paused the sleep still counts: 200 ms is short of 250, and 300 ms is past it.
    auto sleep = Run(Cmd("sleep", {"250"}));
    Frame(200, *sleep);
    EXPECT_FALSE(sleep->IsFinished());
    Frame(100, *sleep);
    EXPECT_TRUE(sleep->IsFinished());
    world.level->SetPaused(false);
}

TEST_F(CommandsTest, PlaySoundPlaysAndStopsWithAFadeAfterItsDuration) {
    // Declared before the commands, so it is destroyed after them.
    AudioRecorder audio;
    audio.Add("ding", 5.0);
    auto timed = Run(Cmd("play_sound", {"1000", "ding"}));
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play ding"}));
    EXPECT_EQ(audio.Playing(), 1);
    // Four frames make 800 of the 1000 ms, and the fifth reaches it. The command is finished then,
    // although the sound is still fading; the rest of the fade is driven by the audio manager's
    // own updates.
    for (int i = 0; i < 4; ++i) Frame(200, *timed);
    EXPECT_FALSE(timed->IsFinished());
    Frame(200, *timed);
    EXPECT_TRUE(timed->IsFinished());
    EXPECT_EQ(audio.Playing(), 1) << "fading out";
    Tick(150);
    audio.Manager().Update();
    EXPECT_EQ(audio.Playing(), 1) << "the fade lasts 300 ms";
    Tick(200);
    audio.Manager().Update();  // the fade ends
    audio.Manager().Update();  // the ended instance goes
    EXPECT_EQ(audio.Playing(), 0);
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play ding", "stop ding"}));

    audio.ClearLog();
    // With one argument it is the sound itself, played without a time limit, and a duration of -1
    // means the same. Three arguments play nothing, so the log holds two plays for three commands.
    EXPECT_TRUE(Run(Cmd("play_sound", {"ding"}))->IsFinished());
    EXPECT_TRUE(Run(Cmd("play_sound", {"-1", "ding"}))->IsFinished());
    EXPECT_TRUE(Run(Cmd("play_sound", {"1", "2", "ding"}))->IsFinished());
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play ding", "play ding"}));
    Tick(2000);
    audio.Manager().Update();
    EXPECT_EQ(audio.Playing(), 2) << "they play on";
}

TEST_F(CommandsTest, PathsReachOtherScenesAndGroupChildren) {
    auto* box = static_cast<qe::CGroupObject*>(world.Object("box", "room2"));
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* path;
        CSceneObject* expected;
    } cases[] = {
        {"room2/box.key", box->FindChild(mwk::core::CFixedString88("key"))},
        {"room2/key", world.Object("key", "room2")},
        {"shelf.cup", static_cast<qe::CGroupObject*>(Obj("shelf"))->FindChild(mwk::core::CFixedString88("cup"))},
        {"door", Obj("door")},
        {"room3/key", nullptr},
        {"room2/crate.key", nullptr},
        {"door.key", nullptr},  // not a group
        {"room2/box.none", nullptr},
        {"key", nullptr},  // room2's, not this scene's
    };
    // A null in the expected column means that the path must not resolve: an unknown scene, group
    // or child, a dot after something that is not a group, or a name that exists in another scene
    // only.
    for (const Case& c : cases) {
        auto cmd = Run(Cmd("stop_video", {"x"}));  // any command of room1
        EXPECT_EQ(cmd->ResolveObject(c.path), c.expected) << c.path;
    }
    // If both lookups gave the same object, the first two cases could not tell a group's child
    // from a scene's own object.
    ASSERT_NE(box->FindChild(mwk::core::CFixedString88("key")), world.Object("key", "room2"));
}

TEST_F(CommandsTest, PlayAnimationWaitsOnImagesClipsAndVideosAndNeverOnOtherKinds) {
    Pictures pictures;
    pictures.AddAnimated("anim");
    ScriptLevel shown({SceneDesc("s", 5,
                                 {ImageDesc("walk", "anim", 0, 0, 8, 8), ImageDesc("still", "missing", 0, 0, 8, 8),
                                  ClipDesc("clip"), VideoDesc("tv", "film", 3), Square("floor")})});
    qe::CScene* scene = shown.Scene("s");
    scene->Open();
    // Like Run, but for this test's own scene instead of the fixture's rooms.
    auto run = [&](const qe::CCommandDesc& d) {
        return std::unique_ptr<CCommandBase>(CCommandRegistry::GetInstance()->Create(records.Make(d), scene, nullptr));
    };
    // Not a kind that ever ends: finished at once, or the level would stay busy for good.
    EXPECT_TRUE(run(Cmd("play_animation", {"floor"}))->IsFinished());
    EXPECT_TRUE(run(Cmd("play_animation", {"ghost"}))->IsFinished());
    EXPECT_TRUE(run(Cmd("play_animation"))->IsFinished());

    auto* walk = static_cast<qe::CImageObject*>(shown.Object("walk"));
    // Lets the animation run on first, so that the zero checked after the command is made proves a
    // restart and not an untouched start value.
    Tick(120);
    scene->Update();
    ASSERT_GT(walk->GetAnimationTime(), 0);
    auto image = run(Cmd("play_animation", {"walk"}));
    EXPECT_EQ(walk->GetAnimationTime(), 0) << "restarted";
    Frame(200, *image);
    EXPECT_FALSE(image->IsFinished());
    Frame(100, *image);
    EXPECT_TRUE(image->IsFinished()) << "the animation's 300 ms";

    // A length given as the second argument replaces the animation's own 300 ms: 40 ms is too
    // short, 50 ms ends it.
    auto given = run(Cmd("play_animation", {"walk", "50"}));
    Frame(40, *given);
    EXPECT_FALSE(given->IsFinished());
    Frame(10, *given);
    EXPECT_TRUE(given->IsFinished());

    // No length (a still image, a clip without frames, -1): done on the first update.
    for (const auto& d : {Cmd("play_animation", {"still"}), Cmd("play_animation", {"clip"}),
                          Cmd("play_animation", {"walk", "-1"})}) {
        auto c = run(d);
        EXPECT_FALSE(c->IsFinished());
        Frame(0, *c);
        EXPECT_TRUE(c->IsFinished());
    }
    // The command ended on its first update, but the clip it started plays on.
    EXPECT_TRUE(static_cast<qe::CClipObject*>(shown.Object("clip"))->IsPlaying());

    // A looping video finishes at once; stop_video stops it by id, and leaves other kinds alone.
    auto* tv = static_cast<qe::CVideoObject*>(shown.Object("tv"));
    EXPECT_TRUE(run(Cmd("play_animation", {"tv"}))->IsFinished());
    EXPECT_TRUE(tv->GetVideoFlags() & qe::CVideoObject::VideoPlay);
    EXPECT_TRUE(run(Cmd("stop_video", {"walk"}))->IsFinished());
    EXPECT_TRUE(run(Cmd("stop_video", {"tv"}))->IsFinished());
    EXPECT_FALSE(tv->GetVideoFlags() & qe::CVideoObject::VideoPlay);
    scene->Close(true);
}

TEST_F(CommandsTest, ATargetDeletedWhileACommandWaitsEndsItUntouched) {
    Pictures pictures;
    pictures.AddAnimated("anim");
    ScriptLevel level({SceneDesc("s", 5,
                                 {Square("door"), Square("lamp"), ImageDesc("walk", "anim", 0, 0, 8, 8),
                                  ImageDesc("run", "anim", 0, 0, 8, 8)})});
    qe::CScene* scene = level.Scene("s");
    scene->Open();
    auto run = [&](const qe::CCommandDesc& d) {
        return std::unique_ptr<CCommandBase>(CCommandRegistry::GetInstance()->Create(records.Make(d), scene, nullptr));
    };
    // The lamp has to be hidden beforehand: show leaves a visible object alone and finishes at
    // once, so its case below would have no waiting command to test.
    ASSERT_TRUE(run(Cmd("hide", {"lamp"}))->IsFinished());
    struct Case {
        const char* target;
        qe::CCommandDesc command;
    } cases[] = {
        {"door", Cmd("hide", {"door", "500"})},
        {"lamp", Cmd("show", {"lamp", "500"})},
        {"walk", Cmd("play_animation", {"walk"})},
        {"run", Cmd("play_animation", {"run", "1000"})},
    };
    for (const Case& c : cases) {
        auto command = run(c.command);
        Frame(100, *command);
        ASSERT_FALSE(command->IsFinished()) << c.target;
        // RemoveObject alone is not enough here; the scene's update does the deleting. The lookup
        // after it makes sure that the object is really gone before the command runs again.
        scene->RemoveObject(level.Object(c.target));
        scene->Update();  // deletes it
        ASSERT_EQ(level.Object(c.target), nullptr);
        // By now 200 ms have passed, less than the shortest wait in the table (walk's 300 ms), so
        // the command can end only because its target is gone.
        Frame(100, *command);
        EXPECT_TRUE(command->IsFinished()) << c.target;
    }
    scene->Close(true);
}
