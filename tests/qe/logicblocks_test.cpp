// Group, cycle, or, scene event, minigame and external event blocks over compiled levels,
// the minigame registry, and the hint overlay (its squares drawn by the real renderer).
#include "qe/sceneobjectstate.h"
#include "qe/scripts/cheatlist.h"
#include "qe/scripts/commandregistry.h"
#include "qe/scripts/interactiveblocks.h"
#include "qe/scripts/logicblocks.h"
#include "qe/scripts/minigameregistry.h"
#include "qe_test_kit.h"
#include "script_test_kit.h"

using namespace qe_test;
using qe::EBlockKind;
using qe::scripts::CActionBlock;
using qe::scripts::CBlockBase;
using qe::scripts::CCheatList;
using qe::scripts::CMinigameBlock;

namespace {

using Id = mwk::core::CFixedString88;

// A command "count" that adds one to `counter` and finishes at once.
struct Counter {
    // The stored lambda keeps `this`, so a Counter must stay in place and outlive every script
    // that can run "count". The tests declare it before their ScriptLevel, which is therefore
    // destroyed first.
    Counter() {
        qe::scripts::CCommandRegistry::GetInstance()->Register(
            "count", [this](const unsigned char*, qe::CScene* s, qe::CSceneView*) {
                // Counted when the command is created, not in Update, so the number tells how
                // often a block started it.
                ++count;
                return new Done(s);
            });
    }
    // The registry is a singleton shared by the tests; an entry left behind would point to a dead
    // Counter.
    ~Counter() { qe::scripts::CCommandRegistry::GetInstance()->Unregister("count"); }
    struct Done : qe::scripts::CCommandBase {
        // Finished before the first Update, which lets a whole chain of such commands run inside
        // one call.
        explicit Done(qe::CScene* s) : CCommandBase(s, nullptr) { m_Finished = true; }
        void Update() override {}
    };
    int count = 0;
};

// A tap on `object` runs the block's `correct` command. Other blocks refer to it by `guid`, while
// the tests look it up by `id`. The default command sleeps for 0, for tests that only care that
// the block fired.
qe::CBlockDesc Tapped(const std::string& id, std::uint64_t guid, const std::string& object,
                      qe::CCommandDesc command = Cmd("sleep", {"0"})) {
    qe::CBlockDesc b = Block(EBlockKind::kAction, id, guid);
    b.object = object;
    b.correct = std::move(command);
    return b;
}

// Needs no tap: it starts once its `unblocks` inputs have completed. Its command goes into
// `commands`, not into `correct` as for a tapped block.
qe::CBlockDesc Auto(const std::string& id, std::uint64_t guid, std::vector<std::uint64_t> unblocks,
                    qe::CCommandDesc command) {
    qe::CBlockDesc b = Block(EBlockKind::kAutoAction, id, guid);
    b.unblocks = std::move(unblocks);
    b.commands = std::move(command);
    return b;
}

class LogicTest : public QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        Tick(1);
    }
    // Looks at the one bit only, since a block can carry others: the external event test sees 4
    // set on a block that is not complete.
    static bool Complete(const CBlockBase* b) { return (b->GetFlags() & CBlockBase::StateComplete) != 0; }
};

// A minigame that records what is done to it.
struct Game : qe::scripts::IMinigame {
    void Start() override { log.push_back("start"); }
    void Finish() override { log.push_back("finish"); }
    qe::CSceneObject* GetHintObject() override { return hint; }
    std::vector<std::string> log;
    qe::CSceneObject* hint = nullptr;
};

}  // namespace

