#include "SpeechLike.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

double dbToAmplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v & 0xff),
                                static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xffff));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

bool SpeechLike::writeWav(const std::string& path, double sampleRate, std::uint32_t channels,
                          double seconds, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<double> mono(frames, 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);

    // Phrases and pauses; within a phrase, syllables.
    std::size_t at = static_cast<std::size_t>(0.4 * sampleRate);
    double phase = 0.0;
    while (at < frames) {
        const double phraseEnd = static_cast<double>(at) + (1.5 + 2.5 * uniform(rng)) * sampleRate;
        double pitch = 110.0 + 90.0 * uniform(rng);
        while (static_cast<double>(at) < phraseEnd && at < frames) {
            const auto length = static_cast<std::size_t>((0.12 + 0.18 * uniform(rng)) * sampleRate);
            const double loudness = dbToAmplitude(-28.0 + 18.0 * uniform(rng));
            const double glide = (uniform(rng) - 0.5) * 40.0; // Hz over the syllable
            const double breath = 0.05 + 0.25 * uniform(rng);
            for (std::size_t n = 0; n < length && at + n < frames; ++n) {
                const double t = static_cast<double>(n) / static_cast<double>(length);
                const double envelope = std::pow(std::sin(M_PI * t), 2.0);
                const double f0 = pitch + glide * t;
                phase += 2.0 * M_PI * f0 / sampleRate;
                double voiced = 0.0;
                for (int k = 1; k <= 12; ++k)
                    voiced += std::sin(k * phase) / k;
                const double sample = (voiced * 0.5 + breath * gauss(rng) * 0.3) * envelope;
                mono[at + n] += loudness * sample;
            }
            at += length + static_cast<std::size_t>(0.02 * uniform(rng) * sampleRate);
            pitch = std::clamp(pitch + (uniform(rng) - 0.5) * 30.0, 90.0, 240.0);
        }
        at += static_cast<std::size_t>((0.3 + 0.9 * uniform(rng)) * sampleRate);
    }

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // integer PCM
    put16(f, static_cast<std::uint16_t>(channels));
    put32(f, static_cast<std::uint32_t>(sampleRate));
    put32(f, static_cast<std::uint32_t>(sampleRate) * channels * 2);
    put16(f, static_cast<std::uint16_t>(channels * 2));
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    // The room: a quiet hiss under everything, on each channel its own.
    const double room = dbToAmplitude(-58.0);
    for (std::size_t n = 0; n < frames; ++n) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double v = mono[n] * (c == 0 ? 1.0 : 0.8) + room * gauss(rng);
            const auto s =
                static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            put16(f, static_cast<std::uint16_t>(s));
        }
    }
    return std::fclose(f) == 0;
}
