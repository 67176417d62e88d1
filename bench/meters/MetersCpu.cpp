// CPU share of the meter container at 30 Hz while it meters a live virtual queue (real-time
// clock), shown in an offscreen window as the record screen shows it: by default one channel of
// speech-like sound (see SpeechLike), with the app's own GL setting.
// First a baseline with the queue running and the meter idle, then two floors at the meter's
// period (an empty timer, a one-fill repaint), then the metering run; each share is the
// difference of the process's CPU rates from the baseline, in percent of one core.

#include "BenchQueue.h"
#include "SpeechLike.h"
#include "meters/AQLevelMeter.h"
#include "meters/EglContext.h"
#include "meters/GLLevelMeter.h"

#include "platform/audio/AudioBackend.h"
#include "platform/qtrunloop/QtRunLoop.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallSeconds() {
    return cpuSeconds(CLOCK_MONOTONIC);
}

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Each step repaints the next thirtieth of the widget, filled in one colour. Opaque, like the
// meter on its backdrop: the fill is the only one, nothing behind it is painted.
class PatchWidget : public QWidget {
  public:
    explicit PatchWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void step() {
        at_ = (at_ + 1) % 30;
        update(patch());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(patch(), Qt::green);
    }

  private:
    QRect patch() const { return QRect(width() * at_ / 30, 0, width() / 30, height()); }
    int at_ = 0;
};

struct Sample {
    double wall, process, mainThread;
};

Sample sample() {
    return {wallSeconds(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID),
            cpuSeconds(CLOCK_THREAD_CPUTIME_ID)};
}

