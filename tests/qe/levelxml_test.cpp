// Reading level and scene XML from real files through the settings tree and the game file
// loader: the fixture level tests/fixtures/qe/levels/test1 and the broken levels beside it.
#include "qe/levelxml.h"
#include "qe/compiledlevel.h"
#include "qe/imagecheck.h"
#include "qe/levelcompiler.h"
#include "qe_test_kit.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <limits>
#include <sys/wait.h>

using qe::CBlockDesc;
using qe::CCommandDesc;
using qe::CLevelDesc;
using qe::CObjectDesc;
using qe::EBlockKind;
using qe::EObjectKind;
using testing::ElementsAre;

namespace {

// Works on a private copy of the fixture levels, so tests may add or replace files. The helpers
// read test1 on first use and then look things up in its first scene, called room; tests of broken
// input call Read with their own description instead.
class LevelXmlTest : public qe_test::QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        CopyFixture("levels");
    }
    // Hands over the text of level.xml together with its path, which appears in the log lines; the
    // reader opens the scene files itself. The check for empty text matters to tests that expect a
    // refusal, since a missing fixture would otherwise look like one.
    bool Read(const std::string& folder, CLevelDesc& out) {
        std::string path = "levels/" + folder + "/level.xml";
        std::string text = mwk_test::readFile(dir.path() / path);
        EXPECT_FALSE(text.empty()) << path;
        return qe::ReadLevelXml(text.data(), static_cast<std::uint32_t>(text.size()), path, out);
    }
    // Reads the level once per test, as each test gets a fresh fixture object. The flag is set
    // even when the read failed, so that failure is reported a single time.
    const CLevelDesc& Test1() {
        if (!loaded) {
            EXPECT_TRUE(Read("test1", level));
            loaded = true;
        }
        return level;
    }
    const qe::CSceneDesc& Room() {
        const CLevelDesc& l = Test1();
        EXPECT_FALSE(l.scenes.empty());
        // at() throws on an empty list, so a level that failed to load ends the test with an error
        // rather than an invalid reference.
        return l.scenes.at(0);
    }
    // Searches the top level of the room and does not descend into groups; nested objects have to
    // be reached through children. An unknown id records a failure and returns a shared empty
    // object, so the caller still has a valid reference to compare.
    const CObjectDesc& Object(const std::string& id) {
        for (const CObjectDesc& o : Room().objects)
            if (o.id == id) return o;
        ADD_FAILURE() << "no object " << id;
        static CObjectDesc none;
        return none;
    }
    // The kind selects the list and the id is compared within it, so a block listed under another
    // kind counts as missing. Fails in the same way as Object.
    const CBlockDesc& Block(EBlockKind kind, const std::string& id) {
        for (const CBlockDesc& b : Room().blocks[static_cast<std::size_t>(kind)])
            if (b.id == id) return b;
        ADD_FAILURE() << "no block " << id;
        static CBlockDesc none;
        return none;
    }

    CLevelDesc level;
    bool loaded = false;
};

// Goes in front of the XML written by the tests. A scene file without it is refused, which one of
// the cases below relies on.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Flattens the arguments to "key=value" in stored order, so that comparing with ElementsAre checks
// their order too.
std::vector<std::string> Args(const CCommandDesc& c) {
    std::vector<std::string> out;
    for (const auto& a : c.arguments) out.push_back(a.key + "=" + a.value);
    return out;
}

}  // namespace

TEST(PackGuid, PacksSixBitsPerCharacterFirstCharacterLowest) {
    // The digits count from 1, capitals from 11, small letters from 37. "abc" is 37 + 38 * 64 + 39
    // * 4096 = 162213.
    EXPECT_EQ(qe::PackGuid("abc"), 162213u);
    // Ten characters fill 60 bits, so the eleventh keeps just its low four: z is 62, binary
    // 111110, and leaves 1110, the leading E.
    EXPECT_EQ(qe::PackGuid("zzzzzzzzzzz"), 0xEFBEFBEFBEFBEFBEull);
    // A twelfth character would start at bit 66 and is lost. Ids that differ only after the
    // eleventh character therefore get the same guid.
    EXPECT_EQ(qe::PackGuid("zzzzzzzzzzzA"), qe::PackGuid("zzzzzzzzzzz"));
    EXPECT_EQ(qe::PackGuid("0123456789AB"), qe::PackGuid("0123456789A"));
    EXPECT_EQ(qe::PackGuid(""), 0u);
    // A slash has the value 0, so it can not be told from an empty text.
    EXPECT_EQ(qe::PackGuid("/"), 0u);
    EXPECT_EQ(qe::PackGuid("+"), 63u);
    EXPECT_EQ(qe::PackGuid("9Z"), 10u + 36u * 64u);
    // Characters outside the alphabet count 0 but still take their place.
    EXPECT_EQ(qe::PackGuid("-a"), 37u * 64u);
    // The accented letter is two UTF-8 bytes, both outside the alphabet, and adds nothing to the
    // 37 of "a".
    EXPECT_EQ(qe::PackGuid("a\xC3\xA9"), 37u);
}

