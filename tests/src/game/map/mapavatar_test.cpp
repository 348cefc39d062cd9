// The map avatars on the small map level: depth by kind, the jump and the walk on the manual
// clock, and the photo from the social identity (the built-in friend pictures) with the
// frame overlay, through photo id changes, release, hiding and removal.
#include "map_fixture.h"

#include "src/game/map/mapavatarobject.h"
#include "src/game/store/socialprofile.h"

#include "qe/imageobject.h"

#include <algorithm>

namespace {

using map_test::CPoint2f;
using map_test::Id;
using map_test::MapTest;

constexpr std::uint32_t kSquirrel = 0xFF8040C0u;  // "fake_3"
constexpr std::uint32_t kBeaver = 0xFF40C080u;    // "fake_5"
constexpr float kFrameHeight = 48.0f;

class MapAvatarTest : public MapTest {
protected:
    // The map with the player's first jump over; the quest list read with the user state
    // counts as changed, so the view starts no jump or walk of its own.
    void OpenIdle() {
        Profile({1, 2});
        Open();
        viewOnly = true;  // the map window would settle the changed quest list at once
        Frames(50);
        ASSERT_TRUE(profile->HasQuestListChanged());
        avatar = View().GetPlayerAvatar();
        ASSERT_NE(avatar, nullptr);
        ASSERT_FALSE(avatar->IsJumping());
    }

    // A friend's avatar of `kind` put into the scene after the player's (live from the next frame).
    game::CMapAvatarObject* Friend(const std::string& photo, int kind) {
        game::CMapAvatarObject* made = game::CMapAvatarObject::Create(&Scene(), photo, kind);
        EXPECT_NE(made, nullptr);
        if (made) Scene().InsertObjectAfter(made, avatar);
        return made;
    }

    bool Live(const qe::CSceneObject* o) {
        const auto& live = Scene().GetLiveObjects();
        return std::find(live.begin(), live.end(), o) != live.end();
    }
    // Live photos showing `picture`. A deleted photo is judged by these, never by its old
    // address: without the sanitizer's quarantine the next photo may be made at that address.
    int Photos(const mwk::graphics::CTexture* picture) {
        int n = 0;
        for (qe::CSceneObject* o : Scene().GetLiveObjects())
            if (auto* image = dynamic_cast<qe::CImageObject*>(o); image && image->GetImage() == picture) ++n;
        return n;
    }
    // Live clones of the frame drawn outside an avatar.
    int Overlays() {
        int n = 0;
        for (qe::CSceneObject* o : Scene().GetLiveObjects())
            if (auto* image = dynamic_cast<qe::CImageObject*>(o); image && image->GetImageId() == Id("avatar_frame")) ++n;
        return n;
    }
    qe::CSceneObject* Placeholder(game::CMapAvatarObject* a) { return Child(a, "null"); }

    game::CMapAvatarObject* avatar = nullptr;
};

TEST_F(MapAvatarTest, DepthFollowsTheKindAndTheAvatarsAreClonesOfTheirPrototypes) {
    OpenIdle();
    game::CMapAvatarObject* friendAvatar = Friend("", game::CMapAvatarObject::KindFriend);
    game::CMapAvatarObject* fake = Friend("", game::CMapAvatarObject::KindFakeFriend);
    game::CMapAvatarObject* odd = Friend("", 7);
    Frame();
    EXPECT_EQ(avatar->GetZ(), 0.0f);
    EXPECT_EQ(friendAvatar->GetZ(), 100.0f);
    EXPECT_EQ(fake->GetZ(), 200.0f);
    EXPECT_EQ(odd->GetZ(), 300.0f);
    auto* prototype = dynamic_cast<game::CMapAvatarObject*>(Scene().GetGroup(Id("avatar")));
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetKind(), game::CMapAvatarObject::KindPrototype);
    EXPECT_EQ(prototype->GetZ(), 300.0f);
    EXPECT_EQ(fake->GetSize(), CPoint2f(40, kFrameHeight)) << "the frame's";
    EXPECT_EQ(game::CMapAvatarObject::Create(nullptr, "", game::CMapAvatarObject::KindPlayer), nullptr);
}

