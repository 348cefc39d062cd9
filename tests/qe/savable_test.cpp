// The savable tree against real JsonCpp values, and the scene object state.
#include "qe/gamestate/savable.h"
#include "qe/sceneobjectstate.h"
#include "qe_test_kit.h"

#include <json/reader.h>

#include <cstdint>
#include <limits>

using gamestate::CSavable;
using gamestate::CSavableGameState;

namespace {

// A parse error fails the calling test but does not stop it: the value read so far is returned.
// newCharReader hands over ownership, hence the unique_ptr.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}

// The leaves register themselves with `root` through the pointer they get and leave it again when
// destroyed. `root` must stay the first member, so that it is built before them and outlives them.
struct Node {
    CSavableGameState root;
    CSavable<int> flags{&root, "flags"};
    CSavable<float> z{&root, "z"};
};

}  // namespace

TEST(Savable, NodeSavesEachLeafAsAMemberOfItsOwnType) {
    Node n;
    n.flags.Set(5);
    n.z.Set(1.5f);
    Json::Value out(Json::arrayValue);  // replaced, whatever it held
    n.root.Save(out);
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out["flags"].type(), Json::intValue);
    EXPECT_EQ(out["flags"].asInt(), 5);
    EXPECT_EQ(out["z"].type(), Json::realValue);
    EXPECT_DOUBLE_EQ(out["z"].asDouble(), 1.5);
}

TEST(Savable, UnknownMemberIsLoggedAndTheRestLoads) {
    Node n;
    n.z.Set(2.5f);
    qe_test::LogCapture log;
    // A member that is absent from the text keeps its value, here 2.5 in `z`.
    EXPECT_TRUE(n.root.Load(Parse(R"({"flags": 7, "other": 1})")));
    EXPECT_EQ(n.flags.Get(), 7);
    EXPECT_EQ(n.z.Get(), 2.5f);
    EXPECT_TRUE(log.contains("[load_state][2]: Couldn't load attribute 'other'")) << log.text();
    EXPECT_EQ(log.count("Couldn't load attribute"), 1u);
}

TEST(Savable, SavableIdIsReservedEvenForAChildOfThatId) {
    CSavableGameState root;
    CSavable<int> reserved(&root, "savable_id");
    CSavableGameState inner(&root, "inner");
    CSavable<int> deep(&inner, "savable_id");
    qe_test::LogCapture log;
    // The name is set aside before children are matched, in the outer node and the inner one
    // alike. That gives two log entries, and both leaves keep their initial 0.
    EXPECT_TRUE(root.Load(Parse(R"({"savable_id": 9, "inner": {"savable_id": 4}})")));
    EXPECT_EQ(reserved.Get(), 0);
    EXPECT_EQ(deep.Get(), 0);
    EXPECT_EQ(log.count("Couldn't load attribute 'savable_id'"), 2u) << log.text();
}

TEST(Savable, TwoChildrenOfOneIdLoadOnlyTheFirst) {
    CSavableGameState root;
    CSavable<int> a(&root, "n");
    CSavable<int> b(&root, "n");
    // The search for "n" ends at the child registered first, so `b` is not written.
    EXPECT_TRUE(root.Load(Parse(R"({"n": 3})")));
    EXPECT_EQ(a.Get(), 3);
    EXPECT_EQ(b.Get(), 0);
}

