// The script runtime and the interactive blocks over compiled levels: input sets, wiring
// across scenes, the tap dispatch order, the running count and its save points, and the
// action, environment, scene and auto action blocks.
#include "audio_recorder.h"
#include "qe/compiledlevel.h"
#include "qe/levelmanager.h"
#include "qe/sceneobjectstate.h"
#include "qe/scripts/commandregistry.h"
#include "qe/scripts/inputset.h"
#include "qe/scripts/interactiveblocks.h"
#include "qe_test_kit.h"
#include "script_test_kit.h"

using namespace qe_test;
using qe::EBlockKind;
using qe::scripts::CActionBlock;
using qe::scripts::CBlockBase;
using qe::scripts::CSceneBlock;

namespace {

class RuntimeTest : public QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        Tick(1);
    }
    // A null object counts as not hidden. A true answer therefore also proves that the lookup
    // found the object, while a false one does not.
    static bool Hidden(const qe::CSceneObject* o) { return o && o->HasAnyFlag(qe::CSceneObject::FlagHidden); }
};

// Describes an action block that wants `item` used on `object`; an empty item stands for a bare
// tap. Commands, conditions and unblocks are left for the test to fill in.
qe::CBlockDesc Action(const std::string& id, std::uint64_t guid, const std::string& object, const std::string& item) {
    qe::CBlockDesc b = Block(EBlockKind::kAction, id, guid);
    b.object = object;
    b.activeObject = item;
    return b;
}

// Describes a block that runs by itself once the blocks whose guids are in `unblocks` have
// completed, or at the start when the list is empty. With std::nullopt for the commands it
// completes without running anything, which makes it a plain link in a chain.
qe::CBlockDesc Auto(const std::string& id, std::uint64_t guid, std::vector<std::uint64_t> unblocks,
                    std::optional<qe::CCommandDesc> commands) {
    qe::CBlockDesc b = Block(EBlockKind::kAutoAction, id, guid);
    b.unblocks = std::move(unblocks);
    b.commands = std::move(commands);
    return b;
}

qe::CAlternativeDesc Alt(const std::string& item, qe::CCommandDesc command) { return {item, std::move(command)}; }

// Records "open_scene" commands: each finishes once `open` is set.
struct Doors {
    // The registered creator captures `this`, and each Door keeps a pointer to it. Declare a Doors
    // object before its level, as the tests do: it is then destroyed after the level, and its
    // destructor takes the creator out of the process-wide registry before the captured address
    // goes bad.
    Doors() {
        qe::scripts::CCommandRegistry::GetInstance()->Register(
            "open_scene", [this](const unsigned char* r, qe::CScene* scene, qe::CSceneView*) {
                EXPECT_EQ(qe::records::U32(r), 300u);
                opened.push_back(qe::records::Text(r + qe::records::kCommandArguments) + std::string("=") +
                                 qe::records::CommandArgument(r, 0));
                return new Door(scene, this);
            });
    }
    ~Doors() { qe::scripts::CCommandRegistry::GetInstance()->Unregister("open_scene"); }
    struct Door : qe::scripts::CCommandBase {
        Door(qe::CScene* s, Doors* d) : CCommandBase(s, nullptr), doors(d) {}
        void Update() override { m_Finished = doors->open; }
        Doors* doors;
    };
    std::vector<std::string> opened;
    bool open = false;
};

}  // namespace

TEST_F(RuntimeTest, AnInputSetCompletesWhenEveryDistinctGuidOfItsListIsHeard) {
    ScriptLevel l({SceneDesc("s", 1, {Square("o")},
                             {Auto("a", 1, {}, std::nullopt), Auto("b", 2, {}, std::nullopt),
                              Auto("c", 3, {}, std::nullopt)})});
    CBlockBase* a = l.BlockById("a");
    CBlockBase* b = l.BlockById("b");
    CBlockBase* c = l.BlockById("c");
    // Three entries of eight bytes, the first and the last alike. The set has to count distinct
    // guids: if it counted entries, it would wait for a third block that is not there.
    const unsigned char guids[] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    qe::scripts::CInputSet set(guids, 3);
    EXPECT_TRUE(set.Contains(a));
    EXPECT_FALSE(set.Contains(c));
    EXPECT_FALSE(set.Receive(c)) << "not in the list";
    EXPECT_FALSE(set.Receive(a));
    EXPECT_FALSE(set.Receive(a)) << "heard twice counts once";
    EXPECT_TRUE(set.Receive(b)) << "the listed twice guid 1 counts once";
    EXPECT_TRUE(set.IsComplete());
    set.Reset();
    EXPECT_FALSE(set.IsComplete());
    EXPECT_TRUE(qe::scripts::CInputSet(guids, 0).IsComplete()) << "an empty list";
}

