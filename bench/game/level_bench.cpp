// The sample level (1, 1) as a player sees it, in the running game: the game full screen on a
// headless 16:9 desktop (1920 x 1080), and in a process of its own on a 21:9 one (2560 x 1080),
// the field filling the whole screen each time (--screen WxH runs one), signed in to the local
// game server, the level window over its owner with the HUD
// in, every starting object landed and the level's clock running. On the field when each
// timed run starts: 12 production animals (chickens, pigs and cows that walk, eat the grass
// the player keeps planting and lay; bees that hover and lay), 2 cats that carry the
// products to the depot, 2 dogs, and a bear and a ferret (during the run the enemies take
// animals and the dogs drive them off; more come on the level's schedule).
//   LevelFrame: one pass of the player's loop (window messages, the application's tick with
//     the level's update, the application's frame submitted into the CPU device and
//     presented) on one core, the device's rasterising taken out. Goal: under 4 ms.
//   LevelFrameRaster: the same pass with the frame rasterised on two threads. Goal: under
//     8 ms; the process's CPU per pass over all its threads: under 4 ms.
//   LevelBehaviourWalks: the controller's per-frame walks over the field's sets (each enemy's
//     scaring or product choice, the cats' product choice, the dogs' pairing) with 8 dogs,
//     8 enemies, 8 cats and 60 products on the ground. Goal: under 50 us.
// Each frame bench prints what the frame held (the scene's live objects, the device's draw
// calls and sprites), the field when the timed frames began, the products collected and the
// level's played seconds before and after, so a reader sees that the frame is full and the
// level is playing. The world lives in a temporary folder; nothing outlives the run.
#include "game_world.h"

#include "src/game/app/screens.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelowner.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/well.h"
#include "src/game/live/tutorialmanager.h"

#include "qe/scene.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <win32/window.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Owner : game::CWindow, game::ILevelOwner {
    void OnLevelResult(int, int) override {}
    void ShowTournamentBegin() override {}
    void StartLevel(int, int) override {}
};

// The running game with the level window open and playing; false from Start with a message
// when a step fails.
class LevelWorld {
public:
    ~LevelWorld() { Stop(); }

    bool Start() {
        if (!m_World.Start("level_bench", true)) return false;
        m_Owner = game::CWindowRef(new Owner());
        game::CScreens::GetInstance().SwitchTo(m_Owner);
        m_World.Frame();
        m_Level = new game::CGameWindow(1, 1);
        m_LevelRef = game::CWindowRef(m_Level);
        m_Owner->ShowChildWindow(mwk::gui::CBaseWindowRef(m_Level));
        game::CLevelView& view = m_Level->GetLevelView();
        for (int i = 0; i < 600 && view.GetStartStage() == 0; ++i) m_World.Frame();
        for (int i = 0; i < 600 && !view.AreStartingObjectsShown(); ++i) m_World.Frame();
        if (!view.AreStartingObjectsShown()) return m_World.Fail("the starting objects did not land");
        if (!IsLevelOpen()) return m_World.Fail("the level ended before play");
        // The bench times play, not the tutorial: a tip stops the level's clock until the
        // player answers it, and opening the level set the steps of missions without stars
        // back to not done. So every step is marked done and a shown tip is closed (the
        // tutorial's own road is covered by the level and live tests).
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        std::vector<int> steps;
        for (int step = 0; step <= 1000; ++step) steps.push_back(step);
        tutorial->MarkStepsDone(steps);
        if (game::CTutorialTip* tip = tutorial->GetShownTip().Get()) tip->Hide();
        qe::CScene* scene = view.GetScene();
        for (int n = 0; n < 2; ++n) {
            if (game::CCat* cat = game::CreateCat(scene)) cat->StartDrop();
            if (game::CDog* dog = game::CreateDog(scene)) dog->StartDrop();
        }
        std::string why;
        if (!Restock(why)) return m_World.Fail(why);
        // The animals walk, eat and lay for 90 s of play before anything is timed: the field
        // is in full swing, and a level that could end in play (its time or goals in reach)
        // ends here, in every run, however briefly the benchmarks then run.
        for (int i = 0; i < kSetUpPlayMs / 16; ++i) {
            if (i % 15 == 0) Tend();
            m_World.Frame();
        }
        if (!IsLevelOpen()) return m_World.Fail("the level ended while it was set up");
        if (!Restock(why)) return m_World.Fail(why);
        if (!view.GetArrivingAnimals().empty())
            return m_World.Fail("animals are still falling (played ms " +
                                std::to_string(view.GetPlayedMilliseconds()) + ")");
        m_Level->ToggleAnimalsPanel(false);
        for (int i = 0; i < 20; ++i) PlayerFrame();
        if (!IsLevelOpen()) return m_World.Fail("the level ended while it was set up");
        if (view.IsPaused() || tutorial->GetShownTip().Get()) return m_World.Fail("the level is paused or a tip is up");
        return true;
    }