TEST_F(LogicTest, AGroupLocksItsMembersUntilItsUnblocksCompleteAndAgainOnItsBlocks) {
    qe::CBlockDesc group = Block(EBlockKind::kGroup, "group", 10);
    group.unblocks = {1};
    group.blocks = {2};
    group.members = {20, 21};
    ScriptLevel l({SceneDesc("s", 1, {Square("a"), Square("b"), Square("m"), Square("n")},
                             {Tapped("opener", 1, "a"), Tapped("closer", 2, "b"), Tapped("member", 20, "m"),
                              Tapped("twin", 21, "n"), Tapped("twin2", 21, "n"), group})});
    auto* g = l.BlockById<qe::scripts::CGroupBlock>("group");
    EXPECT_EQ(g->GetMembers().size(), 2u) << "two blocks share guid 21: the list holds member_count entries";
    l.level->StartScripts();
    EXPECT_FALSE(l.BlockById<CActionBlock>("member")->IsAvailable());
    EXPECT_FALSE(l.Tap("m"));
    EXPECT_TRUE(l.Tap("a"));
    // Only asked, not tapped: if "member" fired here, the refused tap at the end could come from
    // its having fired already instead of from the lock.
    EXPECT_TRUE(l.BlockById<CActionBlock>("member")->IsAvailable());
    EXPECT_TRUE(l.Tap("b"));
    EXPECT_FALSE(l.Tap("m")) << "locked again by its block input";
}

// At start the cycle completes, "first" counts to 1 and "second" begins its sleep of 100. When
// that ends, guid 21 is found in `loops`, the cycle completes anew and "first" counts to 2, then
// to 3 after another 100.
TEST_F(LogicTest, ACycleCompletesAtStartAndReplaysItsChainOnEachLoop) {
    Counter counter;
    qe::CBlockDesc cycle = Block(EBlockKind::kCycle, "cycle", 10);
    cycle.members = {20, 21};
    cycle.loops = {21};
    ScriptLevel l({SceneDesc("s", 1, {Square("o")},
                             {Auto("first", 20, {10}, Cmd("count")), Auto("second", 21, {20}, Cmd("sleep", {"100"})),
                              cycle})});
    l.level->StartScripts();
    EXPECT_EQ(counter.count, 1);
    l.Frame(100);
    EXPECT_EQ(counter.count, 2);
    l.Frame(100);
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(l.Script()->GetRunningCount(), 1) << "the second link waits again";
}

// The single link is both member and loop end, and its command finishes at once, so each
// completion restarts the chain within the same StartScripts call. That call has to return by
// itself.
TEST_F(LogicTest, ACycleOfInstantLinksIsCutInsteadOfRecursingForever) {
    Counter counter;
    qe::CBlockDesc cycle = Block(EBlockKind::kCycle, "cycle", 10);
    cycle.members = {20};
    cycle.loops = {20};
    ScriptLevel l({SceneDesc("s", 1, {Square("o")}, {Auto("link", 20, {10}, Cmd("count")), cycle})});
    LogCapture log;
    l.level->StartScripts();
    // The bounds are loose, 2 to 999 runs, so the test does not depend on the exact depth at which
    // the chain is cut.
    EXPECT_GT(counter.count, 1);
    EXPECT_LT(counter.count, 1000);
    EXPECT_TRUE(log.contains("endless chain")) << log.text().substr(0, 400);
}

TEST_F(LogicTest, AnOrBlockCompletesOnItsFirstInputAndABlockedOneOnUnblock) {
    qe::CBlockDesc any = Block(EBlockKind::kOr, "any", 10);
    any.inputs = {1, 2, 3};
    ScriptLevel l({SceneDesc("s", 1, {Square("a"), Square("b"), Square("c")},
                             {Tapped("a", 1, "a"), Tapped("b", 2, "b"), Tapped("c", 3, "c"), any})});
    l.level->StartScripts();
    // Started after StartScripts, so the count below covers the three taps alone.
    LogCapture log;
    EXPECT_TRUE(l.Tap("b"));
    CBlockBase* orBlock = l.BlockById("any");
    EXPECT_EQ(orBlock->GetFlags(), 1u | 4u);
    // Inputs that arrive after completion change neither the flags nor the log.
    EXPECT_TRUE(l.Tap("a"));
    EXPECT_TRUE(l.Tap("c"));
    EXPECT_EQ(orBlock->GetFlags(), 1u | 4u);
    EXPECT_EQ(log.count("block 'any' complete"), 1u) << log.text();

    // An input that arrives while the block is blocked is not lost: the block stays incomplete at
    // first, then Unblock alone completes it, with no further input.
    orBlock->Reset();
    orBlock->Block();
    l.BlockById("a")->Complete(false);
    EXPECT_FALSE(Complete(orBlock));
    orBlock->Unblock();
    EXPECT_TRUE(Complete(orBlock));
}

