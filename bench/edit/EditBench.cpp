// The peaks and silence map of a memo as a waveform view asks for them: read from the file
// (the cache entry removed first), then from the cache, each with the view's 1,000 columns.
// edit_bench peaks FILE [RUNS=5] prints each run and, last, "peaks-ms P peaks-cached-ms C"
// (medians).
#include "edit/MemoPeaks.h"
#include "edit/PeaksCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one load and the columns of a view; false when it failed or came from the
// wrong place.
bool timeLoad(const std::string& path, bool cached, double* ms, MemoPeaks* out) {
    const auto start = std::chrono::steady_clock::now();
    Outcome<MemoPeaks> peaks = MemoPeaks::load(path);
    const std::size_t columns = peaks ? peaks->columns(1000).size() : 0;
    *ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!peaks) {
        std::fprintf(stderr, "edit_bench: %s\n", peaks.error().c_str());
        return false;
    }
    if (peaks->fromCache() != cached || columns != 1000) {
        std::fprintf(stderr, "edit_bench: expected the peaks %s\n",
                     cached ? "from the cache" : "from the file");
        return false;
    }
    *out = std::move(peaks.value());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || std::string(argv[1]) != "peaks") {
        std::fprintf(stderr, "usage: edit_bench peaks FILE [RUNS=5]\n");
        return 2;
    }
    const std::string path = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<double> first, cached;
    MemoPeaks peaks;
    for (int run = 0; run < runs; ++run) {
        PeaksCache().forget(path);
        double a = 0, b = 0;
        if (!timeLoad(path, false, &a, &peaks) || !timeLoad(path, true, &b, &peaks))
            return 1;
        std::printf("run %d: from the file %.1f ms, from the cache %.2f ms\n", run + 1, a, b);
        first.push_back(a);
        cached.push_back(b);
    }
    double silent = 0;
    for (const SilenceMap::Stretch& s : peaks.silences())
        silent += static_cast<double>(s.endFrame - s.firstFrame) / peaks.sampleRate();
    std::printf("%.0f s of audio, %zu blocks, %zu silences (%.0f s), threshold %.1f dBFS\n",
                peaks.seconds(), peaks.blocks().size(), peaks.silences().size(), silent,
                peaks.silenceThresholdDb());
    std::printf("peaks-ms %.1f peaks-cached-ms %.2f\n", median(first), median(cached));
    return 0;
}