TEST_F(RuntimeTest, BlocksHearBlocksOfOtherScenesAndAScriptForNoSceneIsDropped) {
    qe::CCommandDesc hideFar = Cmd("hide", {"far"});
    qe::CSceneDesc ghost = SceneDesc("ghost", 99, {}, {Auto("lost", 30, {}, std::nullopt)});
    ScriptLevel l({SceneDesc("one", 1, {Square("near")}, {Auto("first", 10, {}, Cmd("hide", {"near"}))}),
                   SceneDesc("two", 2, {Square("far")}, {Auto("second", 20, {10}, hideFar)})},
                  false);
    // A script record whose scene guid names no scene: compiled with its own scene, then read against a level without it.
    ScriptLevel other({SceneDesc("one", 1, {Square("near")}), ghost}, false);
    {
        // The level of `l` with the script of `other`: only "one" exists there.
        qe::scripts::CLevelScript script(other.LevelScriptRecord(), l.level.get(), nullptr);
        // The record holds scripts for scene guids 1 and 99, while this level has scenes 1 and 2.
        // Guid 1 matches; 99 matches nothing and is skipped without failing the rest.
        EXPECT_EQ(script.GetSceneScriptCount(), 1u) << "the ghost scene's script is dropped";
        EXPECT_NE(l.Scene("one")->GetScript(), nullptr);
    }
    EXPECT_EQ(l.Scene("one")->GetScript(), nullptr) << "a scene script detaches when it goes";
    l.level->SetScript(std::make_unique<qe::scripts::CLevelScript>(l.LevelScriptRecord(), l.level.get(), nullptr));
    LogCapture log;
    // Block 10 has no inputs and runs at once. Its hide command ends immediately, the completion
    // reaches block 20 in the other scene, and that one hides "far", all within this call and
    // without a frame.
    l.level->StartScripts();
    EXPECT_TRUE(Hidden(l.Object("near", "one")));
    EXPECT_TRUE(Hidden(l.Object("far", "two"))) << "the other scene's block heard it";
    EXPECT_TRUE(log.contains("[script][3]: block 'first' complete")) << log.text();
    EXPECT_EQ(l.owner.calls, 1) << "the second command ran and ended inside the first one's end";
}

