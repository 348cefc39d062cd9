// The scene view transform on scenes compiled from level XML by the real level manager: the
// fit to the design size, the view/scene conversions and the scene's per-frame object step.
#include "src/game/level/sceneviewtransform.h"

#include "qe/groupobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "gui_test_kit.h"
#include "qe/scene.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs while the program's static objects are initialised, before main and so before the tests
// here. The comma operator drops the call's result and gives the variable true to hold.
[[maybe_unused]] const bool g_transform_folders = (mwk_test::UsePrivateDataFolders(), true);

// Writes the level of empty scenes named by their sizes ("S1366x768") and loads it.
std::unique_ptr<qe::CLevel> LoadFitLevel(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "levels" / "FitLevel";
    std::filesystem::create_directories(folder);
    std::string scenes;
    // Each string is used in two forms: "800 600" becomes the id S800x600, with the space turned
    // into x, and stays as it is in size="800 600" and work_area="0 0 800 600". "0 0" makes the
    // scene without a size.
    for (const char* size : {"1024 768", "1366 768", "800 600", "1000 600", "0 0"}) {
        std::string id = std::string("S") + size;
        id[id.find(' ')] = 'x';
        scenes += "<scene id=\"" + id + "\"/>";
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the level manager reads it.
        std::ofstream(folder / (id + ".xml")) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene id=\"" << id
                                              << "\" size=\"" << size << "\" work_area=\"0 0 " << size
                                              << "\"><objects/><scripts/></scene>\n";
    }
    std::ofstream(folder / "level.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<level id=\"FitLevel\"><scenes>"
                                        << scenes << "</scenes></level>\n";
    // No path is passed here: both fixtures make root the current directory before they call this
    // function. The list is read anew because the level was written only just now.
    qe::CLevelManager::GetInstance()->LoadAllLevels(true);
    return std::unique_ptr<qe::CLevel>(qe::CLevelManager::GetInstance()->LoadLevel("FitLevel", nullptr, nullptr));
}

// Gives each test its own folder with the fit level, loaded while that folder is the current
// directory. TearDown undoes it in reverse: the level, the manager's list, then the directory.
class TransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        level = LoadFitLevel(dir.path());
        ASSERT_NE(level, nullptr);
    }
    void TearDown() override {
        level.reset();
        // The level list holds only this test's level: later tests load their own.
        qe::CLevelManager::GetInstance()->Clear();
        // The current directory belongs to the whole process, and Windows does not delete a
        // directory that is current, so the old one is back before dir is destroyed.
        std::filesystem::current_path(oldCwd);
    }
    qe::CScene* Scene(const char* id) { return level->FindScene(qe::CLevel::Id(id)); }

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    std::unique_ptr<qe::CLevel> level;
};

TEST_F(TransformTest, FitsTheSceneHeightToTheDesignAndCentresWideScenes) {
    struct Case {
        const char* scene;
        game::ScreenSize design;
        float scale;
        int offsetX;
    };
    // The scale is design height / scene height, and the offset is half of what the design width
    // leaves over: (1024 - 1366) / 2 = -171, a negative offset that cuts both sides alike, and
    // (1366 - 800 * 1.28) / 2 = 171, which leaves a margin on both.
    const Case cases[] = {
        {"S1024x768", {1024, 768}, 1.0f, 0},
        {"S1366x768", {1024, 768}, 1.0f, -171},
        {"S800x600", {1024, 768}, 1.28f, 0},    // scaled width 1024: exactly the design width
        {"S800x600", {1366, 768}, 1.28f, 171},  // narrower than the design: centred too
        {"S1366x768", {1366, 768}, 1.0f, 0},
        {"S0x0", {1024, 768}, 1.0f, 0},         // no size: nothing to fit
        {"S1024x768", {0, 0}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " on " + std::to_string(c.design.width));
        qe::CScene* scene = Scene(c.scene);
        ASSERT_NE(scene, nullptr);
        // Constructing the view opens the scene, as the next check shows. Several scenes come up
        // in two rows, so each row closes its scene at the end and the next one starts from a
        // closed scene.
        game::CSceneViewTransform view(scene);
        EXPECT_TRUE(scene->IsOpen());
        view.FitToWindow(c.design);
        EXPECT_FLOAT_EQ(view.GetScaleX(), c.scale);
        EXPECT_FLOAT_EQ(view.GetScaleY(), c.scale);
        EXPECT_EQ(view.GetOffsetX(), c.offsetX);
        // The scaled height fills the design height, as in 600 * 1.28 = 768, so nothing is left to
        // centre vertically.
        EXPECT_EQ(view.GetOffsetY(), 0);
        scene->Close(true);
    }
    // The scaled 800 x 600 scene spans the design width.
    game::CSceneViewTransform view(Scene("S800x600"));
    view.FitToWindow({1024, 768});
    EXPECT_FLOAT_EQ(view.SceneToView({800.0f, 600.0f}).X, 1024.0f);
    EXPECT_FLOAT_EQ(view.SceneToView({800.0f, 600.0f}).Y, 768.0f);
    // Without a scene the fit keeps scale 1 and offset 0.
    game::CSceneViewTransform empty;
    empty.FitToWindow({1024, 768});
    EXPECT_EQ(empty.GetScaleX(), 1.0f);
    EXPECT_EQ(empty.GetOffsetX(), 0);
}