// Median of 300 runs of `step`, in microseconds of this thread: made back to back, or a refresh
// period apart as the meter makes them, with the caches gone cold in between.
template <typename Step> double medianCost(bool apart, Step step) {
    std::vector<double> costs;
    for (int n = 0; n < 300; ++n) {
        if (apart)
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        step(n);
        costs.push_back((cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e6);
    }
    std::nth_element(costs.begin(), costs.begin() + 150, costs.end());
    return costs[150];
}

// One GL bar frame (draw, read back the changed part) as the meter makes it, back to back and a
// refresh period apart. Beside it, the least any GL frame costs here: one quad drawn and one
// pixel read back, in a bare context and frame buffer of the same size.
void glFrameCost() {
    tavrel::GLLevelMeter bar(QRectF(0, 0, 280, 30));
    bar.setNumLights(30);
    // On a solid colour, as the record screen shows it.
    bar.setBackdrop(QColor(0x1d, 0x1f, 0x24));
    if (!bar.ensureContext()) {
        std::printf("gl-frame: no OpenGL ES 1.1 context\n");
        return;
    }
    for (const bool apart : {false, true}) {
        const double cost = medianCost(apart, [&](int n) {
            // Levels that move as speech does: a few lights change each frame.
            bar.setLevel(0.3f + 0.2f * static_cast<float>((n * 7) % 11) / 11.0f);
            bar.setPeakLevel(0.6f + 0.01f * static_cast<float>(n % 20));
            bar.prepareFrame();
        });
        std::printf("gl-frame-us-%s %.1f\n", apart ? "33-ms-apart" : "back-to-back", cost);
    }

    const std::unique_ptr<tavrel::EglContext> bare = tavrel::EglContext::create();
    if (!bare || !bare->makeCurrent())
        return;
    const tavrel::EglContext::ColourBuffer buffer = bare->createColourBuffer(280, 30);
    glViewport(0, 0, 280, 30);
    glMatrixMode(GL_PROJECTION);
    glOrthof(0, 280, 0, 30, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(0, 1, 0, 1);
    GLfloat quad[] = {10, 0, 20, 0, 10, 30, 20, 30};
    GLubyte pixel[4] = {};
    const double least = medianCost(true, [&](int n) {
        quad[2] = quad[6] = static_cast<GLfloat>(20 + n % 5);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    });
    std::printf("gl-least-frame-us-33-ms-apart %.1f\n", least);
    bare->fbo().glDeleteFramebuffersOES(1, &buffer.framebuffer);
    bare->fbo().glDeleteRenderbuffersOES(1, &buffer.renderbuffer);
}

// A local loop: quitting the application would close its windows.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    double baseline = 20;
    bool useGL = true;
    bool tone = false;
    bool silence = false;
    bool mesaThreads = false;
    bool frameCost = false;
    UInt32 channels = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc)
            baseline = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--led") == 0)
            useGL = false;
        else if (std::strcmp(argv[i], "--tone") == 0)
            tone = true;
        else if (std::strcmp(argv[i], "--silence") == 0)
            silence = true;
        else if (std::strcmp(argv[i], "--gl-frame-cost") == 0)
            frameCost = true;
        else if (std::strcmp(argv[i], "--mesa-threads") == 0)
            mesaThreads = true;
        else if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc)
            channels = std::strcmp(argv[++i], "2") == 0 ? 2 : 1;
        else {
            std::fprintf(
                stderr,
                "usage: meters_cpu [--seconds S] [--baseline S] [--led] [--tone] [--silence] "
                "[--channels 1|2] [--mesa-threads] [--gl-frame-cost]\n");
            return 2;
        }
    }
    // As the app: llvmpipe draws the tiny frames on the calling thread (a caller's choice stays).
    if (!mesaThreads)
        ::setenv("LP_NUM_THREADS", "0", 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (frameCost) {
        glFrameCost();
        return 0;
    }
    tavrel::QtRunLoop loop;
    tavrel::RunLoop::setMain(&loop);

    tavrel::VirtualAudioConfig config;
    config.inputChannels = channels;
    QTemporaryDir scratch;
    if (silence) {
        config.input = tavrel::VirtualAudioConfig::Input::Silence;
    } else if (!tone) {
        config.input = tavrel::VirtualAudioConfig::Input::File;
        config.inputFile = scratch.filePath("speech.wav").toStdString();
        config.loopInputFile = true;
        if (!SpeechLike::writeWav(config.inputFile, config.sampleRate, channels, 30.0)) {
            std::fprintf(stderr, "cannot write %s\n", config.inputFile.c_str());
            return 1;
        }
    }
    tavrel::AudioBackend::installVirtual(config);
    AudioQueueRef queue = startToneQueue(channels, config.sampleRate);

    QWidget window;
    window.resize(320, 100);
    tavrel::AQLevelMeter meter(QRectF(20, 35, 280, 30), &window);
    meter.setUseGL(useGL);
    meter.setBackgroundColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
    meter.setBorderColor(tavrel::MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
    // On the window's solid colour, as the record screen places it on its own.
    meter.setBackdrop(window.palette().color(QPalette::Window));
    window.show();
    // The GL bars make their context right after the first paint: not part of either share.
    runFor(1.0);

    const Sample b0 = sample();
    runFor(baseline);
    const Sample b1 = sample();

    // Floors under any 30 Hz meter on this machine, on the same loop at the meter's period: a
    // timer that does nothing, then one that repaints a light-sized patch of a bar-sized widget
    // with a single fill. What the meter costs above them is its own work.
    QTimer floorTimer;
    floorTimer.setTimerType(Qt::PreciseTimer);
    floorTimer.setInterval(static_cast<int>(std::lround(meter.refreshHz() * 1000.0)));
    floorTimer.start();
    const Sample e0 = sample();
    runFor(baseline);
    const Sample e1 = sample();

    PatchWidget patch(&window);
    patch.setGeometry(meter.geometry().translated(0, meter.height() + 2));
    patch.show();
    QObject::connect(&floorTimer, &QTimer::timeout, &patch, &PatchWidget::step);
    runFor(0.5);
    const Sample r0 = sample();
    runFor(baseline);
    const Sample r1 = sample();
    floorTimer.stop();
    patch.hide();

    meter.setAq(queue);
    PaintCounter counter;
    meter.subLevelMeters()[0]->installEventFilter(&counter);
    const Sample m0 = sample();
    runFor(seconds);
    const Sample m1 = sample();
    meter.setAq(nullptr);
    AudioQueueDispose(queue, true);

    const double baseRate = (b1.process - b0.process) / (b1.wall - b0.wall);
    const double meterRate = (m1.process - m0.process) / (m1.wall - m0.wall);
    const double mainRate = (m1.mainThread - m0.mainThread) / (m1.wall - m0.wall);
    const double baseMainRate = (b1.mainThread - b0.mainThread) / (b1.wall - b0.wall);
    const double emptyRate = (e1.process - e0.process) / (e1.wall - e0.wall);
    const double patchRate = (r1.process - r0.process) / (r1.wall - r0.wall);
    std::printf("bars %s, %s, %u channel(s), scale %.1f, %d x %d device pixels each\n",
                useGL ? "gl" : "led",
                silence ? "silence"
                : tone  ? "tone"
                        : "speech-like",
                channels, meter.devicePixelRatioF(),
                static_cast<int>(meter.subLevelMeters()[0]->width() * meter.devicePixelRatioF()),
                static_cast<int>(meter.subLevelMeters()[0]->height() * meter.devicePixelRatioF()));
    std::printf("frames-drawn-per-second %.1f\n", counter.paints / (m1.wall - m0.wall));
    std::printf("baseline-process-cpu-percent %.3f\n", baseRate * 100);
    std::printf("baseline-main-thread-cpu-percent %.3f\n", baseMainRate * 100);
    std::printf("metering-process-cpu-percent %.3f\n", meterRate * 100);
    std::printf("metering-main-thread-cpu-percent %.3f\n", mainRate * 100);
    std::printf("empty-timer-cpu-percent %.3f\n", (emptyRate - baseRate) * 100);
    std::printf("one-fill-repaint-cpu-percent %.3f\n", (patchRate - baseRate) * 100);
    std::printf("meter-cpu-percent %.3f\n", (meterRate - baseRate) * 100);
    return 0;
}
