// Writes the benchmarks' stand-in for speech: speech_wav FILE [SECONDS] [CHANNELS] [RATE]
#include "SpeechLike.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: speech_wav FILE [SECONDS=20] [CHANNELS=1] [RATE=44100]\n");
        return 2;
    }
    // atof and atoi give 0 for text that is not a number, so "abc" for seconds or channels fails
    // the range check below.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const int channels = argc > 3 ? std::atoi(argv[3]) : 1;
    const double rate = argc > 4 ? std::atof(argv[4]) : 44100.0;
    if (seconds <= 0 || channels < 1 || channels > 2 || rate < 8000) {
        std::fprintf(stderr, "speech_wav: seconds > 0, 1 or 2 channels, rate >= 8000\n");
        return 2;
    }
    // Exits with 1 when the file cannot be written and with 2 on usage errors.
    if (!SpeechLike::writeWav(argv[1], rate, static_cast<std::uint32_t>(channels), seconds)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