// The taps below share one object, "door", so the dispatch order decides which block answers.
// "waits" is listed ahead of "fires": going by record order alone, the first tap would run the
// incorrect commands.
TEST_F(RuntimeTest, TapsGoToCorrectThenIncorrectThenAlternativesThenDoorsAndNoneWhileBusy) {
    Doors doors;
    qe::CBlockDesc waits = Action("waits", 1, "door", "key");  // conditions unmet: incorrect commands
    // Guid 99 belongs to "never_done", which itself waits for guid 98, and no block has that guid.
    // The condition thus stays unmet for the whole test.
    waits.conditions = {99};
    waits.incorrect = Cmd("hide", {"m_incorrect"});
    waits.correct = Cmd("hide", {"never"});
    qe::CBlockDesc fires = Action("fires", 2, "door", "key");
    fires.correct = Seq({Cmd("hide", {"m_correct"}), Cmd("sleep", {"100"})});
    fires.alternatives = {Alt("axe", Cmd("hide", {"m_action_alt"}))};
    qe::CBlockDesc env = Block(EBlockKind::kEnvironment, "env", 3);
    env.object = "door";
    env.alternatives = {Alt("axe", Cmd("hide", {"m_env_axe"})), Alt("saw", Cmd("hide", {"m_env_saw"}))};
    qe::CBlockDesc gate = Block(EBlockKind::kScene, "gate", 4);
    gate.object = "door";
    gate.scene = "yard";
    qe::CBlockDesc cond = Auto("never_done", 99, {98}, std::nullopt);
    std::vector<qe::CObjectDesc> objects{Square("door")};
    for (const char* m : {"m_incorrect", "never", "m_correct", "m_action_alt", "m_env_axe", "m_env_saw"})
        objects.push_back(Square(m, 30, 30));
    ScriptLevel l({SceneDesc("s", 1, objects, {waits, fires, env, gate, cond}), SceneDesc("yard", 2, {})});
    l.level->StartScripts();

    EXPECT_TRUE(l.Tap("door", "key"));
    EXPECT_TRUE(Hidden(l.Object("m_correct"))) << "every correct tap comes before any incorrect one";
    EXPECT_FALSE(Hidden(l.Object("m_incorrect")));
    EXPECT_TRUE(l.Script()->IsBusy());
    EXPECT_FALSE(l.Tap("door", "saw")) << "busy: the script takes no taps";
    EXPECT_FALSE(Hidden(l.Object("m_env_saw")));
    l.Frame(100);
    EXPECT_FALSE(l.Script()->IsBusy());
    EXPECT_EQ(l.owner.calls, 1);

    // The same tap finds another block now: "fires" is spent, so "waits" answers with its
    // incorrect commands, and that counts as handled. A hide command ends within the tap, so no
    // frame is needed before the next one.
    EXPECT_TRUE(l.Tap("door", "key"));
    EXPECT_TRUE(Hidden(l.Object("m_incorrect"))) << "fired: now the incorrect commands of the other block";
    EXPECT_TRUE(l.Tap("door", "axe"));
    EXPECT_TRUE(Hidden(l.Object("m_env_axe"))) << "the fired action block has no alternatives any more";
    EXPECT_TRUE(l.Tap("door", "saw"));
    EXPECT_TRUE(Hidden(l.Object("m_env_saw")));
    EXPECT_TRUE(doors.opened.empty());
    // A scene block does not look at the item, so it catches what the others leave. The single
    // entry in `opened` also proves that none of the earlier taps got this far.
    EXPECT_TRUE(l.Tap("door", "hammer")) << "no block wants a hammer but the door";
    EXPECT_EQ(doors.opened, (std::vector<std::string>{"scene=yard"}));
    EXPECT_FALSE(Hidden(l.Object("m_action_alt")));
    EXPECT_FALSE(Hidden(l.Object("never")));
}

TEST_F(RuntimeTest, TwoCommandsEndingInDifferentFramesGiveOneSavePoint) {
    ScriptLevel l({SceneDesc("s", 1, {Square("o")},
                             {Auto("short", 1, {}, Cmd("sleep", {"100"})), Auto("long", 2, {}, Cmd("sleep", {"300"}))})});
    l.Frame(0);  // the first update starts the script
    // Both sleeps start in one update, so the count is 2. At 100 ms the short one ends and leaves
    // 1, which gives no save point; at 300 ms the count falls to 0 and the owner is called once.
    // The idle frame after that adds no call, because the fall to zero matters and not the zero
    // itself.
    EXPECT_EQ(l.Script()->GetRunningCount(), 2);
    l.Frame(100);
    EXPECT_EQ(l.owner.calls, 0);
    EXPECT_TRUE(l.Script()->IsBusy());
    l.Frame(100);
    l.Frame(100);
    EXPECT_EQ(l.owner.calls, 1);
    EXPECT_FALSE(l.Script()->IsBusy());
    l.Frame(100);
    EXPECT_EQ(l.owner.calls, 1);
}

