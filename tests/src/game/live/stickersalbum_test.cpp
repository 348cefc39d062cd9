// The sticker album over a real network profile (its captured event queue): the catalogue
// file, the user state the profile hands over, events 136 to 140 byte for byte, base
// command 10 and its reply, scripted draws, asking friends through a logged-in social
// profile, and the rarest collection.
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/stickergrants.h"
#include "src/game/store/socialprofile.h"

#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "test_support.h"

#include "../json_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The comma expression runs the call while the program's globals are set up, so the private
// folders are chosen before a test body starts; the `true` only gives the constant a value to
// hold.
[[maybe_unused]] const bool g_sticker_folders = (mwk_test::UsePrivateDataFolders(), true);

using game_test::Load;
using game_test::Parse;

// Groups 1, 4 and 2 (file order), rarities of every kind; sticker 0 of group 5 reads "legendary".
const char kCatalogue[] = R"(<stickers>
  <g id="1" title="One"><s id="1" image="a" rarity="common"/><s id="5" image="b" rarity="rare"/>
    <s id="2" image="c" rarity="common"/></g>
  <g id="4" title="Four"><s id="9" image="d" rarity="rare"/><s id="12" image="e" rarity="rare"/></g>
  <g id="2" title="Two"><s id="20" image="f" rarity="epic"/><s id="21" image="g" rarity="common"/></g>
  <g id="5" title="Five"><s id="30" image="h" rarity="legendary"/></g>
</stickers>)";

// A social profile that is logged in, has friends and records the requests; the completion
// runs when the test says.
class FakeSocial : public game::CSocialProfile {
public:
    // Read at the time of each call, so a test can log the player out and in again between two
    // asks.
    bool loggedIn = true;
    // The second id contains a quote on purpose: a text built from the ids by plain joining would
    // be broken JSON, so command 10 and event 139 have to write it as `b\"c`.
    std::vector<std::string> friends{"a", "b\"c"};
    struct Request {
        std::string title, message;
        std::vector<std::string> ids;
        // Kept instead of called, so a test can look at the album between the request and its
        // completion, and can choose whether the request went out (true) or not (false).
        std::function<void(bool)> done;
    };
    std::vector<Request> requests;

    void Release() override {}
    void Update() override {}
    bool IsLoggedIn() override { return loggedIn; }
    void Login(int) override {}
    void Logout() override {}
    game::SocialUserInfo GetUserInfo() override { return {}; }
    std::string GetNameById(const std::string&) override { return {}; }
    const void* GetFriendById(const std::string&) override { return nullptr; }
    void GetFriendIds(std::vector<std::string>& out) override { out = friends; }
    void Share(int, int, bool) override {}
    void AskFriendsForResource(int) override {}
    void ShareHouse(int) override {}
    void OnLevelStarted(int) override {}
    void OnLevelCompleted(int) override {}
    std::int32_t GetLoginState() override { return loggedIn ? 1 : 0; }
    game::SocialImage GetAvatarImage(const std::string&) override { return {}; }
    void SendFriendsRequest(std::string title, std::string message, std::vector<std::string> ids,
                            std::function<void(bool)> done) override {
        // Requests stay in the order they were made, which is why the tests can address the first,
        // second and third ask by index.
        requests.push_back({std::move(title), std::move(message), std::move(ids), std::move(done)});
    }
    bool CanShare() override { return false; }
};

// The game description's tree is this document while the scope lasts.
struct ScopedDescription {
    mwk::core::CSettingsGroupPtr saved;
    // Swaps the singleton's tree for a new one and parses the text into it. Settings must be read
    // while the scope lasts; a number already taken from it, such as the friend ask timeout, stays
    // with the album afterwards.
    explicit ScopedDescription(const std::string& xml) {
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        saved = description->m_Root;
        description->m_Root = mwk::core::CSettingsGroup::Create();
        const std::string doc = "<?xml version=\"1.0\"?>" + xml;
        EXPECT_TRUE(description->m_Root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size())));
    }
    // Puts the earlier tree back even when the parse expectation failed, because the root was
    // saved before anything was replaced.
    ~ScopedDescription() { mwk::core::CGameDescription::GetInstance()->m_Root = saved; }
};

