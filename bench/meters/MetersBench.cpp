// One refresh tick of the meter container as the record screen runs it: one channel of
// speech-like sound, the meter shown, a thirtieth of a second of sound between ticks so the
// levels move as they do while someone talks. The reading, the table look-ups and the redraw of
// what changed, with OpenGL bars and with LED bars. The "Painted" variants also paint the
// container into an image; "Repainted" lets the shown window repaint and flush as it does on
// screen. "SoundOnly" is the device's own share, to subtract.

#include "BenchQueue.h"
#include "SpeechLike.h"
#include "meters/AQLevelMeter.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/runloop/ManualRunLoop.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

tavrel::VirtualAudioDevice* gDevice = nullptr;
constexpr double kTick = 1.0 / 30.0;

enum class Work { SoundOnly, Tick, Painted, Repainted };

void refreshTick(benchmark::State& state, bool useGL, Work work) {
    tavrel::ManualRunLoop loop;
    tavrel::RunLoop::setMain(&loop);
    AudioQueueRef queue = startToneQueue(1, 44100);

    {
        // As on the record screen: a clear background and border colour.
        QWidget window;
        window.resize(320, 100);
        auto* meter = new tavrel::AQLevelMeter(QRectF(20, 35, 280, 30), &window);
        meter->setUseGL(useGL);
        meter->setBackgroundColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
        meter->setBorderColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
        window.show();
        meter->setAq(queue);
        QImage target(meter->size() * meter->devicePixelRatioF(),
                      QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(meter->devicePixelRatioF());
        for (auto _ : state) {
            gDevice->advanceSeconds(kTick);
            if (work != Work::SoundOnly)
                meter->_refresh();
            if (work == Work::Painted)
                meter->render(&target);
            else if (work == Work::Repainted)
                QCoreApplication::processEvents(); // the window's own repaint and flush
            benchmark::DoNotOptimize(meter->subLevelMeters()[0]->level());
        }
        meter->setAq(nullptr);
    }
    AudioQueueDispose(queue, true);
    tavrel::RunLoop::setMain(nullptr);
}

void BM_SoundOnly(benchmark::State& state) {
    refreshTick(state, false, Work::SoundOnly);
}
void BM_RefreshTickGL(benchmark::State& state) {
    refreshTick(state, true, Work::Tick);
}
void BM_RefreshTickLED(benchmark::State& state) {
    refreshTick(state, false, Work::Tick);
}
void BM_RefreshTickPaintedGL(benchmark::State& state) {
    refreshTick(state, true, Work::Painted);
}
void BM_RefreshTickPaintedLED(benchmark::State& state) {
    refreshTick(state, false, Work::Painted);
}

void BM_RefreshTickRepaintedGL(benchmark::State& state) {
    refreshTick(state, true, Work::Repainted);
}
void BM_RefreshTickRepaintedLED(benchmark::State& state) {
    refreshTick(state, false, Work::Repainted);
}

BENCHMARK(BM_SoundOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickLED)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickPaintedGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickPaintedLED)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickRepaintedGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickRepaintedLED)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // As the app sets it: llvmpipe draws on the calling thread.
    ::setenv("LP_NUM_THREADS", "0", 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    tavrel::VirtualAudioConfig config;
    config.clock = tavrel::VirtualAudioConfig::Clock::Stepped;
    config.inputChannels = 1;
    config.input = tavrel::VirtualAudioConfig::Input::File;
    config.inputFile = scratch.filePath("speech.wav").toStdString();
    config.loopInputFile = true;
    if (!SpeechLike::writeWav(config.inputFile, config.sampleRate, 1, 30.0)) {
        std::fprintf(stderr, "cannot write %s\n", config.inputFile.c_str());
        return 1;
    }
    gDevice = &tavrel::AudioBackend::installVirtual(config);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
