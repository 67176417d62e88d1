/*
 * Builds a speech-like signal one channel at a time in a mono buffer of doubles, then copies it
 * onto each channel with its own room hiss, converts it to 16-bit samples and writes it as a WAV
 * file through libsndfile. All randomness comes from one seeded generator drawn in a fixed order,
 * so any change to the order of draws changes the samples that a given seed produces.
 */
#include "SpeechLike.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Converts decibels to linear amplitude: -20 dB gives 0.1, and -58 dB gives about 0.00126.
double dbToAmplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

} // namespace

bool SpeechLike::writeWav(const std::string& path, double sampleRate, std::uint32_t channels,
                          double seconds, std::uint32_t seed) {
    // The frame count is truncated: 30 s at 44100 Hz gives 1,323,000 frames.
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<double> mono(frames, 0.0);
    // Both distributions draw from this one generator, so the same seed, rate, channel count and
    // length give the same file.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);

    // Phrases and pauses; within a phrase, syllables.
    std::size_t at = static_cast<std::size_t>(0.4 * sampleRate);
    // Phase carries across syllables and phrases, so the buzz never jumps between them.
    double phase = 0.0;
    while (at < frames) {
        // Each phrase lasts 1.5 to 4 seconds.
        const double phraseEnd = static_cast<double>(at) + (1.5 + 2.5 * uniform(rng)) * sampleRate;
        // The starting pitch is 110 to 200 Hz. It drifts by up to ±15 Hz per syllable and is
        // clamped to 90 to 240 Hz.
        double pitch = 110.0 + 90.0 * uniform(rng);
        while (static_cast<double>(at) < phraseEnd && at < frames) {
            // Each syllable lasts 0.12 to 0.30 s. Its loudness is -28 to -10 dB.
            const auto length = static_cast<std::size_t>((0.12 + 0.18 * uniform(rng)) * sampleRate);
            const double loudness = dbToAmplitude(-28.0 + 18.0 * uniform(rng));
            const double glide = (uniform(rng) - 0.5) * 40.0; // Hz over the syllable
            const double breath = 0.05 + 0.25 * uniform(rng);
            for (std::size_t n = 0; n < length && at + n < frames; ++n) {
                const double t = static_cast<double>(n) / static_cast<double>(length);
                // The sin² envelope is 0 at both ends and 1 at the middle, so syllables start and
                // stop without clicks.
                const double envelope = std::pow(std::sin(M_PI * t), 2.0);
                const double f0 = pitch + glide * t;
                phase += 2.0 * M_PI * f0 / sampleRate;
                double voiced = 0.0;
                // Twelve harmonics at 1/k strength make a band-limited, sawtooth-like buzz.
                for (int k = 1; k <= 12; ++k)
                    voiced += std::sin(k * phase) / k;
                const double sample = (voiced * 0.5 + breath * gauss(rng) * 0.3) * envelope;
                mono[at + n] += loudness * sample;
            }
            // Syllables are separated by a gap of up to 20 ms, so they never overlap in the
            // buffer.
            at += length + static_cast<std::size_t>(0.02 * uniform(rng) * sampleRate);
            pitch = std::clamp(pitch + (uniform(rng) - 0.5) * 30.0, 90.0, 240.0);
        }
        // Each phrase is followed by a 0.3 to 1.2 s pause, where only the hiss will remain.
        at += static_cast<std::size_t>((0.3 + 0.9 * uniform(rng)) * sampleRate);
    }

    // The room: a quiet hiss under everything, on each channel its own.
    const double room = dbToAmplitude(-58.0);
    std::vector<short> samples(frames * channels);
    for (std::size_t n = 0; n < frames; ++n)
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Channel 0 carries the speech at full level and any other channel at 0.8. Each
            // channel draws its own hiss.
            const double v = mono[n] * (c == 0 ? 1.0 : 0.8) + room * gauss(rng);
            // Values are clamped to ±1 before scaling, so overloads clip instead of wrapping: 1.0
            // becomes 32767.
            samples[n * channels + c] =
                static_cast<short>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t written =
        sf_writef_short(file, samples.data(), static_cast<sf_count_t>(frames));
    // Success requires both a clean close and every frame written.
    return sf_close(file) == 0 && written == static_cast<sf_count_t>(frames);
}