    void Stop() {
        m_Owner = game::CWindowRef();
        m_LevelRef = game::CWindowRef();
        m_Level = nullptr;
        m_World.Stop();
    }

    static constexpr int kSetUpPlayMs = 90000;

    // One pass of the player's loop with the player's hand in it: twice a second, while the
    // field has fewer than kTufts tufts of grass, a tap plants one somewhere on the field, or,
    // with the well dry, pays for its refill, so that the animals eat and lay instead of
    // starving, and a full depot sells a box, so that the field stays alike from frame to frame.
    static constexpr std::size_t kTufts = 16;
    void PlayerFrame() {
        if (++m_Pass % 15 == 0) Tend();
        m_World.PlayerFrame();
    }

    void Tend() {
        game::CLevelView& view = View();
        // A depot with no room for what lies on the field is sold off a box at a time, as a
        // player sends its goods to town, so that the cats go on carrying.
        if (game::CDepot* depot = view.GetDepot(); depot && !depot->GetBoxes().empty())
            for (game::CProduct* product : view.GetGroundProducts())
                if (!depot->CanStore(product->GetKind(), 1)) {
                    const game::ProductItem box = depot->GetBoxes().front();
                    depot->TakeProduct(box.GetProductIndex(), box.GetCount());
                    break;
                }
        game::CWell* well = view.GetWell();
        if (well && well->GetWater() <= 0.0f) {
            const mwk::misc::CPoint2f at = well->GetPosition();
            view.TapWellOrGrass({static_cast<std::int32_t>(at.X), static_cast<std::int32_t>(at.Y)});
            return;
        }
        game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
        if (area && area->GetTufts().size() < kTufts) {
            const mwk::misc::CPoint2f at = area->GetRandomPoint();
            view.TapWellOrGrass({static_cast<std::int32_t>(at.X), static_cast<std::int32_t>(at.Y)});
        }
    }

    // Before each timed run, as a player buys animals: production animals dropped until 12
    // are on the field (chickens, pigs, cows and bees in turn), and a bear and a ferret while
    // it has fewer than two enemies, all landed (a drop takes about 3 s). So each run starts
    // with a full field; in play the enemies take animals and the dogs drive the enemies off.
    // False with `why` when a drop did not land.
    bool Restock(std::string& why) {
        game::CLevelView& view = View();
        for (std::size_t n = view.GetProductionPets().size(); n < 12; ++n)
            if (game::CProductionPet* pet = game::CreateProductionPet(view.GetScene(), static_cast<int>(n % 4)))
                pet->StartDrop();
        for (std::size_t n = view.GetEnemies().size(); n < 2; ++n)
            if (game::CEnemy* enemy = n % 2 ? static_cast<game::CEnemy*>(game::CreateFerret(view.GetScene()))
                                            : static_cast<game::CEnemy*>(game::CreateBear(view.GetScene())))
                enemy->StartDrop();
        for (int i = 0; i < 600 && IsLevelOpen() && !view.GetArrivingAnimals().empty(); ++i) PlayerFrame();
        if (view.GetArrivingAnimals().empty()) return true;
        // An ended level pauses behind its end window: nothing lands there.
        why = IsLevelOpen() ? "the animals did not land" : "the level ended, so the animals did not land";
        return false;
    }

    bench::FrameContent Content() {
        bench::FrameContent content = m_World.RecordFrame();
        content.objects = static_cast<int>(View().GetScene()->GetLiveObjects().size());
        return content;
    }