// The blocks form a chain: "free" (3) unblocks "after" (5), whose completion completes "cond" (2),
// which is the condition of "lock" (1). Tapping lamp and then lamp2 is therefore what makes the
// chest accept the key.
TEST_F(RuntimeTest, AnActionBlockFiresOnceWhenItsConditionsAreMet) {
    qe::CBlockDesc a = Action("lock", 1, "chest", "key");
    a.conditions = {2};
    a.correct = Cmd("hide", {"chest"});
    // Unmet conditions do not silence the block: the right item still gets an answer, from these
    // commands. A sound, unlike hiding, can be counted tap by tap.
    a.incorrect = Cmd("play_sound", {"nope"});
    qe::CBlockDesc free = Action("free", 3, "lamp", "");
    free.correct = Cmd("hide", {"lamp"});
    qe::CBlockDesc cond = Auto("cond", 2, {5}, std::nullopt);  // waits for the block "after"
    qe::CBlockDesc after = Action("after", 5, "lamp2", "");   // completes when "free" runs
    after.unblocks = {3};
    after.correct = Cmd("hide", {"lamp2"});
    ScriptLevel l({SceneDesc("s", 1, {Square("chest"), Square("lamp"), Square("lamp2")}, {a, free, after, cond})});
    auto* lock = l.BlockById<CActionBlock>("lock");
    auto* lamp = l.BlockById<CActionBlock>("free");
    l.level->StartScripts();
    EXPECT_TRUE(lamp->IsAvailable()) << "no inputs: available at Start";
    EXPECT_FALSE(lock->IsAvailable());

    AudioRecorder audio;
    audio.Add("nope");
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(l.Tap("chest", "key"));
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play nope", "play nope"})) << "every tap";
    EXPECT_FALSE(l.Tap("chest", "axe"));
    EXPECT_FALSE(l.Tap("chest", "")) << "the empty tag matches only an empty item";
    EXPECT_FALSE(Hidden(l.Object("chest")));

    EXPECT_TRUE(l.Tap("lamp"));
    EXPECT_TRUE(l.Tap("lamp2"));  // completes "after", whose completion satisfies "cond"
    EXPECT_TRUE(lock->IsAvailable());
    LogCapture log;
    EXPECT_TRUE(l.Tap("chest", "key"));
    EXPECT_TRUE(Hidden(l.Object("chest")));
    EXPECT_TRUE(lock->GetFlags() & CBlockBase::StateComplete);
    EXPECT_TRUE(log.contains("[script][3]: block 'lock' complete")) << log.text();
    EXPECT_FALSE(l.Tap("chest", "key")) << "fired once";
    EXPECT_EQ(audio.Log().size(), 2u);

    // Saved and restored into a fresh level: fired, and its listeners hear it again.
    qe::CSceneObjectState state;
    l.BlockById("free")->SaveState(state);
    EXPECT_EQ(state.GetFlags(), 1);
    ScriptLevel again({SceneDesc("s", 1, {Square("chest"), Square("lamp"), Square("lamp2")}, {a, free, after, cond})});
    again.level->StartScripts();
    // Loading comes after StartScripts, so the listeners are already waiting when the restored
    // block reports its completion. "after" hears it and takes a tap, though "free" did not fire
    // in this level.
    again.BlockById("free")->LoadState(state);
    EXPECT_TRUE(again.BlockById<CActionBlock>("free")->IsFired());
    EXPECT_FALSE(again.Tap("lamp"));
    EXPECT_TRUE(again.Tap("lamp2")) << "its listener was unblocked by the restore";
}