// Frames of 10 ms: each turn of the path shows within two frames of its time, the end (passed
// up through the nested action lists) within four.
TEST_F(MapAvatarTest, AJumpGoesDownUpAndBackInSixHundredMillisecondsAndIgnoresASecondJump) {
    OpenIdle();
    const CPoint2f p = avatar->GetPosition();
    avatar->Jump();
    ASSERT_TRUE(avatar->IsJumping());
    float low = p.Y, high = p.Y;
    int lowAt = 0, highAt = 0, endAt = 0;
    for (int t = 10; t <= 800 && !endAt; t += 10) {
        if (t == 250) avatar->Jump();  // ignored: the path goes on from where it was
        Frame(10);
        const CPoint2f at = avatar->GetPosition();
        ASSERT_FLOAT_EQ(at.X, p.X) << t;
        if (at.Y > low) low = at.Y, lowAt = t;
        if (at.Y < high) high = at.Y, highAt = t;
        if (!avatar->IsJumping()) endAt = t;
    }
    EXPECT_NEAR(low, p.Y + 0.15f * kFrameHeight, 0.01f);
    EXPECT_NEAR(high, p.Y - 1.25f * kFrameHeight, 0.01f);
    EXPECT_GE(lowAt, 100);
    EXPECT_LE(lowAt, 120);
    EXPECT_GE(highAt, 400);
    EXPECT_LE(highAt, 420);
    EXPECT_GE(endAt, 600);
    EXPECT_LE(endAt, 640);
    EXPECT_EQ(avatar->GetPosition(), p);
}

TEST_F(MapAvatarTest, AMoveDuringAJumpCancelsItAndArrivesAfterOneSecond) {
    OpenIdle();
    const CPoint2f p = avatar->GetPosition();
    avatar->Jump();
    Frames(20, 10);
    const CPoint2f during = avatar->GetPosition();
    ASSERT_LT(during.Y, p.Y - 0.25f * kFrameHeight) << "on the way up";
    const CPoint2f target(p.X + 200, p.Y + 100);
    avatar->MoveTo(target, false);
    EXPECT_FALSE(avatar->IsJumping());
    EXPECT_TRUE(avatar->IsMoving());
    int endAt = 0;
    for (int t = 10; t <= 1200 && !endAt; t += 10) {
        Frame(10);
        if (t == 500) {
            EXPECT_NEAR(avatar->GetPosition().X, p.X + 100, 4.5f) << "half way, from where the jump was";
            EXPECT_NEAR(avatar->GetPosition().Y, during.Y + (target.Y - during.Y) / 2, 4.5f);
        }
        if (!avatar->IsMoving()) endAt = t;
    }
    EXPECT_GE(endAt, 1000);
    EXPECT_LE(endAt, 1040);
    EXPECT_EQ(avatar->GetPosition(), target);

    // At once: placed now, a running walk dropped.
    avatar->MoveTo(p, false);
    Frame(100);
    avatar->MoveTo(CPoint2f(10, 20), true);
    EXPECT_FALSE(avatar->IsMoving());
    EXPECT_EQ(avatar->GetPosition(), CPoint2f(10, 20));
    Frames(80);
    EXPECT_EQ(avatar->GetPosition(), CPoint2f(10, 20));
}