    game::CLevelView& View() { return m_Level->GetLevelView(); }
    // The level on screen and playing: not ended (a won or lost level stays its owner's child
    // under its end window).
    bool IsLevelOpen() const {
        return m_Level && m_Owner && m_Owner->GetChild() == m_Level && !m_Level->GetLevelView().IsLevelEnded();
    }
    bench::GameWorld& World() { return m_World; }
    const std::string& Error() const { return m_World.Error(); }

private:
    bench::GameWorld m_World;
    game::CWindowRef m_Owner;
    game::CGameWindow* m_Level = nullptr;  // the owner's child
    game::CWindowRef m_LevelRef;           // held: the bench's frames never end the level
    int m_Pass = 0;
};

LevelWorld* g_World = nullptr;

// The field when the timed frames start (the animals, the products on the ground, the dogs,
// the cats and the enemies); the played seconds at the start and at the end of the run (the
// clock must advance), and the products collected by then.
struct Field {
    int playedMs = 0;
    std::size_t animals = 0, producers = 0, products = 0, dogs = 0, cats = 0, enemies = 0;
};

Field TakeField() {
    game::CLevelView& view = g_World->View();
    return {view.GetPlayedMilliseconds(), view.GetAnimals().size(), view.GetProductionPets().size(),
            view.GetGroundProducts().size(), view.GetDogs().size(), view.GetCats().size(), view.GetEnemies().size()};
}

void FieldCounters(benchmark::State& state, const Field& field) {
    game::CLevelView& view = g_World->View();
    state.counters["played_s_from"] = field.playedMs / 1000.0;
    state.counters["played_s_to"] = view.GetPlayedMilliseconds() / 1000.0;
    state.counters["animals"] = static_cast<double>(field.animals);
    state.counters["producers"] = static_cast<double>(field.producers);
    state.counters["products"] = static_cast<double>(field.products);
    state.counters["dogs"] = static_cast<double>(field.dogs);
    state.counters["cats"] = static_cast<double>(field.cats);
    state.counters["enemies"] = static_cast<double>(field.enemies);
    int collected = 0;
    for (int product = 0; product < game::CLevelData::kProducts; ++product)
        collected += view.GetLevelData()->GetStatCounter(game::CLevelData::kStatProducts + product);
    state.counters["collected"] = collected;
    if (!g_World->IsLevelOpen()) state.SkipWithError("the level ended during the run");
    else if (view.GetPlayedMilliseconds() <= field.playedMs) state.SkipWithError("the level's clock stood still");
}