TEST_F(TransformTest, ConvertsBetweenViewAndScene) {
    game::CSceneViewTransform plain;
    // Without a scene the conversion changes nothing, and negative points are not clamped to 0.
    const qe::CScenePoint p = plain.ViewToScenePoint({-1, -1});
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);

    game::CSceneViewTransform wide(Scene("S1366x768"));
    wide.FitToWindow({1024, 768});
    // The view's left edge lies inside the wide scene: (0 - -171) / 1 = 171.
    const qe::CScenePoint left = wide.ViewToScenePoint({0, 10});
    EXPECT_EQ(left.x, 171);
    EXPECT_EQ(left.y, 10);

    game::CSceneViewTransform scaled(Scene("S800x600"));
    scaled.FitToWindow({1024, 768});
    // 100 / 1.28 = 78.125 and -100 / 1.28 = -78.125: truncated toward zero.
    const qe::CScenePoint in = scaled.ViewToScenePoint({100, -100});
    EXPECT_EQ(in.x, 78);
    EXPECT_EQ(in.y, -78);
    for (const game::CSceneViewTransform* t : {&wide, &scaled}) {
        for (const mwk::misc::CPoint2f point : {mwk::misc::CPoint2f{0, 0}, mwk::misc::CPoint2f{123.5f, -40.25f},
                                                mwk::misc::CPoint2f{800, 600}}) {
            // The wide view has only an offset and the scaled one only a scale, so each part is
            // undone by itself. This conversion keeps fractions, unlike ViewToScenePoint: 123.5
            // goes to 158.08 and back, within float rounding.
            const mwk::misc::CPoint2f back = t->ViewToScene(t->SceneToView(point));
            EXPECT_NEAR(back.X, point.X, 1e-3);
            EXPECT_NEAR(back.Y, point.Y, 1e-3);
        }
    }
}

// Records its updates and its deletion in a shared journal.
struct Journaled : qe::CGroupObject {
    // Not owned. The destructor writes to it as well, so the vector must outlive the object.
    std::vector<std::string>* journal;
    std::string name;
    Journaled(qe::CScene* scene, std::vector<std::string>* j, std::string n, float z)
        : qe::CGroupObject(scene), journal(j), name(std::move(n)) {
        SetZ(z);
    }
    ~Journaled() override { journal->push_back("delete " + name); }
    void Update() override { journal->push_back("update " + name); }
};

std::vector<std::string> Names(const qe::CScene& scene) {
    std::vector<std::string> out;
    // Keeps the order of the live list, which is what the sorting checks compare.
    for (const qe::CSceneObject* o : scene.GetLiveObjects())
        if (auto* j = dynamic_cast<const Journaled*>(o)) out.push_back(j->name);
    return out;
}