TEST_F(LevelXmlTest, LevelListsItsScenesWithGroupsExpandedInPlace) {
    const CLevelDesc& l = Test1();
    EXPECT_EQ(l.id, "test1");
    EXPECT_EQ(l.packages, "pkg_a;pkg_b");
    std::vector<std::string> ids;
    for (const auto& s : l.scenes) ids.push_back(s.id);
    // Scenes inside a group appear at the group's position in one flat list. The order matters
    // because scenes are also reached by index.
    ASSERT_THAT(ids, ElementsAre("room", "hall", "yard", "attic", "cellar"));
    EXPECT_EQ(l.scenes[1].guid, qe::PackGuid("hall"));
}

TEST_F(LevelXmlTest, SceneAttributes) {
    const qe::CSceneDesc& s = Room();
    EXPECT_EQ(s.packages, "room_pkg");
    // The value of PackGuid for "abc", written out as a number so that this check does not depend
    // on the function.
    EXPECT_EQ(s.guid, 162213u);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.workX, 10);
    EXPECT_EQ(s.workY, 20);
    EXPECT_EQ(s.workWidth, 1000);
    EXPECT_EQ(s.workHeight, 700);
    ASSERT_EQ(Test1().scenes.size(), 5u);
    EXPECT_EQ(Test1().scenes[4].width, 0);  // missing size
}

TEST_F(LevelXmlTest, ObjectKindsKeepDocumentOrder) {
    // Pairs id and kind in one list, so a single comparison covers order, kinds and the absence of
    // extra objects.
    std::vector<std::pair<std::string, EObjectKind>> got;
    for (const CObjectDesc& o : Room().objects) got.emplace_back(o.id, o.kind);
    using P = std::pair<std::string, EObjectKind>;
    EXPECT_THAT(got, ElementsAre(P{"lamp", EObjectKind::kImage}, P{"bird", EObjectKind::kClip},
                                 P{"bird2", EObjectKind::kClip}, P{"tv", EObjectKind::kVideo},
                                 P{"tv2", EObjectKind::kVideo}, P{"caption", EObjectKind::kOther},
                                 P{"zone", EObjectKind::kArea}, P{"shelf", EObjectKind::kGroup},
                                 P{"begin", EObjectKind::kImage}, P{"end", EObjectKind::kImage}));
    // ctype is kept as text beside the kind: a mask begin is still an image, and a value such as
    // "foo" is accepted.
    EXPECT_EQ(Object("begin").ctype, "mask_begin");
    EXPECT_EQ(Object("bird").ctype, "foo");
}

TEST_F(LevelXmlTest, ImageAttributesAndProperties) {
    const CObjectDesc& o = Object("lamp");
    EXPECT_EQ(o.objectFlags, 2u);
    EXPECT_EQ(o.guid, qe::PackGuid("lmp"));
    EXPECT_EQ(o.assetId, "img_lamp");
    EXPECT_EQ(o.color, mwk::misc::CColor(255, 0, 0, 128));
    // Values such as 10.5 and 0.25 have exact binary forms, so comparing floats for equality is
    // sound here.
    EXPECT_EQ(o.offset.X, 10.5f);
    EXPECT_EQ(o.offset.Y, 20.0f);
    EXPECT_EQ(o.size.X, 64.0f);
    EXPECT_EQ(o.size.Y, 32.0f);
    EXPECT_EQ(o.angle, 0.25f);
    EXPECT_FALSE(o.flipH);  // "True" is not "true"
    EXPECT_TRUE(o.flipV);
    // Only `property` elements of the first `properties` child.
    ASSERT_EQ(o.properties.size(), 1u);
    EXPECT_EQ(o.properties[0].key, "render_effect");
    EXPECT_EQ(o.properties[0].value, "glow");
    EXPECT_EQ(Object("end").color, mwk::misc::CColor(0, 0, 0, 0));  // no colour text
}