void LevelFrame(benchmark::State& state) {
    std::string why;
    if (!g_World->Restock(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bench::FrameContent content = g_World->Content();
    const Field field = TakeField();
    bench::OneCoreFrames(state, g_World->World(), [] { g_World->PlayerFrame(); }, content, 4.0);
    FieldCounters(state, field);
}
BENCHMARK(LevelFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void LevelFrameRaster(benchmark::State& state) {
    std::string why;
    if (!g_World->Restock(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bench::FrameContent content = g_World->Content();
    const Field field = TakeField();
    bench::RasterFrames(state, g_World->World(), [] { g_World->PlayerFrame(); }, content, 8.0, 4.0);
    FieldCounters(state, field);
}
BENCHMARK(LevelFrameRaster)->Unit(benchmark::kMillisecond)->UseManualTime();

// Runs last: it fills the field for good.
void LevelBehaviourWalks(benchmark::State& state) {
    game::CLevelView& view = g_World->View();
    qe::CScene* scene = view.GetScene();
    for (int n = static_cast<int>(view.GetGroundProducts().size()); n < 60; ++n)
        if (game::CProduct* product = game::CProduct::Create(scene, n % 3, {1119.0f + 20.0f * (n % 40), 700.0f + 10.0f * (n / 40)}))
            product->PlaceOnGround();
    // The dogs drive enemies off while the others still fall: the sets are topped up until each
    // holds 8 once everything has landed.
    const auto full = [&] { return view.GetDogs().size() >= 8 && view.GetCats().size() >= 8 && view.GetEnemies().size() >= 8; };
    for (int round = 0; round < 10 && g_World->IsLevelOpen() && !full(); ++round) {
        std::vector<game::CPet*> added;
        for (int n = static_cast<int>(view.GetDogs().size()); n < 8; ++n)
            if (game::CDog* dog = game::CreateDog(scene)) added.push_back(dog);
        for (int n = static_cast<int>(view.GetCats().size()); n < 8; ++n)
            if (game::CCat* cat = game::CreateCat(scene)) added.push_back(cat);
        for (int n = static_cast<int>(view.GetEnemies().size()); n < 8; ++n)
            if (game::CEnemy* enemy = n % 2 ? static_cast<game::CEnemy*>(game::CreateFerret(scene))
                                            : static_cast<game::CEnemy*>(game::CreateBear(scene)))
                added.push_back(enemy);
        for (game::CPet* pet : added) pet->StartDropAtOnce();
        for (int i = 0; i < 200 && !view.GetArrivingAnimals().empty(); ++i) g_World->World().Frame();
    }
    if (!g_World->IsLevelOpen()) {
        state.SkipWithError("the level ended before the walks");
        return;
    }
    if (!full()) {
        const std::string why = "of 8 dogs, cats and enemies each " + std::to_string(view.GetDogs().size()) + ", " +
                                std::to_string(view.GetCats().size()) + " and " + std::to_string(view.GetEnemies().size()) +
                                " landed (" + std::to_string(view.GetArrivingAnimals().size()) + " still falling)";
        state.SkipWithError(why.c_str());
        return;
    }
    const std::vector<game::CEnemy*> enemies(view.GetEnemies().begin(), view.GetEnemies().end());
    for (auto _ : state) {
        for (game::CEnemy* enemy : enemies)
            if (view.GetEnemies().count(enemy)) view.RunEnemyBehaviour(enemy);
        view.RunCats();
        for (std::size_t i = 0; i < view.GetDogs().size(); ++i) {
            game::CLevelView::DogTarget target;
            benchmark::DoNotOptimize(view.FindClosestDogTarget(target));
        }
    }
    state.counters["dogs"] = static_cast<double>(view.GetDogs().size());
    state.counters["enemies"] = static_cast<double>(view.GetEnemies().size());
    state.counters["cats"] = static_cast<double>(view.GetCats().size());
    state.counters["products"] = static_cast<double>(view.GetGroundProducts().size());
    state.counters["goal_us"] = 50.0;
}
BENCHMARK(LevelBehaviourWalks)->Unit(benchmark::kMicrosecond);

// A game of its own for each screen: one process each (the game's singletons live for a process).
// With --screen WxH it times that screen; without, it runs itself for 1920x1080 and 2560x1080.
int RunScreen(UINT width, UINT height) {
    compat::VirtualDisplay display;
    display.desktop = compat::DisplayMode{width, height, 60, 32};
    display.workArea = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height) - 40};
    display.modes = {display.desktop};
    compat::SetVirtualDisplay(display);
    std::printf("[level_bench] screen %ux%u\n", width, height);
    std::fflush(stdout);
    LevelWorld world;
    if (!world.Start()) {
        std::fprintf(stderr, "level_bench: %ux%u: %s\n", width, height, world.Error().c_str());
        return 1;
    }
    g_World = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_World = nullptr;
    world.Stop();
    compat::ResetVirtualDisplay();
    return 0;
}

int RunEachScreen(int argc, char** argv) {
    int failed = 0;
    for (const char* screen : {"1920x1080", "2560x1080"}) {
        std::vector<char*> args{argv[0], const_cast<char*>("--screen"), const_cast<char*>(screen)};
        args.insert(args.end(), argv + 1, argv + argc);
        args.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "level_bench: the run at %s failed\n", screen);
            failed = 1;
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    UINT width = 0, height = 0;
    if (argc >= 3 && std::string(argv[1]) == "--screen") {
        if (std::sscanf(argv[2], "%ux%u", &width, &height) != 2 || width == 0 || height == 0 || width > 8192 ||
            height > 8192) {
            std::fprintf(stderr, "level_bench: --screen takes WIDTHxHEIGHT, not '%s'\n", argv[2]);
            return 2;
        }
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    } else {
        return RunEachScreen(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    const int rc = RunScreen(width, height);
    benchmark::Shutdown();
    return rc;
}