// Run is called directly, without a tap. The block does have incorrect and alternative commands
// that hide "o", so running one of them in place of the absent correct ones would show.
TEST_F(RuntimeTest, RunWithoutCorrectCommandsReadsNoCommandRecord) {
    qe::CBlockDesc a = Action("only_wrong", 1, "o", "key");
    a.incorrect = Cmd("hide", {"o"});
    a.alternatives = {Alt("axe", Cmd("hide", {"o"}))};
    ScriptLevel l({SceneDesc("s", 1, {Square("o")}, {a, Auto("bare", 2, {}, std::nullopt)})});
    l.level->StartScripts();
    EXPECT_TRUE(l.BlockById("bare")->GetFlags() & CBlockBase::StateComplete) << "no commands: complete at once";
    auto* block = l.BlockById<CActionBlock>("only_wrong");
    block->Run();
    EXPECT_FALSE(block->IsFired());
    EXPECT_FALSE(Hidden(l.Object("o")));
    // A count raised for a command that does not exist would keep the script busy, and a busy
    // script refuses taps.
    EXPECT_EQ(l.Script()->GetRunningCount(), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RuntimeTest, AnEnvironmentBlockWaitsForItsUnblocksAndLocksAgainOnItsBlocks) {
    qe::CBlockDesc env = Block(EBlockKind::kEnvironment, "env", 1);
    env.object = "tree";
    // Completion of block 2 opens this block, and completion of block 3 closes it again. Until
    // then its alternatives can be used repeatedly, unlike an action block, which is spent after
    // firing.
    env.unblocks = {2};
    env.blocks = {3};
    env.alternatives = {Alt("axe", Cmd("play_sound", {"chop"}))};
    qe::CBlockDesc open = Action("open", 2, "a", "");
    // A sleep of zero ends inside the tap, so the block completes and its listener reacts before
    // the next line, with no frame in between.
    open.correct = Cmd("sleep", {"0"});
    qe::CBlockDesc close = Action("close", 3, "b", "");
    close.correct = Cmd("sleep", {"0"});
    ScriptLevel l({SceneDesc("s", 1, {Square("tree"), Square("a"), Square("b")}, {env, open, close})});
    l.level->StartScripts();
    AudioRecorder audio;
    audio.Add("chop");
    EXPECT_FALSE(l.Tap("tree", "axe"));
    EXPECT_TRUE(l.Tap("a"));
    EXPECT_TRUE(l.Tap("tree", "axe"));
    EXPECT_TRUE(l.Tap("tree", "axe")) << "reusable";
    EXPECT_FALSE(l.Tap("tree", "saw"));
    EXPECT_TRUE(l.Tap("b"));
    EXPECT_FALSE(l.Tap("tree", "axe")) << "locked again";
    EXPECT_EQ(audio.Log(), (std::vector<std::string>{"play chop", "play chop"}));
}

TEST_F(RuntimeTest, ASceneBlockStepsThroughPreOpenOpenAndPostOpen) {
    Doors doors;
    qe::CBlockDesc gate = Block(EBlockKind::kScene, "gate", 1);
    gate.object = "door";
    gate.scene = "yard";
    // The steps read below are 0 before use, 8 during pre-open, 16 while the scene opens, 32
    // during post-open and 4 when idle again. The two sleeps and the Doors flag let the test stop
    // in the middle three.
    gate.preopen = Cmd("sleep", {"100"});
    gate.postopen = Cmd("sleep", {"100"});
    qe::CBlockDesc plain = Block(EBlockKind::kScene, "plain", 2);
    plain.object = "hatch";
    plain.scene = "cellar";
    qe::CBlockDesc listener = Auto("listener", 3, {1}, Cmd("hide", {"flag"}));
    qe::CBlockDesc plainListener = Auto("plain_listener", 4, {2}, Cmd("hide", {"flag2"}));
    ScriptLevel l({SceneDesc("s", 1, {Square("door"), Square("hatch"), Square("flag"), Square("flag2")},
                             {gate, plain, listener, plainListener})});
    l.level->StartScripts();
    auto* block = l.BlockById<CSceneBlock>("gate");
    EXPECT_EQ(block->GetStep(), 0u);
    EXPECT_TRUE(l.Tap("door"));
    EXPECT_EQ(block->GetStep(), 8u);
    // One frame ends the pre-open sleep and starts "open_scene". The running count falls to zero
    // here, since the door's command is left out of it, and that gives the first of the two save
    // points.
    l.Frame(100);
    EXPECT_EQ(block->GetStep(), 16u);
    EXPECT_EQ(doors.opened, (std::vector<std::string>{"scene=yard"}));
    EXPECT_FALSE(l.Script()->IsBusy()) << "the door's own command is not counted";
    l.Frame(100);
    EXPECT_EQ(block->GetStep(), 16u) << "until the scene is open";
    doors.open = true;
    l.Frame(0);
    EXPECT_EQ(block->GetStep(), 32u);
    EXPECT_FALSE(Hidden(l.Object("flag")));
    l.Frame(100);
    EXPECT_EQ(block->GetStep(), 4u);
    EXPECT_TRUE(Hidden(l.Object("flag"))) << "outputs notified after post-open";
    EXPECT_EQ(l.owner.calls, 2) << "after pre-open and after post-open";

    // Neither pre- nor post-open commands: straight to "open_scene", then idle without notifying.
    EXPECT_TRUE(l.Tap("hatch"));
    l.Frame(0);
    auto* hatch = l.BlockById<CSceneBlock>("plain");
    EXPECT_EQ(hatch->GetStep(), 4u);
    EXPECT_EQ(doors.opened.back(), "scene=cellar");
    EXPECT_FALSE(Hidden(l.Object("flag2")));
    EXPECT_TRUE(l.Tap("door")) << "a door may be used again";
}

TEST_F(RuntimeTest, ASceneBlockWithoutAnOpenSceneCommandShowsTheBoxAndWaits) {
    qe::CBlockDesc gate = Block(EBlockKind::kScene, "gate", 1);
    gate.object = "door";
    gate.scene = "yard";
    ScriptLevel l({SceneDesc("s", 1, {Square("door")}, {gate})});
    l.level->StartScripts();
    // No Doors object exists here, so "open_scene" is unknown. The tap still counts as taken. The
    // block stays at 16 with no command to finish it, yet the script is not busy, so this does not
    // hold up other taps.
    EXPECT_TRUE(l.Tap("door"));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Error", "Command is not registered: 'open_scene'"}}));
    EXPECT_EQ(l.BlockById<CSceneBlock>("gate")->GetStep(), 16u);
    EXPECT_FALSE(l.Script()->IsBusy());
}

TEST_F(RuntimeTest, ACompiledLevelBuildsTheScriptOfItsLevel) {
    CopyFixture("levels/e2e");
    qe::CLevelManager::GetInstance()->LoadAllLevels(false);
    std::unique_ptr<qe::CLevel> level(qe::CLevelManager::GetInstance()->LoadLevel("e2e", nullptr, nullptr));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->GetScript(), nullptr);
    EXPECT_EQ(level->GetScript()->GetSceneScriptCount(), 2u);
    EXPECT_NE(level->FindScene(mwk::core::CFixedString88("main"))->GetScript(), nullptr);
    // The manager is shared by the whole process. The level goes first, then the manager is
    // emptied, so the next test finds no levels left over.
    level.reset();
    qe::CLevelManager::GetInstance()->Clear();
}