TEST_F(TransformTest, ApplyPendingInsertsThenRemovesThenUpdatesThenSortsByDepth) {
    qe::CScene* scene = Scene("S1024x768");
    game::CSceneViewTransform view(scene);
    std::vector<std::string> journal;
    auto* a = new Journaled(scene, &journal, "a", 5);
    scene->AddObject(a);  // live at once on an empty scene
    auto* b = new Journaled(scene, &journal, "b", 5);
    auto* c = new Journaled(scene, &journal, "c", 9);
    auto* gone = new Journaled(scene, &journal, "gone", 1);
    scene->InsertObjectAfter(b, a);
    scene->InsertObjectBefore(gone, a);
    scene->InsertObjectAfter(c, nullptr);  // no live anchor: at the end
    scene->RemoveObject(gone);  // still queued for insertion: dropped, not deleted
    view.ApplyPending();
    // The queued inserts give gone, a, b, c, and with gone dropped a, b, c remain. All three are
    // updated in the same step that inserts them.
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update b", "update c"}));
    // Sorted by depth, higher first; a and b have equal depth and keep their order.
    scene->SetZSortEnabled(true);
    journal.clear();
    view.ApplyPending();
    // Read from the live list, because the journal tells in which order the updates ran and not
    // where the sort left the objects.
    EXPECT_EQ(Names(*scene), (std::vector<std::string>{"c", "a", "b"}));

    // Removed twice, deleted once, before the updates.
    journal.clear();
    scene->RemoveObject(c);
    scene->RemoveObject(c);
    view.ApplyPending();
    // The scene deletes the object it removes, and c gets no update in the step that takes it out.
    EXPECT_EQ(journal, (std::vector<std::string>{"delete c", "update a", "update b"}));
    EXPECT_EQ(Names(*scene), (std::vector<std::string>{"a", "b"}));
    scene->SetZSortEnabled(false);
    // The scene outlives the local journal, so a and b have to be deleted while their destructors
    // can still write to it.
    scene->RemoveObject(a);
    scene->RemoveObject(b);
    view.ApplyPending();
    // It never became live, so the scene did not take it over and the test still has to free it.
    delete gone;

    // Without a scene nothing happens.
    game::CSceneViewTransform empty;
    empty.ApplyPending();
}

// Keeps the renderer's transform it is drawn under.
struct TransformProbe : qe::CGroupObject {
    // Owned by the test. One entry is added for each Render call, so its size also counts how
    // often the probe was drawn.
    std::vector<mwk::misc::CMatrix3x3>* seen;
    TransformProbe(qe::CScene* scene, std::vector<mwk::misc::CMatrix3x3>* s) : qe::CGroupObject(scene), seen(s) {}
    void Render(mwk::graphics::CRenderer& renderer) override { seen->push_back(renderer.GetTransform()); }
};

// The same level setup on top of a fixture that supplies the renderer and its frames. The base is
// set up first and torn down last, so the level exists only while the base fixture is up.
class TransformRenderTest : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        level = LoadFitLevel(dir.path());
        ASSERT_NE(level, nullptr);
    }
    void TearDown() override {
        level.reset();
        qe::CLevelManager::GetInstance()->Clear();
        std::filesystem::current_path(oldCwd);
        GuiRenderTest::TearDown();
    }
    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    std::unique_ptr<qe::CLevel> level;
};

TEST_F(TransformRenderTest, TheSceneIsDrawnAtScaleTimesScenePlusOffset) {
    struct Case {
        const char* scene;
        game::ScreenSize design;
        mwk::misc::CPoint2f scenePoint, viewPoint;
    };
    // Each scene point must be drawn where its view point lies. In the third row 1000 * 1.28 =
    // 1280 is 256 wider than the design, so the offset is -128 and x = 100 comes to 100 * 1.28 -
    // 128 = 0.
    const Case cases[] = {
        {"S1366x768", {1024, 768}, {171, 10}, {0, 10}},
        {"S800x600", {1024, 768}, {100, 50}, {128, 64}},
        {"S1000x600", {1024, 768}, {100, 50}, {0, 64}},  // scaled by 1.28 and centred: offset -128
        {"S1024x768", {1024, 768}, {7, 9}, {7, 9}},  // no transform at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        qe::CScene* scene = level->FindScene(qe::CLevel::Id(c.scene));
        ASSERT_NE(scene, nullptr);
        std::vector<mwk::misc::CMatrix3x3> seen;
        auto* probe = new TransformProbe(scene, &seen);
        scene->AddObject(probe);
        game::CSceneViewTransform view(scene);
        view.FitToWindow(c.design);
        // The renderer may already have a transform of its own. The expected place is the view
        // point taken through it, so the check holds whatever that transform is.
        const mwk::misc::CMatrix3x3 before = renderer->GetTransform();
        beginFrame();
        view.Render(*renderer);
        endFrame();
        ASSERT_EQ(seen.size(), 1u);
        const mwk::misc::CPoint2f drawn = seen[0].Transform(c.scenePoint);
        const mwk::misc::CPoint2f expected = before.Transform(c.viewPoint);
        EXPECT_NEAR(drawn.X, expected.X, 1e-3);
        EXPECT_NEAR(drawn.Y, expected.Y, 1e-3);
        // The renderer's own transform is back afterwards.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(renderer->GetTransform().m[i], before.m[i]);
        // RemoveObject only queues the removal and ApplyPending carries it out, so the probe is
        // gone before the vector it points to goes out of scope.
        scene->RemoveObject(probe);
        view.ApplyPending();
        scene->Close(true);
    }
}

}  // namespace
