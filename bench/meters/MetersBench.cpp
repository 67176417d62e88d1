// One refresh tick of the meter container bound to a stereo queue: the reading, the table
// look-ups and the redraw of both bars, with OpenGL bars and with LED bars. The "Painted"
// variants also paint the container, as the window system would after the tick.

#include "BenchQueue.h"
#include "meters/AQLevelMeter.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/runloop/ManualRunLoop.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

tavrel::VirtualAudioDevice* gDevice = nullptr;

void refreshTick(benchmark::State& state, bool useGL, bool paint) {
    tavrel::ManualRunLoop loop;
    tavrel::RunLoop::setMain(&loop);
    AudioQueueRef queue = startToneQueue(2, 44100);

    {
        // As on the record screen: a clear background and border colour.
        tavrel::AQLevelMeter meter(QRectF(0, 0, 280, 30));
        meter.setUseGL(useGL);
        meter.setBackgroundColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
        meter.setBorderColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
        meter.setAq(queue);
        gDevice->advanceSeconds(0.2); // real readings: about half way up the bars
        QImage target(meter.size() * meter.devicePixelRatioF(),
                      QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(meter.devicePixelRatioF());
        for (auto _ : state) {
            meter._refresh();
            if (paint)
                meter.render(&target);
            benchmark::DoNotOptimize(meter.subLevelMeters()[1]->level());
        }
        meter.setAq(nullptr);
    }
    AudioQueueDispose(queue, true);
    tavrel::RunLoop::setMain(nullptr);
}

void BM_RefreshTickGL(benchmark::State& state) {
    refreshTick(state, true, false);
}
void BM_RefreshTickLED(benchmark::State& state) {
    refreshTick(state, false, false);
}
void BM_RefreshTickPaintedGL(benchmark::State& state) {
    refreshTick(state, true, true);
}
void BM_RefreshTickPaintedLED(benchmark::State& state) {
    refreshTick(state, false, true);
}

BENCHMARK(BM_RefreshTickGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickLED)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickPaintedGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickPaintedLED)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavrel::VirtualAudioConfig config;
    config.clock = tavrel::VirtualAudioConfig::Clock::Stepped;
    config.inputChannels = 2;
    gDevice = &tavrel::AudioBackend::installVirtual(config);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