TEST(Savable, LeafConversions) {
    struct Case {
        const char* json;
        int asInt;
        float asFloat;
        std::int64_t asInt64;
    };
    // A value that does not fit becomes 0; it is neither clamped nor wrapped. 2147483648 is one
    // more than an int can hold, so the int gets 0 and the 64-bit leaf the full number, while
    // -2147483648 just fits. Fractions are cut towards zero, -2.9 to -2. 1e20 fits a float but no
    // 64-bit integer, and 1e300 fits none of the three.
    const Case cases[] = {
        {R"("abc")", 0, 0.0f, 0},
        {"true", 1, 1.0f, 1},
        {"false", 0, 0.0f, 0},
        {"null", 0, 0.0f, 0},
        {"[1]", 0, 0.0f, 0},
        {R"({"a": 1})", 0, 0.0f, 0},
        {"-7", -7, -7.0f, -7},
        {"2.9", 2, 2.9f, 2},
        {"-2.9", -2, -2.9f, -2},
        {"1e20", 0, 1e20f, 0},
        {"1099511627776", 0, 1099511627776.0f, 1099511627776LL},  // 2^40
        {"2147483648", 0, 2147483648.0f, 2147483648LL},
        {"-2147483648", std::numeric_limits<int>::min(), -2147483648.0f, -2147483648LL},
        {"18446744073709551615", 0, 18446744073709551615.0f, 0},
        {"1e300", 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value v = Parse(std::string("[") + c.json + "]")[0];
        CSavable<int> i;
        CSavable<float> f;
        CSavable<std::int64_t> l;
        // Starting from 99 tells a stored 0 apart from a value left alone: even null and text must
        // write the leaf, and Load still answers true.
        i.Set(99);
        f.Set(99.0f);
        l.Set(99);
        EXPECT_TRUE(i.Load(v));
        EXPECT_TRUE(f.Load(v));
        EXPECT_TRUE(l.Load(v));
        EXPECT_EQ(i.Get(), c.asInt);
        EXPECT_EQ(f.Get(), c.asFloat);
        EXPECT_EQ(l.Get(), c.asInt64);
    }
}

TEST(Savable, NodeRefusesNonObjectsAndTakesNullAsNothing) {
    Node n;
    n.flags.Set(4);
    EXPECT_FALSE(n.root.Load(Parse("[1, 2]")));
    EXPECT_FALSE(n.root.Load(Parse(R"("text")")));
    // Null is taken as an object without members, so `flags` keeps 4. A leaf differs: null sets it
    // to 0.
    EXPECT_TRUE(n.root.Load(Json::Value()));
    EXPECT_EQ(n.flags.Get(), 4);
}

TEST(Savable, ChildrenRegisterOnceAndLeaveWhenDestroyed) {
    CSavableGameState root;
    CSavable<int> a(&root, "a");
    root.AddChild(&a);
    EXPECT_EQ(root.GetChildren().size(), 1u);
    {
        // Its destructor takes it out of the parent's list. Otherwise the Save below would follow
        // a pointer to a dead object.
        CSavable<int> b(&root, "b");
        EXPECT_EQ(root.GetChildren().size(), 2u);
    }
    ASSERT_EQ(root.GetChildren().size(), 1u);
    EXPECT_EQ(root.GetChildren()[0], &a);
    Json::Value out;
    root.Save(out);
    EXPECT_EQ(out.getMemberNames(), std::vector<std::string>{"a"});
}

TEST(SceneObjectState, SavesIdFlagsAndZAndLoadsThemBack) {
    qe::CSceneObjectState state;
    state.SetGuid(0xEFBEFBEFBEFBEFBEull);
    state.SetFlags(0x40000002);
    state.SetZ(-3.0f);
    Json::Value out;
    state.Save(out);
    // JsonCpp keeps members sorted by name, so this order says nothing about the order in which
    // they were registered.
    EXPECT_EQ(out.getMemberNames(), (std::vector<std::string>{"flags", "id", "z"}));

    qe::CSceneObjectState back;
    EXPECT_TRUE(back.Load(out));
    EXPECT_EQ(back.GetGuid(), 0xEFBEFBEFBEFBEFBEull);
    EXPECT_EQ(back.GetFlags(), 0x40000002);
    EXPECT_EQ(back.GetZ(), -3.0f);
}

TEST(SceneObjectState, ChildStatesAreAddedAndFoundByGuid) {
    qe::CSceneObjectState group;
    EXPECT_EQ(group.FindChildState(5), nullptr);
    qe::CSceneObjectState* a = group.AddChildState(5);
    // All bits set is an ordinary guid here, not a mark for none.
    qe::CSceneObjectState* b = group.AddChildState(0xFFFFFFFFFFFFFFFFull);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetGuid(), 5u);
    EXPECT_TRUE(a->GetId().IsEmpty());
    EXPECT_EQ(group.FindChildState(5), a);
    EXPECT_EQ(group.FindChildState(0xFFFFFFFFFFFFFFFFull), b);
    EXPECT_EQ(group.FindChildState(6), nullptr);
    EXPECT_EQ(group.GetChildStates().size(), 2u);
    // In memory only: they are not children of the node.
    EXPECT_EQ(group.GetChildren().size(), 3u);
}