TEST_F(MapAvatarTest, ABuiltInFriendShowsItsPictureInThePlaceholderUnderOneFrameOverlay) {
    mwk::graphics::CTexture* squirrel = pictures.Add("avatar_squir", [](int, int) { return kSquirrel; });
    mwk::graphics::CTexture* beaver = pictures.Add("avatar_beaver", [](int, int) { return kBeaver; });
    game::CSocialProfile::GetInstance();
    OpenIdle();
    EXPECT_EQ(Overlays(), 0);
    game::CMapAvatarObject* fake = Friend("fake_3", game::CMapAvatarObject::KindFakeFriend);
    game::CMapAvatarObject* plain = Friend("8", game::CMapAvatarObject::KindFriend);
    Frames(3);  // in, photo made, photo in
    qe::CImageObject* photo = fake->GetPhoto();
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(Live(photo));
    EXPECT_EQ(photo->GetImage(), squirrel);
    EXPECT_EQ(photo->GetPosition(), Placeholder(fake)->GetPosition());
    EXPECT_EQ(photo->GetSize(), CPoint2f(32, 32)) << "the placeholder's size";
    EXPECT_EQ(Placeholder(fake)->GetAlpha(), 0.0f);
    ASSERT_NE(fake->GetFrameOverlay(), nullptr);
    EXPECT_TRUE(Live(fake->GetFrameOverlay()));
    EXPECT_EQ(fake->GetFrameOverlay()->GetPosition(), fake->GetPosition());
    EXPECT_EQ(Overlays(), 1);
    // Friends other than the built-ins get no picture on this platform.
    EXPECT_EQ(plain->GetPhoto(), nullptr);
    EXPECT_EQ(Placeholder(plain)->GetAlpha(), -1.0f);

    // Photo and overlay follow the avatar.
    fake->MoveTo(CPoint2f(600, 300), true);
    EXPECT_EQ(photo->GetPosition(), Placeholder(fake)->GetPosition());
    EXPECT_EQ(fake->GetFrameOverlay()->GetPosition(), CPoint2f(600, 300));
    fake->SetFlags(fake->GetFlags() | qe::CSceneObject::FlagHidden);
    Frame();
    EXPECT_TRUE(Hidden(photo));
    EXPECT_TRUE(Hidden(fake->GetFrameOverlay()));
    fake->SetFlags(fake->GetFlags() & ~qe::CSceneObject::FlagHidden);
    Frame();
    EXPECT_FALSE(Hidden(photo));

    // The same id keeps the photo; a new one drops it until the next update.
    fake->SetPhotoId("fake_3");
    EXPECT_EQ(fake->GetPhoto(), photo);
    fake->SetPhotoId("fake_5");
    EXPECT_EQ(fake->GetPhoto(), nullptr);
    EXPECT_EQ(Placeholder(fake)->GetAlpha(), -1.0f);
    Frames(2);
    EXPECT_EQ(Photos(squirrel), 0) << "gone from the scene";
    ASSERT_NE(fake->GetPhoto(), nullptr);
    EXPECT_EQ(fake->GetPhoto()->GetImage(), beaver);
    EXPECT_TRUE(Live(fake->GetPhoto()));
    EXPECT_EQ(Photos(beaver), 1);
    EXPECT_EQ(Overlays(), 1) << "the overlay is cloned once";

    // Released: the placeholder shows until the next update brings the photo back.
    fake->ReleasePhoto();
    EXPECT_EQ(fake->GetPhoto(), nullptr);
    EXPECT_EQ(Placeholder(fake)->GetAlpha(), -1.0f);
    fake->ReleasePhoto();  // nothing to release
    Frames(2);
    EXPECT_NE(fake->GetPhoto(), nullptr);
    EXPECT_TRUE(Live(fake->GetPhoto()));
    EXPECT_EQ(Photos(beaver), 1) << "the released photo is gone, its successor in";
    EXPECT_EQ(Overlays(), 1);

    // Removed, the avatar takes its photo and overlay along.
    const qe::CSceneObject* photoNow = fake->GetPhoto();
    const qe::CSceneObject* overlay = fake->GetFrameOverlay();
    Scene().RemoveObject(fake);
    Frames(2);
    EXPECT_FALSE(Live(photoNow));
    EXPECT_FALSE(Live(overlay));
    EXPECT_EQ(Overlays(), 0);
}

TEST_F(MapAvatarTest, AnAvatarLeavingBeforeItsPhotoIsInTheSceneLeavesNothingBehind) {
    pictures.Add("avatar_squir", [](int, int) { return kSquirrel; });
    game::CSocialProfile::GetInstance();
    OpenIdle();
    game::CMapAvatarObject* fake = Friend("fake_3", game::CMapAvatarObject::KindFakeFriend);
    Frame();  // in and updated: photo and overlay made, still queued
    ASSERT_NE(fake->GetPhoto(), nullptr);
    ASSERT_FALSE(Live(fake->GetPhoto()));
    Scene().RemoveObject(fake);
    Frames(2);
    EXPECT_EQ(Overlays(), 0);
    // The scene goes with photos still in it (the sanitizer checks nothing is deleted twice).
    Frame();
    game::CMapAvatarObject* another = Friend("fake_3", game::CMapAvatarObject::KindFakeFriend);
    Frames(3);
    ASSERT_NE(another->GetPhoto(), nullptr);
    window = mwk::misc::CRefHandle<game::CMapWindow>();
    env.top = mwk::core::CAppWindowRef();
}

}  // namespace