TEST_F(RuntimeTest, EveryBlockKindOfALevelFileRunsEndToEnd) {
    CopyFixture("levels/test1");
    qe::CLevelManager::GetInstance()->LoadAllLevels(false);
    CountingSaveOwner owner;
    std::unique_ptr<qe::CLevel> level(qe::CLevelManager::GetInstance()->LoadLevel("test1", nullptr, &owner));
    ASSERT_NE(level, nullptr);
    qe::scripts::CLevelScript* script = level->GetScript();
    ASSERT_NE(script, nullptr);
    std::uint32_t blocks = 0;
    for (std::size_t i = 0; i < script->GetSceneScriptCount(); ++i) blocks += script->GetSceneScript(i)->GetBlockCount();
    EXPECT_EQ(blocks, script->GetBlockCount());
    EXPECT_GE(blocks, 12u);

    // Starting runs the blocks that name an unknown command and an unknown minigame. Both must
    // report a box and then stand aside: if either stayed in the running count, the script could
    // not become idle below.
    level->StartScripts();
    const std::vector<Box> boxes = Boxes();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box{"Error", "Command is not registered: 'unknown_command'"}),
              boxes.end());
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box{"Error", "Minigame is not registered: 'puzzle'"}), boxes.end());
    EXPECT_TRUE(script->IsBusy()) << "the auto action's fade and the cycle's sleep";
    for (int i = 0; i < 5; ++i) {
        // The clock moves before the level updates, so the commands see the new time. Five rounds
        // give 50 ms, enough for the fade and the sleep; a longer command in the fixture would
        // need more rounds.
        Tick(10);
        level->Update();
    }
    EXPECT_FALSE(script->IsBusy());
    EXPECT_EQ(owner.calls, 1);
    level.reset();
    qe::CLevelManager::GetInstance()->Clear();
}
