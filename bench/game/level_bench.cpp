// One frame of the sample level (1, 1) in the running game at 1366 x 768: the game on the
// headless window, signed in to the local game server, the level window over its owner with
// the HUD in, every production animal, the service animals and the enemies on the field.
//   LevelFrameUpdate: the level window's update and its draw submission on one core, nothing
//     rasterised (a renderer without a device). Goal: under 4 ms.
//   LevelFrameRaster: the whole frame drawn and rasterised by the CPU device on two threads.
//     Goal: under 8 ms.
//   LevelBehaviourWalks: the controller's per-frame walks over the field's sets (each enemy's
//     scaring or product choice, the cats' product choice, the dogs' pairing) with 8 dogs,
//     8 enemies, 8 cats and 60 products on the ground. Goal: under 50 us.
// The world lives in a temporary folder; nothing outlives the run.
#include "game_world.h"

#include "src/game/app/screens.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelowner.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

struct Owner : game::CWindow, game::ILevelOwner {
    void OnLevelResult(int, int) override {}
    void ShowTournamentBegin() override {}
    void StartLevel(int, int) override {}
};

// The running game with the level window open; false from Start with a message when a step fails.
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
        if (game::CTutorialTip* tip = game::CTutorialManager::GetInstance()->GetShownTip().Get()) {
            tip->GetStep()->SetDone(true);
            tip->Hide();
        }
        for (int i = 0; i < 600 && !view.AreStartingObjectsShown(); ++i) m_World.Frame();
        if (!view.AreStartingObjectsShown()) return m_World.Fail("the starting objects did not land");
        if (m_Owner->GetChild() != m_Level) return m_World.Fail("the level ended before play");
        qe::CScene* scene = view.GetScene();
        for (int kind = 0; kind < 4; ++kind)
            for (int n = 0; n < 3; ++n)
                if (game::CProductionPet* pet = game::CreateProductionPet(scene, kind)) pet->StartDrop();
        if (game::CCat* cat = game::CreateCat(scene)) cat->StartDrop();
        if (game::CDog* dog = game::CreateDog(scene)) dog->StartDrop();
        if (game::CBear* bear = game::CreateBear(scene)) bear->StartDrop();
        if (game::CFerret* ferret = game::CreateFerret(scene)) ferret->StartDrop();
        // The animals land and the production animals start producing.
        for (int i = 0; i < 300; ++i) m_World.Frame();
        if (m_Owner->GetChild() != m_Level) return m_World.Fail("the level ended while it was set up");
        m_Level->ToggleAnimalsPanel(false);
        for (int i = 0; i < 20; ++i) m_World.Frame();
        if (m_Owner->GetChild() != m_Level) return m_World.Fail("the level ended while it was set up");
        return true;
    }

    void Stop() {
        m_Owner = game::CWindowRef();
        m_LevelRef = game::CWindowRef();
        m_Level = nullptr;
        m_World.Stop();
    }

    // The level frame alone: the clock, the time system and the window tree.
    void LevelUpdate() {
        m_World.Tick();
        m_Owner->UpdateTree();
    }

    game::CGameWindow& Level() { return *m_Level; }
    bool IsLevelOpen() const { return m_Owner && m_Owner->GetChild() == m_Level; }
    mwk::graphics::CRenderer* AppRenderer() { return m_World.AppRenderer(); }
    const std::string& Error() const { return m_World.Error(); }

private:
    bench::GameWorld m_World;
    game::CWindowRef m_Owner;
    game::CGameWindow* m_Level = nullptr;  // the owner's child
    game::CWindowRef m_LevelRef;           // held: the bench's frames never end the level
};

LevelWorld* g_World = nullptr;

void LevelFrameUpdate(benchmark::State& state) {
    mwk::graphics::CRenderer submission;  // no device: draw calls are submitted, nothing rasterised
    for (auto _ : state) {
        g_World->LevelUpdate();
        g_World->Level().Render(submission);
    }
    if (!g_World->IsLevelOpen()) state.SkipWithError("the level ended during the run");
    state.counters["goal_ms"] = 4.0;
}
BENCHMARK(LevelFrameUpdate)->Unit(benchmark::kMillisecond);

void LevelFrameRaster(benchmark::State& state) {
    mwk::graphics::CRenderer* renderer = g_World->AppRenderer();
    if (!renderer) {
        state.SkipWithError("no CPU device");
        return;
    }
    for (auto _ : state) {
        g_World->LevelUpdate();
        renderer->BeginFrame();
        renderer->Clear(mwk::misc::CColor(0, 0, 0, 255));
        g_World->Level().Render(*renderer);
        renderer->Flush();
        renderer->GetBackend()->Present();
    }
    state.counters["goal_ms"] = 8.0;
}
BENCHMARK(LevelFrameRaster)->Unit(benchmark::kMillisecond);

// Runs last: it fills the field for good.
void LevelBehaviourWalks(benchmark::State& state) {
    game::CLevelView& view = g_World->Level().GetLevelView();
    qe::CScene* scene = view.GetScene();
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
    for (int n = static_cast<int>(view.GetGroundProducts().size()); n < 60; ++n)
        if (game::CProduct* product = game::CProduct::Create(scene, n % 3, {300.0f + 20.0f * (n % 40), 700.0f + 10.0f * (n / 40)}))
            product->PlaceOnGround();
    for (int i = 0; i < 200; ++i) g_World->LevelUpdate();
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LevelWorld world;
    if (!world.Start()) {
        std::fprintf(stderr, "level_bench: %s\n", world.Error().c_str());
        return 1;
    }
    g_World = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_World = nullptr;
    world.Stop();
    benchmark::Shutdown();
    return 0;
}
