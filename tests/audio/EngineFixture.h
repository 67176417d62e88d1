/*
 * Installs the virtual device through the parent fixture and then initialises the audio session,
 * so each test starts with a live session. It also gives each test its own data home and builds
 * take paths inside the temporary directory.
 */
#pragma once

#include "TestHome.h"
#include "TestSupport.h"
#include "VirtualAudioFixture.h"

#include "platform/audio/AudioSession.h"
#include "platform/files/Folders.h"

#include <memory>

// The engine on the virtual device: its own data home, an initialised session.
class EngineFixture : public VirtualAudioFixture {
  protected:
    void installDevice(double rate, UInt32 channels,
                       tavrel::VirtualAudioConfig::Input input =
                           tavrel::VirtualAudioConfig::Input::Tone) override {
        VirtualAudioFixture::installDevice(rate, channels, input);
        // ASSERT_EQ leaves only this function when it fails, so the test is marked failed but the
        // caller still runs.
        ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    }
    std::string takePath(const std::string& name = "recordedFile.caf") const {
        return tavrel::Folders::temporaryDirectory() + name;
    }

    tavrel::testing::TestHome home;
};