TEST_F(LevelXmlTest, LabelsKeepTheirBytesAndAbsenceDiffersFromEmpty) {
    ASSERT_TRUE(Object("lamp").label.has_value());
    // The accented letter stays as its two UTF-8 bytes; the label is not converted to another
    // encoding.
    EXPECT_EQ(*Object("lamp").label, "Lamp\xC3\xA9");
    ASSERT_TRUE(Object("tv").label.has_value());
    EXPECT_EQ(*Object("tv").label, "");
    // The difference has to survive reading because the writer stores an empty label in four bytes
    // and an absent one in none.
    EXPECT_FALSE(Object("tv2").label.has_value());
    EXPECT_EQ(*Object("caption").label, "abcd");
}

TEST_F(LevelXmlTest, ClipAndVideoAnimationFlagsDefaults) {
    const CObjectDesc& bird = Object("bird");
    // Clips and videos differ in two ways: a clip without the attribute plays while a video stays
    // still, and a clip keeps bit 0 where a video keeps bits 0 and 1. So 6 becomes 0 for a clip
    // and 7 becomes 3 for a video.
    EXPECT_EQ(bird.animationFlags, 1u);  // missing: plays
    EXPECT_TRUE(bird.useAlpha);
    EXPECT_EQ(bird.assetId, "clip_bird");
    EXPECT_EQ(bird.color, mwk::misc::CColor(0, 0, 0, 0));  // empty colour text
    EXPECT_EQ(Object("bird2").animationFlags, 0u);         // 6: bit 0 only
    EXPECT_EQ(Object("tv").animationFlags, 3u);            // 7: bits 0 and 1
    EXPECT_EQ(Object("tv2").animationFlags, 0u);           // missing: stays still
    EXPECT_EQ(Object("tv").color, mwk::misc::CColor(0, 0, 0, 0));
}

TEST_F(LevelXmlTest, AreaPointsAndNestedGroups) {
    const CObjectDesc& zone = Object("zone");
    EXPECT_EQ(zone.offset.X, 5.0f);
    EXPECT_EQ(zone.size.Y, 8.0f);
    EXPECT_EQ(zone.angle, 0.5f);
    ASSERT_EQ(zone.points.size(), 3u);
    EXPECT_EQ(zone.points[1].X, 10.0f);
    // The bad point becomes zeros and keeps its place, so the area still has three points. This is
    // milder than a malformed angle or flag, which fails the whole level.
    EXPECT_EQ(zone.points[2].X, 0.0f);  // a point that does not parse
    EXPECT_EQ(zone.properties.size(), 1u);

    const CObjectDesc& shelf = Object("shelf");
    ASSERT_EQ(shelf.children.size(), 2u);  // `properties` is not a child object
    EXPECT_EQ(shelf.children[0].id, "book");
    // A group can hold another group, and its own children are read in the same way one level
    // down.
    EXPECT_EQ(shelf.children[1].kind, EObjectKind::kGroup);
    ASSERT_EQ(shelf.children[1].children.size(), 1u);
    EXPECT_EQ(shelf.children[1].children[0].assetId, "clip_mouse");
}

TEST_F(LevelXmlTest, BlocksComeKindByKindWithColumnBlocksFound) {
    std::vector<std::string> order;
    for (std::size_t k = 0; k < qe::kBlockKindCount; ++k) {
        for (const CBlockDesc& b : Room().blocks[k]) {
            // The list index and the block's kind must agree, because the script image finds the
            // list of a kind by that number.
            EXPECT_EQ(static_cast<std::size_t>(b.kind), k);
            order.push_back(std::string(qe::BlockTag(b.kind)) + ":" + b.id);
        }
    }
    // Blocks are sorted by kind first and by document order within a kind, so the order across
    // kinds in the XML is not kept. Blocks inside the column of a group or cycle land in these
    // lists like the others, which is why act_in_group stands beside act.
    EXPECT_THAT(order, ElementsAre("action_block:act_in_group", "action_block:act", "environment_block:env",
                                   "auto_action_block:auto_in_cycle", "auto_action_block:auto", "scene_block:door",
                                   "minigame_block:mini", "scene_event_block:ev_close", "scene_event_block:ev_open",
                                   "group:grp", "cycle:loop", "or_block:either", "external_event_block:ext"));
}

