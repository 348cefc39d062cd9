// The game's scene-object class keys: the registration order and count, the class and
// record kind each creator makes through the scene's own lookups, and the fallback for a
// key nobody registered.
#include "src/game/level/airplane.h"
#include "src/game/level/bear.h"
#include "src/game/level/car.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/house.h"
#include "src/game/level/levelobjects.h"
#include "src/game/level/product.h"
#include "src/game/level/questitem.h"
#include "src/game/level/sceneobjecttypes.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/well.h"
#include "src/game/map/mapobjects.h"
#include "src/game/ui/imageextobject.h"

#include "engine_log_capture.h"
#include "qe/areaobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

namespace {

using Id = qe::CScene::Id;

// The test is a dynamic_cast, so an object of a class derived from T passes too, and a null
// pointer gives false.
template <class T>
bool Is(const qe::CSceneObject* o) {
    return dynamic_cast<const T*>(o) != nullptr;
}

// One expected row: the key, the record kind that GetType of its object must report, and the check
// of its class.
struct KeyCase {
    const char* key;
    int kind;
    // Holds an instantiation of Is, so that rows naming different classes fit into one vector.
    std::function<bool(const qe::CSceneObject*)> isClass;
};

// The table order, each key with its record kind and class.
const std::vector<KeyCase>& Cases() {
    using T = qe::CSceneObject;
    // Built on the first call and shared by the later ones. The row order counts: the first test
    // compares these keys with SceneObjectTypeKeys place by place, so a new key goes in at the
    // same place in both. Swapping "cat" and "dog" here would fail the test although both classes
    // are still made.
    static const std::vector<KeyCase> cases = {
        {"arrow_pointer", T::TypeImage, Is<game::CArrowPointer>},
        {"airplane", T::TypeGroup, Is<game::CAirplane>},
        {"area_produce", T::TypeArea, Is<game::CAreaProduce>},
        {"balance", T::TypeGroup, Is<game::CBalance>},
        {"cat", T::TypeGroup, Is<game::CCat>},
        {"dog", T::TypeGroup, Is<game::CDog>},
        {"bear", T::TypeGroup, Is<game::CBear>},
        {"ferret", T::TypeGroup, Is<game::CFerret>},
        {"cage", T::TypeGroup, Is<game::CCage>},
        {"car", T::TypeGroup, Is<game::CCar>},
        {"depot", T::TypeGroup, Is<game::CDepot>},
        {"house", T::TypeGroup, Is<game::CHouse>},
        {"pet_food", T::TypeGroup, Is<game::CPetFood>},
        {"product", T::TypeGroup, Is<game::CProduct>},
        {"parachute", T::TypeGroup, Is<game::CParachute>},
        {"progress_bar", T::TypeGroup, Is<game::CProgressBar>},
        {"house_progress_bar", T::TypeGroup, Is<game::CHouseProgressBar>},
        {"well_progress_bar", T::TypeGroup, Is<game::CWellProgressBar>},
        {"round_progress_bar", T::TypeGroup, Is<game::CRoundProgressBar>},
        {"production_pet", T::TypeGroup, Is<game::CDeadProductionPet>},
        {"production_bee_pet", T::TypeGroup, Is<game::CBeeProductionPet>},
        {"upgrade_button", T::TypeGroup, Is<game::CUpgradeButton>},
        {"well", T::TypeGroup, Is<game::CWell>},
        {"map_house_class", T::TypeGroup, Is<game::CMapHouseObject>},
        {"map_mission_class", T::TypeGroup, Is<game::CMapMissionObject>},
        {"map_stone_class", T::TypeGroup, Is<game::CMapStoneObject>},
        {"map_avatar_class", T::TypeGroup, Is<game::CMapAvatarObject>},
        {"map_cloud_class", T::TypeGroup, Is<game::CMapCloudObject>},
        {"drop_item", T::TypeGroup, Is<game::CDropItem>},
        {"quest_item", T::TypeGroup, Is<game::CQuestItem>},
        {"coin_object", T::TypeGroup, Is<game::CCoinObject>},
        {"image_ext_object", T::TypeImage, Is<game::CImageExtObject>},
        {"buf_fx_object", T::TypeGroup, Is<game::CBufFx>},
    };
    return cases;
}

// The object the scene makes for a record of `kind` naming `key`.
std::unique_ptr<qe::CSceneObject> MakeThroughScene(qe::CScene& scene, const char* key, int kind) {
    // The scene has one maker for each record kind, and the raw pointer it returns is wrapped at
    // once, as the caller owns it. Whatever is neither area nor image goes to the group maker,
    // which is enough for the table because its rows use just these three kinds.
    switch (kind) {
        case qe::CSceneObject::TypeArea: return std::unique_ptr<qe::CSceneObject>(scene.NewAreaObject(Id(key)));
        case qe::CSceneObject::TypeImage: return std::unique_ptr<qe::CSceneObject>(scene.NewImageObject(Id(key)));
        default: return std::unique_ptr<qe::CSceneObject>(scene.NewGroupObject(Id(key)));
    }
}

TEST(SceneObjectTypes, KeysInTableOrderEachMakingItsClassOfTheRecordKind) {
    // Comparing whole vectors checks the count, the order and the spelling at once: a missing,
    // extra or moved key fails.
    std::vector<std::string> expected;
    for (const KeyCase& c : Cases()) expected.push_back(c.key);
    EXPECT_EQ(game::SceneObjectTypeKeys(), expected);

    // Twice: the same 33 keys with the same creators.
    game::RegisterSceneObjectTypes(game::MapSceneObjectCreators());
    // The lookups below come after this second call, so they also show that registering again
    // leaves the keys usable.
    game::RegisterSceneObjectTypes(game::MapSceneObjectCreators());
    qe::CScene scene;
    // Opened before the first object is made: the scene reports an unregistered key or a wrong
    // kind in the log and still hands out an object of the base type, so a null check alone would
    // not notice it.
    mwk_test::LogCapture log;
    for (const KeyCase& c : Cases()) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(qe::ObjectTypeRegistry::GetInstance().IsRegistered(c.key));
        std::unique_ptr<qe::CSceneObject> made = MakeThroughScene(scene, c.key, c.kind);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetType(), c.kind);
        EXPECT_TRUE(c.isClass(made.get()));
        // A clone keeps the class (the level's factories clone prototypes).
        std::unique_ptr<qe::CSceneObject> clone(made->Clone());
        // A Clone that returned an object of a base class would fail here while the check on the
        // original passes.
        EXPECT_TRUE(c.isClass(clone.get()));
    }
    // Read once after the loop, so one key that fell back anywhere in the table fails it, and the
    // printed log tells which message came.
    EXPECT_FALSE(log.contains("does not make an object of its record's kind")) << log.text();
    EXPECT_FALSE(log.contains("object type is not registered")) << log.text();

    // The production pet that can die is not the bee, and both produce.
    std::unique_ptr<qe::CSceneObject> pet(scene.NewGroupObject(Id("production_pet")));
    // Is accepts derived classes, so the table rows alone would not show a pet made as the bee;
    // this check does.
    EXPECT_FALSE(Is<game::CBeeProductionPet>(pet.get()));
    EXPECT_TRUE(Is<game::CProductionPet>(pet.get()));
    std::unique_ptr<qe::CSceneObject> bee(scene.NewGroupObject(Id("production_bee_pet")));
    // A cast to a reference throws std::bad_cast for a wrong class, so GetKind is never called
    // through a null pointer.
    EXPECT_EQ(dynamic_cast<game::CPet&>(*bee).GetKind(), game::CPet::kBee);
}