TEST_F(LogicTest, SceneEventBlocksFireOnTheirOwnEvent) {
    qe::CBlockDesc open = Block(EBlockKind::kSceneEvent, "on_open", 10);
    open.eventOpen = true;
    // `eventOpen` keeps its default here, which makes this a block for closings. It also has a
    // command, unlike "on_open", and so completes once and stays complete.
    qe::CBlockDesc close = Block(EBlockKind::kSceneEvent, "on_close", 11);
    close.commands = Cmd("hide", {"o"});
    ScriptLevel l({SceneDesc("s", 1, {Square("o")}, {open, close})});
    l.level->StartScripts();
    qe::scripts::CSceneScript* script = l.level->GetScene(0)->GetScript();
    LogCapture log;
    script->OnSceneEvent(true);
    script->OnSceneEvent(true);
    EXPECT_EQ(log.count("block 'on_open' complete"), 2u) << "without commands: at every opening";
    EXPECT_FALSE(Complete(l.BlockById("on_open")));
    EXPECT_FALSE(l.Object("o")->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "a close block ignores openings";
    script->OnSceneEvent(false);
    EXPECT_TRUE(l.Object("o")->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_TRUE(Complete(l.BlockById("on_close")));
    script->OnSceneEvent(false);
    EXPECT_EQ(log.count("block 'on_close' complete"), 1u);
    // One call for the whole test: neither the two openings nor the second closing adds another.
    EXPECT_EQ(l.owner.calls, 1);
}

TEST_F(LogicTest, MinigamesStartByNameAndCountAsRunningUntilTheyEnd) {
    qe::CBlockDesc mg = Block(EBlockKind::kMinigame, "puzzle", 10);
    mg.minigame = "tiles";
    mg.unblocks = {1};
    // Has no unblock input, so it tries to start its unregistered minigame as soon as the scripts
    // start.
    qe::CBlockDesc stray = Block(EBlockKind::kMinigame, "stray", 11);
    stray.minigame = "x";
    ScriptLevel l({SceneDesc("s", 1, {Square("a"), Square("board")},
                             {Tapped("opener", 1, "a"), Auto("after", 20, {10}, Cmd("sleep", {"0"})), mg, stray})});
    Game game;
    game.hint = l.Object("board");
    struct Heard {
        std::string name;
        qe::scripts::IMinigame* game = nullptr;
    } heard;
    auto* registry = qe::scripts::CMinigameRegistry::GetInstance();
    // The factory hands out the address of a local, so the test relies on the block not deleting
    // the game when it ends.
    registry->Register(Id("tiles"), [&](const char*) { return &game; });
    registry->SetListener(
        [](const char* name, qe::scripts::IMinigame* g, void* data) {
            *static_cast<Heard*>(data) = {name, g};
        },
        &heard);
    l.level->StartScripts();
    // Compares the whole list, so it also shows that the registered "tiles" raised no box.
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Error", "Minigame is not registered: 'x'"}}));
    auto* block = l.BlockById<CMinigameBlock>("puzzle");
    EXPECT_EQ(l.BlockById<CMinigameBlock>("stray")->GetMinigame(), nullptr);
    EXPECT_EQ(block->GetMinigame(), nullptr) << "waits for its unblock input";

    EXPECT_TRUE(l.Tap("a"));
    EXPECT_EQ(block->GetMinigame(), &game);
    EXPECT_EQ(game.GetOwner(), block);
    EXPECT_EQ(game.log, (std::vector<std::string>{"start"}));
    EXPECT_EQ(heard.name, "tiles");
    EXPECT_EQ(heard.game, &game);
    EXPECT_TRUE(l.Script()->IsBusy()) << "a running minigame counts";
    // Taken while the minigame runs, because the tap on "a" may have added calls of its own.
    const int saves = l.owner.calls;

    // Run on the owner of a started minigame ends it. Finish is called at once, but the block
    // completes only in the next frame, even one of 0 ms.
    game.GetOwner()->Run();  // the minigame ends
    EXPECT_EQ(game.log, (std::vector<std::string>{"start", "finish"}));
    EXPECT_FALSE(Complete(block));
    l.Frame(0);
    EXPECT_TRUE(Complete(block));
    EXPECT_EQ(block->GetMinigame(), nullptr);
    EXPECT_FALSE(l.Script()->IsBusy());
    EXPECT_EQ(l.owner.calls, saves + 1) << "its listener's command ran and ended inside the minigame's end";

    // Run without a started minigame (the overlay's shortcut): completes, the count stays balanced.
    auto* strayBlock = l.BlockById<CMinigameBlock>("stray");
    strayBlock->Run();
    l.Frame(0);
    EXPECT_TRUE(Complete(strayBlock));
    // A count lowered without a matching start would show here as -1.
    EXPECT_EQ(l.Script()->GetRunningCount(), 0);
    // Both entries refer to locals of this test and the registry outlives them, so they have to go
    // before the test returns.
    registry->Unregister(Id("tiles"));
    registry->SetListener(nullptr, nullptr);
}

TEST_F(LogicTest, AnExternalEventBlockHearsItsUnblocksAndRestoresItsCompletion) {
    qe::CBlockDesc ev = Block(EBlockKind::kExternalEvent, "ext", 10);
    ev.unblocks = {1, 2};
    ev.arguments = {{"k", "v"}, {"k2", "v2"}};
    qe::CBlockDesc any = Block(EBlockKind::kOr, "any", 11);
    any.inputs = {10};
    ScriptLevel l({SceneDesc("s", 1, {Square("a")}, {Tapped("a", 1, "a"), ev, any})});
    l.level->StartScripts();
    CBlockBase* ext = l.BlockById("ext");
    EXPECT_TRUE(ext->UsesInput(l.BlockById("a")));
    EXPECT_FALSE(Complete(ext));
    // Flag 1 stands for a completed block in the saved state. Loading it completes "ext" without a
    // tap on "a", and the or block only notes the input as flag 4 without completing itself.
    qe::CSceneObjectState state;
    state.SetFlags(1);
    ext->LoadState(state);
    EXPECT_TRUE(Complete(ext));
    EXPECT_TRUE(l.BlockById("any")->GetFlags() & 4u) << "its listener heard it while loading";
    EXPECT_FALSE(Complete(l.BlockById("any")));
}

// The hint overlay.

class HintTest : public LogicTest {};

TEST_F(HintTest, HintsSpreadAroundTheirObjectAndTurnDarkRedWhenUnavailable) {
    qe::CBlockDesc locked = Tapped("locked", 3, "pic");
    // Waits for guid 99, which waits for guid 98, which no block has, so it stays locked for the
    // whole test.
    locked.unblocks = {99};
    ScriptLevel l({SceneDesc("s", 1, {ImageDesc("pic", "none", 40, 30, 8, 8)},
                             {Tapped("one", 1, "pic"), Tapped("two", 2, "pic"), locked,
                              Auto("never", 99, {98}, Cmd("sleep", {"0"}))})});
    l.level->StartScripts();
    CCheatList* cheats = l.level->GetScene(0)->GetScript()->GetCheats();
    // An ASSERT, because the lines below index into the lists.
    ASSERT_EQ(cheats->GetAvailable().size(), 2u);
    ASSERT_EQ(cheats->GetUnavailable().size(), 1u);
    auto at = [](const auto& c) { return std::make_pair(c->GetX(), c->GetY()); };
    // With the picture at 40, 30 the first square starts 12 to the left and above, at 28, 18. The
    // next ones go 27 to the left, 28 - 27 = 1, and 27 to the right, 28 + 27 = 55. The places
    // follow the order of the blocks across both lists.
    EXPECT_EQ(at(cheats->GetAvailable()[0]), std::make_pair(28, 18));
    EXPECT_EQ(at(cheats->GetAvailable()[1]), std::make_pair(1, 18));
    EXPECT_EQ(at(cheats->GetUnavailable()[0]), std::make_pair(55, 18));

    EXPECT_TRUE(l.Tap("pic"));  // "one" fires and is no longer available
    EXPECT_EQ(cheats->GetAvailable().size(), 1u);
    EXPECT_EQ(cheats->GetUnavailable().size(), 2u) << "moved, not added";
    EXPECT_FALSE(cheats->GetUnavailable()[1]->IsAvailable());
    EXPECT_EQ(at(cheats->GetUnavailable()[1]), std::make_pair(28, 18)) << "the same square, now dark red";

    RenderProbe probe;
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.renderer().BeginFrame());
    l.level->GetScene(0)->GetScript()->RenderCheats(probe.renderer());
    EXPECT_TRUE(probe.Draws().empty()) << "disabled: nothing drawn";
    // The point lies on the locked block's square, so a disabled overlay ignores clicks as well as
    // drawing nothing.
    EXPECT_FALSE(l.level->GetScene(0)->HitTestCheats({60, 20}));
#if QE_HINT_OVERLAY
    cheats->SetEnabled(true);
    l.level->GetScene(0)->GetScript()->RenderCheats(probe.renderer());
    // Drawn a second time to show that the missing font is reported once and not per frame.
    l.level->GetScene(0)->GetScript()->RenderCheats(probe.renderer());
    const auto frame = probe.Frame();
    // Each point is read against the corners above: 40, 30 lies inside the square from 28, 18, and
    // 10, 30 inside the one from 1, 18, while x = 28 is the first square's left edge.
    EXPECT_EQ(frame.at(40, 30), 0xFFC80000u) << "the fired block's square, dark red";
    EXPECT_EQ(frame.at(10, 30), 0xFFFFFFFFu) << "available: white";
    EXPECT_EQ(frame.at(28, 30), 0xFF000000u) << "black outline";
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Warning", "Font 'cheatfont' is not found. Cheat's tooltips are disabled."}}))
        << "once";

    // A click on the locked block's square runs it past its unblock input.
    EXPECT_FALSE(l.level->GetScene(0)->HitTestCheats({5, 5}));
    // The square starts at 55, 18, so 60, 20 hits it, whereas 5, 5 is above all three.
    EXPECT_TRUE(l.level->GetScene(0)->HitTestCheats({60, 20}));
    EXPECT_TRUE(l.BlockById<CActionBlock>("locked")->IsFired());
#endif
}

// The scene has no objects at all. The hint is still created and listed as available, with 0, 0 as
// its position.
TEST_F(HintTest, AHintWithoutItsObjectShowsTheBoxAndSitsAtTheOrigin) {
    ScriptLevel l({SceneDesc("s", 1, {}, {Tapped("lost", 1, "gone")})});
    l.level->StartScripts();
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"CCheat ctr", "Can't find scene object in block 'lost'!"}}));
    CCheatList* cheats = l.level->GetScene(0)->GetScript()->GetCheats();
    ASSERT_EQ(cheats->GetAvailable().size(), 1u);
    EXPECT_EQ(cheats->GetAvailable()[0]->GetX(), 0);
    EXPECT_EQ(cheats->GetAvailable()[0]->GetY(), 0);
}