TEST_F(LevelXmlTest, GroupAndCycleMembersAreTheirColumnBlocks) {
    using qe::PackGuid;
    const CBlockDesc& grp = Block(EBlockKind::kGroup, "grp");
    // Members are stored as guids, not as nested blocks; the blocks themselves are in the lists of
    // their own kinds.
    EXPECT_THAT(grp.members, ElementsAre(PackGuid("a2"), PackGuid("se2")));
    EXPECT_THAT(grp.unblocks, ElementsAre(PackGuid("a1")));
    const CBlockDesc& loop = Block(EBlockKind::kCycle, "loop");
    EXPECT_THAT(loop.members, ElementsAre(PackGuid("aa2")));
    EXPECT_THAT(loop.loops, ElementsAre(PackGuid("a2")));
    EXPECT_THAT(Block(EBlockKind::kOr, "either").inputs, ElementsAre(PackGuid("a1"), PackGuid("a2")));
}

TEST_F(LevelXmlTest, BlockAttributesInputsAndArguments) {
    using qe::PackGuid;
    const CBlockDesc& act = Block(EBlockKind::kAction, "act");
    EXPECT_EQ(act.guid, PackGuid("a1"));
    EXPECT_EQ(act.object, "lamp");
    EXPECT_EQ(act.activeObject, "match");
    EXPECT_TRUE(act.ignoredByHint);
    EXPECT_THAT(act.conditions, ElementsAre(PackGuid("en1")));
    EXPECT_THAT(act.unblocks, ElementsAre(PackGuid("hall")));
    // The alternatives checked next depend on this: the reader refuses alternative commands on a
    // block that lacks either correct or incorrect commands.
    ASSERT_TRUE(act.correct && act.incorrect);
    ASSERT_EQ(act.alternatives.size(), 2u);
    EXPECT_EQ(act.alternatives[0].activeObject, "torch");
    ASSERT_TRUE(act.alternatives[0].command.has_value());
    EXPECT_EQ(act.alternatives[0].command->name, "show");
    // An alternative may name an active object without giving a command, and the entry is still
    // kept.
    EXPECT_FALSE(act.alternatives[1].command.has_value());

    const CBlockDesc& plain = Block(EBlockKind::kAction, "act_in_group");
    // Missing command elements leave the optionals empty and a missing flag reads as false.
    EXPECT_FALSE(plain.correct || plain.incorrect || plain.ignoredByHint);

    const CBlockDesc& env = Block(EBlockKind::kEnvironment, "env");
    EXPECT_THAT(env.blocks, ElementsAre(PackGuid("a1")));
    ASSERT_EQ(env.alternatives.size(), 1u);
    EXPECT_EQ(env.alternatives[0].activeObject, "key");

    const CBlockDesc& door = Block(EBlockKind::kScene, "door");
    EXPECT_EQ(door.object, "door_obj");
    EXPECT_EQ(door.scene, "hall");
    ASSERT_TRUE(door.preopen && door.postopen);
    EXPECT_EQ(door.preopen->name, "hide");

    const CBlockDesc& mini = Block(EBlockKind::kMinigame, "mini");
    EXPECT_EQ(mini.minigame, "puzzle");
    EXPECT_TRUE(mini.ignoredByHint);
    ASSERT_EQ(mini.arguments.size(), 1u);
    EXPECT_EQ(mini.arguments[0].key, "level");
    EXPECT_EQ(mini.arguments[0].value, "3");

    EXPECT_TRUE(Block(EBlockKind::kSceneEvent, "ev_open").eventOpen);
    EXPECT_FALSE(Block(EBlockKind::kSceneEvent, "ev_close").eventOpen);
    // A scene event block may go without commands, whereas an auto action block without them fails
    // the level.
    EXPECT_FALSE(Block(EBlockKind::kSceneEvent, "ev_close").commands.has_value());

    const CBlockDesc& ext = Block(EBlockKind::kExternalEvent, "ext");
    EXPECT_EQ(ext.arguments.size(), 2u);
    EXPECT_EQ(ext.unblocks.size(), 3u);
}