// Builds a signed-in profile and an album over it. A test usually feeds server data in through
// State or DispatchReply, acts on the album, and then reads what the album queued in the profile
// through Events. The album is a singleton, so TearDown has to release it or its counts and marks
// would carry over to the next test.
struct Album : ::testing::Test {
    // The profile's clock reads this member through the captured `this`, so raising it moves the
    // time forward without waiting.
    long long now = 1700000000;
    mwk_test::TempDir dir;
    std::unique_ptr<game::CNetworkProfile> profile;
    game::CStickersAlbum* album = nullptr;
    // The album is handed this object's address, so the fixture keeps it as a member and releases
    // the album in TearDown, before the member is destroyed.
    FakeSocial social;

    void SetUp() override {
        // Installed before the profile is constructed, so that the profile does not see the real
        // clock at any point of its life.
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        ASSERT_TRUE(profile->ParseDictionaries(Load("dicts_full.json")));
        // Plays the server's answer to command 0 and gives the profile its user id. The same 42
        // comes back later in the data of the friends request.
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
        album = game::CStickersAlbum::GetInstance();
        album->SetSocialProfile(&social);
        ASSERT_TRUE(Catalogue(kCatalogue));
    }
    // The clock is reset last: its lambda points into this fixture, which goes away after
    // TearDown, while the objects released above may still be using it until they are gone.
    void TearDown() override {
        profile.reset();
        game::CNetworkClient::Shutdown();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    // Writes the text to the same file each time and loads it. Loading replaces the catalogue
    // already held, so a test can change to another one halfway.
    bool Catalogue(const std::string& xml) {
        dir.write("stickers.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + xml);
        return album->Load((dir / "stickers.xml").wstring());
    }
    // A user state over the fresh one, read by the profile.
    void State(const char* extra) {
        Json::Value s = Load("user_fresh.json");
        Json::Value more = Parse(extra);
        // The merge is one level deep: a key given here replaces the fixture's whole value.
        // `"flags":{}` therefore means no flags at all, while a key left out keeps what the fresh
        // file says.
        for (const auto& key : more.getMemberNames()) s[key] = more[key];
        profile->ParseUserState(s);
    }
    // The queued events of the code, as their data texts (the inner part of "data").
    std::vector<std::string> Events(int code) const {
        // The search works on the raw text rather than on parsed JSON, because the tests compare
        // key order and escaping, and both would be lost in parsing. It relies on "cmd" being
        // directly followed by "created".
        const std::string head = "{\"cmd\":" + std::to_string(code) + ",\"created\":";
        std::vector<std::string> out;
        for (const auto& r : profile->GetQueue()) {
            // Command 3 is the request that carries events; other requests in the queue, such as
            // the friends request, have data of another shape.
            if (r.command != 3) continue;
            // The request's data is a list of objects joined by commas without the outer brackets,
            // so they are added to check that the whole text is still valid JSON.
            for (const Json::Value& e : Parse("[" + r.data + "]")) EXPECT_TRUE(e.isObject()) << r.data;
            for (std::size_t at = r.data.find(head); at != std::string::npos; at = r.data.find(head, at + 1)) {
                // 8 is the length of `"data":{`, so `open` is the first character inside the inner
                // object.
                const std::size_t open = r.data.find("\"data\":{", at) + 8;
                // An event ends where the next one starts. The last event has no successor, so its
                // two closing braces are dropped by length instead:
                // `{"cmd":138,"created":1,"data":{"group_id":4}}` gives `"group_id":4`.
                const std::size_t close = r.data.find("}},{\"cmd\":", open);
                out.push_back(r.data.substr(open, (close == std::string::npos ? r.data.size() - 2 : close) - open));
            }
        }
        return out;
    }
    // Count and Changed dereference the sticker without a check, so they are only for ids of the
    // loaded catalogue; for other ids GetSticker returns null and the tests ask it directly.
    int Count(int id) const { return album->GetSticker(id)->count; }
    bool Changed(int id) const { return album->GetSticker(id)->changed; }
};

TEST_F(Album, TheCatalogueHoldsGroupsAndStickersInFileOrder) {
    ASSERT_EQ(album->GetGroups().size(), 4u);
    const game::CStickersAlbum::Group* one = album->GetGroup(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->title, "One");
    ASSERT_EQ(one->stickers.size(), 3u);
    // Group 1 lists 1, 5, 2 in the file. Finding 5 in the middle shows that the stickers are not
    // sorted by id here.
    EXPECT_EQ(one->stickers[1]->id, 5);
    EXPECT_EQ(one->stickers[1]->group, one);
    EXPECT_STREQ(one->stickers[1]->image.c_str(), "b");
    const struct {
        const char* text;
        int rarity;
    } rarities[] = {{"common", 1}, {"rare", 2}, {"epic", 3}, {"legendary", 0}, {"", 0}, {"Rare", 0}};
    // Only the three lower-case words have a rarity of their own. "legendary", an empty text and
    // "Rare" with a capital all read as 0.
    for (const auto& r : rarities) EXPECT_EQ(game::CStickersAlbum::Sticker::ParseRarity(r.text), r.rarity) << r.text;
    EXPECT_EQ(album->GetSticker(30)->rarity, 0);
    EXPECT_EQ(album->GetSticker(99), nullptr);
    EXPECT_EQ(album->GetGroup(3), nullptr);

    // A missing file leaves the album empty; ids that are no numbers read as their digits or 0.
    EXPECT_FALSE(album->Load((dir / "none.xml").wstring()));
    EXPECT_TRUE(album->GetStickers().empty());
    // "7x" reads as 7 and a missing id as 0. The three elements therefore give two groups, 7 and
    // 0, and sticker 0 disappears together with the first group 7.
    ASSERT_TRUE(Catalogue(R"(<stickers><g id="7x" title="T"><s id="" rarity="epic"/></g><g><s id="3"/></g>
                             <g id="7"><s id="4"/></g></stickers>)"));
    EXPECT_EQ(album->GetGroups().size(), 2u);
    ASSERT_NE(album->GetGroup(0), nullptr);
    EXPECT_EQ(album->GetSticker(3)->group, album->GetGroup(0));
    EXPECT_EQ(album->GetSticker(0), nullptr) << "group 7x is replaced by the later group 7";
    EXPECT_EQ(album->GetSticker(4)->group, album->GetGroup(7));
}

// Both scopes use the same album. It still holds 86400 when the second one starts, so the 0 there
// shows that a missing node resets the timeout instead of leaving the old value.
TEST_F(Album, TheFriendAskTimeoutComesFromTheConfiguration) {
    {
        ScopedDescription config(R"(<config><stickers><friend_ask_timeout value="86400"/></stickers></config>)");
        album->LoadFriendAskTimeout();
        EXPECT_EQ(album->GetFriendAskTimeout(), 86400);
    }
    {
        ScopedDescription config("<config><other/></config>");
        album->LoadFriendAskTimeout();
        EXPECT_EQ(album->GetFriendAskTimeout(), 0) << "no \"stickers\" node";
    }
}

TEST_F(Album, TheUserStateGivesCountsMarksFlagsAndAskTimes) {
    // Set directly on the sticker, which queues no event, to have a value that the state below
    // does not mention.
    album->GetSticker(2)->count = 7;
    State(R"({"stickers":[{"sticker_id":1,"count":3,"changed":1},{"sticker_id":5,"count":2,"changed":0},
                          {"sticker_id":77,"count":9,"changed":1}],
              "flags":{"stickers_promo_show":1},
              "friend_request_info":[{"friend_fid":"a","last_request_time":1000},{"friend_fid":"z"}],
              "stickers_groups":[{"group_id":4,"flag":1},{"group_id":8,"flag":1}]})");
    EXPECT_EQ(Count(1), 3);
    EXPECT_TRUE(Changed(1));
    EXPECT_EQ(Count(5), 2);
    EXPECT_EQ(Count(2), 7) << "unlisted stickers keep their values";
    EXPECT_EQ(album->GetSticker(77), nullptr) << "unknown ids are skipped";
    EXPECT_TRUE(album->IsPromoShown());
    EXPECT_TRUE(album->HasNewStickers());
    EXPECT_TRUE(album->GetGroup(4)->awardTaken);
    EXPECT_FALSE(album->GetGroup(1)->awardTaken);
    // Friend "z" comes without a time and is stored with 0, not left out.
    EXPECT_EQ(album->GetLastRequestTimes(), (std::map<std::string, int>{{"a", 1000}, {"z", 0}}));
    // Counts different stickers, not copies: 1, 5 and 2 are held 3, 2 and 7 times, and the answer
    // is 3 rather than 12.
    EXPECT_EQ(album->GetGroup(1)->CountOwned(), 3);

    // Flags and request times are replaced as a whole by a new state, so empty ones clear them.
    // Sticker counts and group marks are only changed for the entries listed.
    State(R"({"stickers":[{"sticker_id":1,"count":3,"changed":0}],"flags":{},"friend_request_info":[]})");
    EXPECT_FALSE(album->HasNewStickers()) << "recomputed";
    EXPECT_FALSE(album->IsPromoShown());
    EXPECT_TRUE(album->GetLastRequestTimes().empty());
    EXPECT_TRUE(album->GetGroup(4)->awardTaken) << "a state without the group leaves its mark";
    album->SetPromoShown();
    EXPECT_TRUE(album->IsPromoShown());
}

TEST_F(Album, AddingAndGivingAStickerSendTheirEvents) {
    album->AddSticker(5);
    EXPECT_EQ(Count(5), 1);
    EXPECT_TRUE(Changed(5));
    EXPECT_TRUE(album->HasNewStickers());
    // The catalogue decides only whether a local count changes; the event to the server goes out
    // in both cases.
    album->AddSticker(77);
    EXPECT_EQ(album->GetSticker(77), nullptr);
    EXPECT_EQ(Events(136), (std::vector<std::string>{R"("list":[{"sticker_id":5,"count":1}])",
                                                     R"("list":[{"sticker_id":77,"count":1}])"}));

    album->GiveStickerToFriend(5, "x");
    EXPECT_EQ(Count(5), 0);
    // The id is made of a quote and a backslash among letters, the two characters that must be
    // escaped for the event to stay valid JSON.
    album->GiveStickerToFriend(77, "y\"z\\");
    EXPECT_EQ(Events(140), (std::vector<std::string>{R"("fid":"x","sticker_id":5,"count":1)",
                                                     R"("fid":"y\"z\\","sticker_id":77,"count":1)"}))
        << "an id outside the catalogue sends its event and changes nothing";

    // Server counts at the ends of the range stay there.
    State(R"({"stickers":[{"sticker_id":1,"count":2147483647},{"sticker_id":2,"count":-2147483648}]})");
    // One more than 2147483647 and one less than -2147483648 do not fit an int, so both counts
    // have to stay where they are.
    album->AddSticker(1);
    album->GiveStickerToFriend(2, "x");
    EXPECT_EQ(Count(1), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
    // be of a wider type.
    EXPECT_EQ(Count(2), -2147483647 - 1);
}

TEST_F(Album, RandomStickersAreDrawnAmongTheRarityInIdOrder) {
    // The rare stickers in id order are 5, 9 and 12, so the draws 0, 1, 0 pick 5, 9 and 5. With
    // several candidates the index stays below the last one, which leaves 12 out.
    mwk::core::CRandom::GetInstance().Script({0, 1, 0});
    std::vector<game::CStickersAlbum::Sticker*> given = album->GiveRandomStickers(2, 3);
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(given[0]->id, 5);
    EXPECT_EQ(given[1]->id, 9);
    EXPECT_EQ(given[2]->id, 5);
    EXPECT_EQ(Count(5), 2);
    EXPECT_EQ(Count(9), 1);
    EXPECT_EQ(Count(12), 0) << "the last of the rarity is never drawn";
    EXPECT_TRUE(Changed(9));
    // One event covers the whole prize: repeated draws are added up per sticker, and the entries
    // are in id order.
    EXPECT_EQ(Events(136), (std::vector<std::string>{R"("list":[{"sticker_id":5,"count":2},{"sticker_id":9,"count":1}])"}));

    // The file lists 9 before 5. Sorted by id, 9 is the last candidate and cannot be drawn, so 5
    // must come out whatever numbers are scripted.
    ASSERT_TRUE(Catalogue(R"(<stickers><g id="1"><s id="9" rarity="rare"/><s id="5" rarity="rare"/>
                             <s id="7" rarity="legendary"/><s id="8" rarity="common"/></g></stickers>)"));
    mwk::core::CRandom::GetInstance().Script({7, 8, 9});
    given = album->GiveRandomStickers(2, 3);
    ASSERT_EQ(given.size(), 3u);
    for (const auto* s : given) EXPECT_EQ(s->id, 5);
    // With a single candidate the rule about the last one does not apply, otherwise this rarity
    // could give nothing.
    given = album->GiveRandomStickers(1, 2);
    for (const auto* s : given) EXPECT_EQ(s->id, 8) << "one candidate";
    EXPECT_TRUE(album->GiveRandomStickers(3, 4).empty()) << "no epic sticker";
    EXPECT_TRUE(album->GiveRandomStickers(2, 0).empty());
    EXPECT_EQ(Count(7), 0) << "\"legendary\" is never drawn";
    const std::vector<std::string> events = Events(136);
    // The four are the first draw, the three of sticker 5, the two of sticker 8 and the empty
    // prize. A prize of 0 from an existing rarity still sends an event with an empty list; a
    // rarity without stickers sends none.
    ASSERT_EQ(events.size(), 4u) << "nothing for a rarity without stickers";
    EXPECT_EQ(events[1], R"("list":[{"sticker_id":5,"count":3}])");
    EXPECT_EQ(events[2], R"("list":[{"sticker_id":8,"count":2}])");
    EXPECT_EQ(events[3], R"("list":[])");

    // The count is cut to 1000 before drawing. Sticker 8 had 2 copies, hence 1002 below.
    EXPECT_EQ(album->GiveRandomStickers(1, 2000000000).size(), 1000u) << "a prize count from the server is bounded";
    EXPECT_EQ(Count(8), 1002);
}

TEST_F(Album, TournamentPrizesDrawThroughTheAlbumAndGetImageIds) {
    game::IStickerGrants* grants = game::GetStickerGrants();
    ASSERT_NE(grants, nullptr) << "registered by the album";
    mwk::core::CRandom::GetInstance().Script({1, 0});
    // Draws 1 and 0 pick stickers 9 and 5, whose images are "d" and "b". The returned images keep
    // the order of the draws, while the event lists the stickers by id.
    EXPECT_EQ(grants->GiveRandomStickers(2, 2), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(Count(9), 1);
    EXPECT_EQ(Events(136), (std::vector<std::string>{R"("list":[{"sticker_id":5,"count":1},{"sticker_id":9,"count":1}])"}));
    EXPECT_TRUE(grants->GiveRandomStickers(3, 0).empty());
    // Releasing the album also has to withdraw both registered interfaces, or they would point at
    // a destroyed object. TearDown releases once more, which must work without an album.
    game::CStickersAlbum::Release();
    album = nullptr;
    EXPECT_EQ(game::GetStickerGrants(), nullptr);
    EXPECT_EQ(game::GetStickerState(), nullptr);
}

TEST_F(Album, SeeingAGroupAndTakingItsAward) {
    State(R"({"stickers":[{"sticker_id":12,"count":1,"changed":1},{"sticker_id":9,"count":1,"changed":1},
                          {"sticker_id":1,"count":1,"changed":1}]})");
    album->MarkGroupSeen(4);
    EXPECT_FALSE(Changed(9));
    EXPECT_FALSE(Changed(12));
    EXPECT_TRUE(album->HasNewStickers()) << "sticker 1 is still unseen";
    // Four calls give three events: a known group sends one even when nothing in it is new, with
    // an empty list, and the unknown group 3 sends none.
    album->MarkGroupSeen(4);
    album->MarkGroupSeen(3);
    album->MarkGroupSeen(1);
    EXPECT_FALSE(album->HasNewStickers());
    EXPECT_EQ(Events(137), (std::vector<std::string>{R"("list":[9,12])", R"("list":[])", R"("list":[1])"}))
        << "in group order; an unknown group sends nothing";

    // Only the difference is checked, so the test does not depend on how much of award 13 the
    // player starts with.
    const int before = profile->GetAwardState(13)->count;
    album->TakeGroupAward(3);
    EXPECT_TRUE(Events(138).empty()) << "unknown group";
    album->TakeGroupAward(4);
    EXPECT_TRUE(album->GetGroup(4)->awardTaken);
    EXPECT_EQ(profile->GetAwardState(13)->count, before + 1);
    EXPECT_EQ(Events(138), (std::vector<std::string>{R"("group_id":4)"}));
}

TEST_F(Album, FriendsStickersComeByBaseCommandTen) {
    State(R"({"stickers":[{"sticker_id":1,"count":2},{"sticker_id":9,"count":1},{"sticker_id":21,"count":4}]})");
    EXPECT_FALSE(album->IsFriendsRequestPending());
    album->RequestFriendsStickers();
    EXPECT_TRUE(album->IsFriendsRequestPending());
    const game::CNetworkProfile::BaseRequest& request = profile->GetQueue().back();
    EXPECT_EQ(request.command, 10u);
    // Asks about the stickers the player lacks: the catalogue's ids in ascending order without 1,
    // 9 and 21, which the state gave a count.
    EXPECT_EQ(request.data, R"("user_id":42,"fids":["a","b\"c"],"sticker_ids":[2,5,12,20,30])");
    EXPECT_TRUE(Parse("{" + request.data + "}").isObject());

    // The reply mixes good and bad entries. A sticker with count 0 is dropped, a friend with no
    // stickers is kept with an empty map, and entries whose friend id is a number or absent are
    // skipped.
    profile->DispatchReply(netlib::NetworkData(R"({"list":[
        {"friend_fid":"a","stickers":[{"id":5,"count":2},{"id":12,"count":0}]},
        {"friend_fid":"q","stickers":[]},{"friend_fid":7},{"stickers":[{"id":1,"count":1}]}]})"),
                           10, 0);
    EXPECT_FALSE(album->IsFriendsRequestPending());
    EXPECT_EQ(album->GetFriendsStickers(),
              (std::map<std::string, std::map<int, int>>{{"a", {{5, 2}}}, {"q", {}}}));

    // A request that leaves the queue unanswered (here by a logout) is not waited for.
    album->RequestFriendsStickers();
    EXPECT_TRUE(album->IsFriendsRequestPending());
    profile->Logout();
    EXPECT_FALSE(album->IsFriendsRequestPending());
    EXPECT_EQ(album->GetFriendsStickers().size(), 2u) << "the last reply's friends stay";
}

// A reply far longer than any friend list (it once took seconds and a gigabyte) is cut at
// 1,000 friends of 64 stickers each.
TEST_F(Album, FriendsStickersOfAHugeReplyAreBounded) {
    State(R"({"stickers":[]})");
    std::string stickers;
    for (int id = 1; id <= 100; ++id) stickers += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"count":1})";
    // Within the reply's byte cap: the first friends hold 100 stickers each, the rest one.
    std::string list;
    for (int f = 0; f < 1200; ++f)
        list += (f ? "," : "") + std::string(R"({"friend_fid":"f)") + std::to_string(f) + R"(","stickers":[)" +
                (f < 10 ? stickers : std::string(R"({"id":1,"count":1})")) + "]}";
    // Checks the test's own input: the reply must stay under the byte limit, so that the cuts seen
    // below come from the friend and sticker limits alone.
    ASSERT_LT(list.size(), game::CNetworkProfile::ReplyByteLimit(10));
    profile->DispatchReply(netlib::NetworkData(R"({"list":[)" + list + "]}"), 10, 0);
    const auto& friends = album->GetFriendsStickers();
    EXPECT_EQ(friends.size(), 1000u);
    int full = 0;
    for (const auto& [id, owned] : friends) {
        EXPECT_LE(owned.size(), 64u) << id;
        // The comparison adds 1 or 0. The ten friends sent with 100 stickers stand at the front of
        // the list, so they survive the cut to 1000 and each ends with exactly 64.
        full += owned.size() == 64u;
    }
    EXPECT_EQ(full, 10);
}

