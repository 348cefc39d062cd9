// The application's audio with the real manager: without a sound device the player is told
// once, and the manager is there all the same.
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"
#include "test_support.h"

#include "engine/core/application.h"
#include "engine/core/shellservices.h"

#include <gtest/gtest.h>
#include <win32/dialogs.h>

#include <cstdlib>

namespace {

// Starts an application whose services make the real audio manager while the device opener returns
// an empty opening, then checks the warning, the manager and its removal at shutdown. The
// initialiser of this constant sets up the folders and the message box variable before any test
// runs.
[[maybe_unused]] const bool g_audioapplication_ready = (mwk_test::UsePrivateDataFolders(), setenv("MWK_MESSAGE_BOX", "stderr", 1), true);

class RealAudioServices : public mwk::core::CNullEngineServices {
public:
    std::unique_ptr<mwk::core::IAudioManager> CreateAudioManager() override {
        return std::unique_ptr<mwk::core::IAudioManager>(mwk::sound::CAudioManager::Create());
    }
};

}  // namespace

TEST(ApplicationAudio, WithoutADeviceTheWarningComesOnceAndTheManagerIsMade) {
    mwk::sound::SetAudioDeviceOpener([] { return mwk::sound::AudioDeviceOpening{}; });
    // Boxes shown by earlier tests would otherwise be counted too.
    compat::ClearShownMessageBoxes();
    RealAudioServices services;
    {
        mwk::core::CApplication app(mwk::core::CApplication::ProfileName("hd"), false, &services);
        int warnings = 0;
        for (const auto& box : compat::GetShownMessageBoxes())
            if (box.caption == L"Warning" && box.text == L"Cannot initialize audio subsystem.") ++warnings;
        EXPECT_EQ(warnings, 1);
        ASSERT_NE(app.GetAudioManager(), nullptr);
        EXPECT_EQ(app.GetAudioManager(), mwk::sound::CAudioManager::GetInstance());
        EXPECT_FALSE(mwk::sound::CAudioManager::GetInstance()->IsAvailable());
        // Shutdown has to remove the manager itself; app is still alive when the instance is
        // checked.
        app.Shutdown();
        EXPECT_EQ(mwk::sound::CAudioManager::GetInstance(), nullptr);
    }
    // Takes the empty opening away again for later tests.
    mwk::sound::SetAudioDeviceOpener({});
}