TEST_F(LevelXmlTest, CommandTreesTakeAttributesInNameOrderThenChildren) {
    const CBlockDesc& automatic = Block(EBlockKind::kAutoAction, "auto");
    ASSERT_TRUE(automatic.commands.has_value());
    const CCommandDesc& seq = *automatic.commands;
    EXPECT_EQ(seq.kind, CCommandDesc::EKind::kSequence);
    ASSERT_EQ(seq.children.size(), 2u);
    // <hide time="5" object="a"/>
    EXPECT_EQ(seq.children[0].kind, CCommandDesc::EKind::kNamed);
    EXPECT_EQ(seq.children[0].name, "hide");
    // The XML has time before object; the result is sorted by attribute name, so the order in the
    // file has no effect.
    EXPECT_THAT(Args(seq.children[0]), ElementsAre("object=a", "time=5"));
    const CCommandDesc& par = seq.children[1];
    EXPECT_EQ(par.kind, CCommandDesc::EKind::kParallel);
    ASSERT_EQ(par.children.size(), 2u);
    // The reader does not compare names with a list of known commands, so an unknown one passes
    // through with its name.
    EXPECT_EQ(par.children[1].name, "unknown_command");
    EXPECT_TRUE(par.children[1].arguments.empty());

    // <hide object="lamp"><arg name="extra" other="zz"/></hide>: a child gives its first attribute.
    const CBlockDesc& act = Block(EBlockKind::kAction, "act");
    // The child's pair comes after the element's own attributes. Its second attribute, other, is
    // dropped.
    EXPECT_THAT(Args(*act.correct), ElementsAre("object=lamp", "name=extra"));
}