TEST_F(Album, FriendsAreAskedOnceWithinTheTimeout) {
    {
        ScopedDescription config(R"(<config><stickers><friend_ask_timeout value="86400"/></stickers></config>)");
        album->LoadFriendAskTimeout();
    }
    ASSERT_EQ(album->GetFriendAskTimeout(), 86400);

    // Friends "a" and `b"c` own sticker 5, "n" owns only 9 and nobody owns 12. Only owners of the
    // wanted sticker are candidates for an ask.
    profile->DispatchReply(netlib::NetworkData(R"({"list":[
        {"friend_fid":"a","stickers":[{"id":5,"count":1}]},{"friend_fid":"b\"c","stickers":[{"id":5,"count":3}]},
        {"friend_fid":"n","stickers":[{"id":9,"count":1}]}]})"),
                           10, 0);
    const int serverNow = profile->GetServerTime();
    // The times sit on both sides of the limit: "a" was asked exactly 86400 seconds ago and is
    // due, the other 86399 seconds ago and is one second short.
    State(("{\"friend_request_info\":[{\"friend_fid\":\"a\",\"last_request_time\":" + std::to_string(serverNow - 86400) +
           "},{\"friend_fid\":\"b\\\"c\",\"last_request_time\":" + std::to_string(serverNow - 86399) + "}]}")
              .c_str());
    social.loggedIn = false;
    album->AskFriendsForSticker(5);
    EXPECT_TRUE(social.requests.empty()) << "no social login: nothing";

    social.loggedIn = true;
    album->AskFriendsForSticker(5);
    ASSERT_EQ(social.requests.size(), 1u);
    EXPECT_EQ(social.requests[0].ids, std::vector<std::string>{"a"}) << "asked at now - timeout, not later";
    EXPECT_TRUE(Events(139).empty()) << "sent with the request's completion";
    EXPECT_FALSE(album->HasFlag(game::CStickersAlbum::kFlagFriendsAsked));
    // The completion does the bookkeeping: it queues event 139, stores the time of the ask and
    // raises the flag. Until it runs, none of this has happened.
    social.requests[0].done(true);
    EXPECT_EQ(Events(139), (std::vector<std::string>{R"("sticker_id":5,"fids":["a"])"}));
    EXPECT_EQ(album->GetLastRequestTimes().at("a"), serverNow);
    EXPECT_TRUE(album->HasFlag(game::CStickersAlbum::kFlagFriendsAsked));
    album->ClearFlags(game::CStickersAlbum::kFlagFriendsAsked);
    EXPECT_FALSE(album->HasFlag(game::CStickersAlbum::kFlagFriendsAsked));

    now += 1;  // "b\"c" is due now; "a" was just asked
    album->AskFriendsForSticker(5);
    ASSERT_EQ(social.requests.size(), 2u);
    EXPECT_EQ(social.requests[1].ids, std::vector<std::string>{"b\"c"});
    social.requests[1].done(true);
    const std::vector<std::string> events = Events(139);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], R"("sticker_id":5,"fids":["b\"c"])") << "friend ids are escaped";
    EXPECT_EQ(Parse("{" + events[1] + "}")["fids"][0].asString(), "b\"c");

    album->AskFriendsForSticker(12);
    ASSERT_EQ(social.requests.size(), 3u);
    EXPECT_TRUE(social.requests[2].ids.empty()) << "asked also with no candidate";
    social.requests[2].done(false);
    EXPECT_EQ(Events(139).size(), 2u) << "a request that did not go out sends nothing";

    // Both outputs start with values other than the expected ones, so the checks below show that
    // the call writes them.
    std::string friendId = "x";
    bool several = true;
    EXPECT_TRUE(album->FindFriendWithSticker(5, friendId, several));
    EXPECT_TRUE(friendId.empty());
    EXPECT_FALSE(several);
}