TEST(SceneObjectTypes, MapKeysNeedTheMapCreatorsAndUnknownKeysFallBack) {
    qe::ObjectTypeRegistry& registry = qe::ObjectTypeRegistry::GetInstance();
    // The registry is one instance for the whole process and may still hold these keys from an
    // earlier test. They are taken out first, so that the checks below show what each registration
    // call adds.
    for (const char* key : {"map_house_class", "map_cloud_class"}) registry.Unregister(key);
    // Without the map's creators the level's keys are registered and the map's left alone.
    game::RegisterSceneObjectTypes({});
    EXPECT_TRUE(registry.IsRegistered("well"));
    EXPECT_FALSE(registry.IsRegistered("map_house_class"));
    // Brings back the two keys removed above, which also leaves them registered for tests that run
    // later in the same process.
    game::RegisterSceneObjectTypes(game::MapSceneObjectCreators());
    EXPECT_TRUE(registry.IsRegistered("map_house_class"));
    EXPECT_TRUE(registry.IsRegistered("map_cloud_class"));

    qe::CScene scene;
    mwk_test::LogCapture log;
    std::unique_ptr<qe::CGroupObject> plain(scene.NewGroupObject(Id("no_such_class")));
    ASSERT_NE(plain, nullptr);
    const qe::CGroupObject& plainRef = *plain;
    // typeid on a reference gives the object's real class and must match exactly, where Is would
    // let a derived class through.
    EXPECT_EQ(typeid(plainRef), typeid(qe::CGroupObject));
    EXPECT_TRUE(log.contains("object type is not registered: 'no_such_class', using base type")) << log.text();
    // A key of another kind is refused, not read into the wrong class.
    std::unique_ptr<qe::CImageObject> image(scene.NewImageObject(Id("well")));
    // "well" is registered, but its row in the table is a group. Asked for as an image, it must
    // give a plain CImageObject rather than null.
    ASSERT_NE(image, nullptr);
    const qe::CImageObject& imageRef = *image;
    EXPECT_EQ(typeid(imageRef), typeid(qe::CImageObject));
    EXPECT_TRUE(log.contains("does not make an object of its record's kind")) << log.text();
}

}  // namespace