TEST_F(LevelXmlTest, EachBrokenLevelFailsAloneWithItsOwnLogLine) {
    struct Case {
        const char* folder;
        const char* logged;
    };
    const Case cases[] = {
        {"bad_number", "levels/bad_number/s.xml: element 'scene', attribute 'flags': malformed number '12x'"},
        {"bad_long", "levels/bad_long/s.xml: element 'image', attribute 'id': text longer than 87 characters"},
        {"missing_scene", "scene file 'levels/missing_scene/gone.xml' of level 'missing_scene' can not be read"},
        {"unsafe_id", "attribute 'id': unsafe scene id '../test1/room'"},
        {"missing_objects", "attribute 'objects': scene 's' has no objects element"},
        {"bad_order", "attribute 'incorrect_commands': block 'b' has incorrect commands but no correct commands"},
        {"auto_no_commands", "attribute 'commands': auto action block 'auto' has no commands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        qe_test::LogCapture log;
        CLevelDesc broken;
        EXPECT_FALSE(Read(c.folder, broken));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // Exactly one error line: reading stops at the first error, without follow-up messages
        // from the callers.
        EXPECT_EQ(log.count("[qe][3]: "), 1u) << log.text();
        // The good level next to it still reads.
        CLevelDesc good;
        // Read into a fresh description while the broken files are still there, which shows that a
        // failure leaves no state behind.
        EXPECT_TRUE(Read("test1", good));
        EXPECT_EQ(good.scenes.size(), 5u);
    }
}

TEST_F(LevelXmlTest, MoreDataErrorsFailTheLevel) {
    // 248 characters, one more than packages may hold; its field has a capacity of 248 and one
    // byte goes to the terminator.
    const std::string long247(248, 'p');
    // An empty scene text means that no scene file is written, for levels that must fail before
    // one is opened. Clearing declared leaves the XML declaration off the scene file.
    struct Case {
        const char* name;
        std::string level;  // level.xml of level "x"
        std::string scene;  // levels/x/s.xml
        const char* logged;
        bool declared = true;
    };
    const std::string plainLevel = R"(<level id="x"><scenes><scene id="s"/></scenes></level>)";
    // 70 nested groups pass the limit of 64 elements. The same text serves a scene file and a
    // level file, since both allow groups.
    std::string deepGroups;
    for (int i = 0; i < 70; ++i) deepGroups += "<group>";
    for (int i = 0; i < 70; ++i) deepGroups += "</group>";
    const Case cases[] = {
        {"backslash level id", R"(<level id="a\b"><scenes/></level>)", "", "unsafe level id 'a\\b'"},
        {"dotted level id", R"(<level id="..x"><scenes/></level>)", "", "unsafe level id '..x'"},
        {"scene named twice", R"(<level id="x"><scenes><scene id="s"/><group><scene id="s"/></group></scenes></level>)",
         R"(<scene id="s"><objects/><scripts/></scene>)", "attribute 'id': scene id 's' is named more than once"},
        {"slash scene id in a group", R"(<level id="x"><scenes><group><scene id="a/b"/></group></scenes></level>)", "",
         "unsafe scene id 'a/b'"},
        {"long packages", "<level id=\"x\" packages=\"" + long247 + "\"><scenes/></level>", "",
         "attribute 'packages': text longer than 247 characters"},
        {"object flags", plainLevel, R"(<scene id="s"><objects><area object_flags="1.5"/></objects><scripts/></scene>)",
         "attribute 'object_flags': malformed number '1.5'"},
        {"animation flags", plainLevel,
         R"(<scene id="s"><objects><group><video animation_flags="99999999999"/></group></objects><scripts/></scene>)",
         "attribute 'animation_flags': malformed number '99999999999'"},
        {"angle", plainLevel, R"(<scene id="s"><objects><image angle="north"/></objects><scripts/></scene>)",
         "attribute 'angle': malformed number 'north'"},
        {"no scene element of that id", plainLevel, R"(<scene id="t"><objects/><scripts/></scene>)",
         "no scene element with id 's'"},
        {"no scripts", plainLevel, R"(<scene id="s"><objects/></scene>)", "scene 's' has no scripts element"},
        {"alternatives without incorrect commands", plainLevel,
         R"(<scene id="s"><objects/><scripts><action_block id="b"><correct_commands><show/></correct_commands>)"
         R"(<commands active_object="k"/></action_block></scripts></scene>)",
         "block 'b' has alternative commands without both correct and incorrect commands"},
        {"long argument value", plainLevel,
         "<scene id=\"s\"><objects/><scripts><group><column><auto_action_block><commands><hide object=\"" +
             std::string(88, 'o') + "\"/></commands></auto_action_block></column></group></scripts></scene>",
         "element 'hide', attribute 'object': text longer than 87 characters"},
        {"file that does not parse", plainLevel, "<scene id=\"s\"><objects/><scripts/></scene>", "can not be read", false},
        {"scene nested too deeply", plainLevel, "<scene id=\"s\"><scripts/><objects>" + deepGroups + "</objects></scene>",
         "XML document nested deeper than 64 elements"},
        {"level nested too deeply", "<level id=\"x\"><scenes>" + deepGroups + "</scenes></level>", "",
         "XML document nested deeper than 64 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the case before; an s.xml left from it could hide a missing file or
        // bring in its error.
        std::filesystem::remove_all(dir.path() / "levels/x");
        dir.write("levels/x/level.xml", kDecl + c.level);
        if (!c.scene.empty()) dir.write("levels/x/s.xml", c.declared ? kDecl + c.scene : c.scene);
        qe_test::LogCapture log;
        CLevelDesc out;
        EXPECT_FALSE(Read("x", out));
        // Cases share one level id and differ in their message, so the text is what proves that
        // the intended rule refused the level.
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

TEST_F(LevelXmlTest, LongestTextsThatFitAreKept) {
    // 87 characters plus the terminator fill an 88-byte string field exactly; the 247 of packages
    // do the same for 248.
    const std::string id87(87, 'i');
    dir.write("levels/x/level.xml", kDecl + "<level id=\"x\" packages=\"" + std::string(247, 'p') +
                                        "\"><scenes><scene id=\"s\"/></scenes></level>");
    dir.write("levels/x/s.xml", kDecl + "<scene id=\"s\"><objects><clip id=\"" + id87 + "\" clip_id=\"" + id87 +
                                    "\" animation_flags=\"-1\"/></objects><scripts/></scene>");
    CLevelDesc out;
    ASSERT_TRUE(Read("x", out));
    EXPECT_EQ(out.packages.size(), 247u);
    ASSERT_EQ(out.scenes.at(0).objects.size(), 1u);
    EXPECT_EQ(out.scenes[0].objects[0].id, id87);
    // -1 is accepted as a number and has its low bit set, so the clip plays.
    EXPECT_EQ(out.scenes[0].objects[0].animationFlags, 1u);
}

// Scene sizes are outside data: "size" and "work_area" must be whole numbers within the
// scene's range, else the level is refused, by the reader and by the game's load of a loose
// level alike. Missing attributes read as zeros; the limits themselves are kept.
TEST_F(LevelXmlTest, SceneSizesOutsideWholeNumbersInRangeAreRefused) {
    dir.write("levels/x/level.xml", kDecl + R"(<level id="x"><scenes><scene id="s"/></scenes></level>)");
    // Replaces the scene file alone; level.xml stays as written above.
    auto scene = [&](const std::string& attributes) {
        dir.write("levels/x/s.xml", kDecl + "<scene id=\"s\" " + attributes + "><objects/><scripts/></scene>");
    };
    // Covers numbers too large for a float, nan, too few or too many values, fractions,
    // hexadecimal, commas and values past the limit. A negative size is refused, and so is a
    // negative width in work_area, while its position may be negative down to -1000000.
    const char* const bad[] = {
        R"(size="1e39 nan")", R"(size="nan 10")", R"(size="1024")", R"(size="1024 768 1")", R"(size="1024.5 768")",
        R"(size="-1 768")", R"(size="1000001 10")", R"(size="0x400 300")", R"(size="99999999999 1")",
        R"(work_area="0 0 1e39 nan")", R"(work_area="0 0 1000")", R"(work_area="-1000001 0 10 10")",
        R"(work_area="0 0 -5 10")", R"(work_area="0,0,10,10")",
    };
    for (const char* attributes : bad) {
        SCOPED_TRACE(attributes);
        scene(attributes);
        qe_test::LogCapture log;
        CLevelDesc out;
        EXPECT_FALSE(Read("x", out));
        // The attribute name is the text before the equals sign, so the log must blame the
        // attribute that was actually wrong.
        const std::string attribute = std::string(attributes).substr(0, std::string(attributes).find('='));
        EXPECT_TRUE(log.contains("levels/x/s.xml: element 'scene', attribute '" + attribute + "'")) << log.text();
        // Takes the path by which the game loads a loose level, to show that it refuses the same
        // input as the direct reader.
        qe::CCompiledLevel game;
        EXPECT_FALSE(game.Load(L"levels/x/level.xml"));
    }
    // Extra blanks around and between the numbers are allowed, and the limits are inclusive.
    scene(R"(size=" 1000000  1000000 " work_area="-1000000 1000000 0 1000000")");
    CLevelDesc out;
    ASSERT_TRUE(Read("x", out));
    EXPECT_EQ(out.scenes.at(0).width, 1000000);
    EXPECT_EQ(out.scenes[0].workX, -1000000);
    EXPECT_EQ(out.scenes[0].workHeight, 1000000);
    scene("");
    // out still holds the scene from the read before, so the zeros below also show that a new read
    // replaces old contents.
    ASSERT_TRUE(Read("x", out));
    EXPECT_EQ(out.scenes.at(0).width, 0);
    EXPECT_EQ(out.scenes[0].workWidth, 0);
}

// A prebuilt level stores the sizes as they came: its load refuses them past the range
// (a size of 0 or less leaves the view unscaled, so only the magnitude is bounded).
TEST(CompiledImages, SceneSizesPastTheRangeAreRefusedInAPrebuiltLevel) {
    // Sets one field of an otherwise default scene. The image must compile whatever the value,
    // because the writer does not judge it; the answer comes from the checker.
    auto check = [](std::int32_t qe::CSceneDesc::*field, std::int32_t value) {
        qe::CLevelDesc l;
        l.id = "x";
        l.scenes.emplace_back();
        l.scenes[0].*field = value;
        std::vector<unsigned char> b;
        EXPECT_TRUE(qe::CompileLevelImage(l, b));
        return qe::CheckLevelImage(b.data(), b.size());
    };
    using S = qe::CSceneDesc;
    for (auto field : {&S::width, &S::height, &S::workX, &S::workY, &S::workWidth, &S::workHeight}) {
        EXPECT_TRUE(check(field, qe::kMaxSceneExtent));
        EXPECT_FALSE(check(field, qe::kMaxSceneExtent + 1));
        // The smallest 32-bit number has no positive counterpart, so a range test that first
        // negates the value would overflow on it.
        EXPECT_FALSE(check(field, std::numeric_limits<std::int32_t>::min()));
        // Negative values pass here even for width and height, although the XML reader refuses
        // them there.
        EXPECT_TRUE(check(field, -qe::kMaxSceneExtent));
        EXPECT_FALSE(check(field, -qe::kMaxSceneExtent - 1));
    }
}

// A loose level or scene file past the byte cap is refused before it is parsed, the limit
// named in the log; one at the cap still reads. The padding is blank, so only the size can
// refuse it.
TEST_F(LevelXmlTest, AFileOverTheByteCapIsRefusedBeforeItIsParsed) {
    const std::string level = kDecl + R"(<level id="x"><scenes><scene id="s"/></scenes></level>)";
    const std::string scene = kDecl + R"(<scene id="s" size="10 10"><objects/><scripts/></scene>)";
    // The text must not be longer than the wanted size, or the unsigned subtraction would wrap to
    // a huge count.
    auto padded = [](const std::string& text, std::uint32_t bytes) { return text + std::string(bytes - text.size(), ' '); };
    const std::string limit = "over the " + std::to_string(qe::kMaxLevelXmlBytes) + "-byte limit of a level XML file";
    struct Case {
        const char* name;
        std::string level, scene;
        const char* file;  // the one refused
    };
    const Case cases[] = {
        {"level file", padded(level, qe::kMaxLevelXmlBytes + 1), scene, "levels/x/level.xml"},
        {"scene file", level, padded(scene, qe::kMaxLevelXmlBytes + 1), "levels/x/s.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, so the oversized file of the case before is
        // gone.
        dir.write("levels/x/level.xml", c.level);
        dir.write("levels/x/s.xml", c.scene);
        qe_test::LogCapture log;
        CLevelDesc out;
        EXPECT_FALSE(Read("x", out));
        // Names the file, its exact size of one byte over the cap, and the limit, so the other
        // file can not be the cause.
        EXPECT_TRUE(log.contains(std::string(c.file) + ": the file is " + std::to_string(qe::kMaxLevelXmlBytes + 1) +
                                 " bytes, " + limit))
            << log.text();
        // A single line also shows that the file was not passed on to the parser to fail a second
        // time.
        EXPECT_EQ(log.count("[qe][3]: "), 1u) << log.text();
        qe::CCompiledLevel game;
        EXPECT_FALSE(game.Load(L"levels/x/level.xml"));
    }
    // Both files are exactly at the cap, so the limit is inclusive and holds for each file, not
    // for their sum.
    dir.write("levels/x/level.xml", padded(level, qe::kMaxLevelXmlBytes));
    dir.write("levels/x/s.xml", padded(scene, qe::kMaxLevelXmlBytes));
    CLevelDesc out;
    ASSERT_TRUE(Read("x", out));
    EXPECT_EQ(out.scenes.at(0).width, 10);
}

#ifdef LEVELPACK_PATH
// levelpack on a scene whose size or work area is not finite: exit 1, the reason on
// standard error, no output file.
TEST_F(LevelXmlTest, LevelpackRefusesSceneSizesThatAreNotFiniteAndWritesNothing) {
    dir.write("levels/big/level.xml", kDecl + R"(<level id="big"><scenes><scene id="s"/></scenes></level>)");
    // The second case has a valid size, so the reader gets past it and must refuse the work area.
    for (const char* attributes : {R"(size="1e39 nan")", R"(size="10 10" work_area="0 0 1e39 nan")"}) {
        SCOPED_TRACE(attributes);
        dir.write("levels/big/s.xml", kDecl + "<scene id=\"s\" " + attributes + "><objects/><scripts/></scene>");
        // Standard output and standard error both go to said.txt, where the reason is looked up
        // below.
        const std::string command = std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/big/level.xml " +
                                    dir.str() + "/out > " + dir.str() + "/said.txt 2>&1";
        const int status = std::system(command.c_str());
        // system() returns a wait status, not the exit code. Asking for a normal exit with code 1
        // keeps a crash, or a tool the shell could not find, from passing as a refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/_b_big.xml"));
        // The temporary file must be absent too; a refusal may not leave half an output behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/_b_big.xml.tmp"));
        const std::string said = dir.read("said.txt");
        // Both attribute texts end in the same two values, so one search text fits both messages.
        EXPECT_NE(said.find("1e39 nan' is not"), std::string::npos) << said;
    }
}
#endif
