#pragma once

#include "SteppedAudio.h"

#include "platform/audio/AudioBackend.h"

#include <gtest/gtest.h>

// A test on the virtual device with a stepped clock and a hand-driven main loop.
class VirtualAudioFixture : public ::testing::Test {
  protected:
    virtual void installDevice(
        double rate, UInt32 channels,
        tavrel::VirtualAudioConfig::Input input = tavrel::VirtualAudioConfig::Input::Tone) {
        config.sampleRate = rate;
        config.inputChannels = channels;
        config.input = input;
        config.clock = tavrel::VirtualAudioConfig::Clock::Stepped; // tests install it too
        device = &audio.install(config);
    }

    void SetUp() override { installDevice(44100, 1); }

    // Plays the device and the main loop together in slices of `slice` seconds.
    void play(double seconds, double slice = 0.05) { audio.run(seconds, slice); }

    tavrel::testing::SteppedAudio audio;
    tavrel::ManualRunLoop& loop = audio.loop;
    tavrel::VirtualAudioConfig config;
    tavrel::VirtualAudioDevice* device = nullptr;
};