TEST_F(Album, TheRarestCollectionOfTheUnseenStickers) {
    EXPECT_EQ(album->GetRarestCollectionId(), 0) << "nothing changed";
    // The unseen stickers are rare ones in groups 1 and 4, a common one in group 2 and the
    // "legendary" one in group 5, which counts as rarity 0. The highest is rare, and the tie goes
    // to group 1.
    State(R"({"stickers":[{"sticker_id":5,"count":1,"changed":1},{"sticker_id":9,"count":1,"changed":1},
                          {"sticker_id":21,"count":1,"changed":1},{"sticker_id":30,"count":1,"changed":1}]})");
    EXPECT_EQ(album->GetRarestCollectionId(), 1) << "rare in groups 1 and 4: the first";
    // The marks from the state before remain, since unlisted stickers keep theirs; sticker 20 with
    // rarity 3 now beats the rare ones.
    State(R"({"stickers":[{"sticker_id":20,"count":1,"changed":1}]})");
    EXPECT_EQ(album->GetRarestCollectionId(), 2) << "an epic one wins";
    State(R"({"stickers":[{"sticker_id":5,"count":1,"changed":0},{"sticker_id":9,"count":1,"changed":0},
                          {"sticker_id":20,"count":1,"changed":0},{"sticker_id":21,"count":1,"changed":1}]})");
    EXPECT_EQ(album->GetRarestCollectionId(), 2) << "common in group 2; the legendary one counts as nothing";
}

