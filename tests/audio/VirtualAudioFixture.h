#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <memory>

// A test on the virtual device with a stepped clock and a hand-driven main loop.
class VirtualAudioFixture : public ::testing::Test {
  protected:
    virtual void installDevice(
        double rate, UInt32 channels,
        tavrel::VirtualAudioConfig::Input input = tavrel::VirtualAudioConfig::Input::Tone) {
        config.sampleRate = rate;
        config.inputChannels = channels;
        config.input = input;
        config.clock = tavrel::VirtualAudioConfig::Clock::Stepped;
        device = &tavrel::AudioBackend::installVirtual(config);
    }

    void SetUp() override {
        tavrel::RunLoop::setMain(&loop);
        installDevice(44100, 1);
    }

    // Plays the device and the main loop together, the way a real device and the app's loop
    // would run, in slices of `slice` seconds.
    void play(double seconds, double slice = 0.05) {
        for (double t = 0; t < seconds - 1e-9; t += slice) {
            device->advanceSeconds(std::min(slice, seconds - t));
            loop.runPending();
        }
    }

    tavrel::ManualRunLoop loop;
    tavrel::VirtualAudioConfig config;
    tavrel::VirtualAudioDevice* device = nullptr;
};