TEST_F(Album, AnEventOverTheProfilesLimitIsRefusedNotCut) {
    std::string many = "<stickers><g id=\"1\">";
    // Six-digit ids make the text long: an entry such as `{"sticker_id":100000,"count":1}` takes
    // 31 characters, so 60 of them with their commas need 1919.
    for (int id = 100000; id < 100100; ++id) many += "<s id=\"" + std::to_string(id) + "\" rarity=\"rare\"/>";
    ASSERT_TRUE(Catalogue(many + "</g></stickers>"));
    std::vector<std::uint32_t> draws;
    // The 60 values are all different and below the last index, 99. Equal draws would be added up
    // into one entry and the event would stay short.
    for (std::uint32_t i = 0; i < 60; ++i) draws.push_back(i);
    for (std::uint32_t d : draws) mwk::core::CRandom::GetInstance().Script({d});
    EXPECT_EQ(album->GiveRandomStickers(2, 60).size(), 60u) << "the stickers are given";
    EXPECT_TRUE(Events(136).empty()) << "the text is longer than an event may be";
    // The queue must still parse: had the text been cut to fit, the list would end in the middle
    // of an object.
    for (const auto& r : profile->GetQueue())
        if (r.command == 3) {
            EXPECT_TRUE(Parse("[" + r.data + "]").isArray());
        }
}

}  // namespace
