/*
 * Drives the app through timed scenarios for the benchmark scripts and prints one result line
 * before quitting. Each entry point schedules its work on Qt single-shot timers on the main
 * thread. The first-frame and memo-list measures also install this object as an event filter and
 * react to the first paint of the watched widget. finish prints, flushes stdout so the line is
 * written before the application terminates, and ends the app.
 */
#include "BenchmarkRun.h"

#include "RecordViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>

namespace tavrel {

namespace {

// Wall-clock time, comparable outside the process; intervals inside the app use monotonicNs
// instead, which clock changes do not move.
qint64 realtimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// User plus system CPU time of the process, with the microsecond parts summed before dividing. For
// example, 1 s 600000 us of user time and 0 s 500000 us of system time give 2.1 s.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident set size from the VmRSS line, which is given in kB, so "VmRSS:   51200 kB" yields 50.0.
// Returns 0 when the file cannot be opened or the line is missing.
double rssMegabytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void finish(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    Application::sharedApplication()->terminate();
}

} // namespace

BenchmarkRun::BenchmarkRun(ApplicationWindow* window, QObject* parent)
    : QObject(parent), window_(window) {}

void BenchmarkRun::reportFirstFrame() {
    reportFirstFrame_ = true;
    window_->installEventFilter(this);
}

bool BenchmarkRun::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == window_ && reportFirstFrame_ && !firstFrameSeen_) {
            firstFrameSeen_ = true;
            // Reported once the whole frame, children included, has been painted.
            QTimer::singleShot(0, this, [] {
                std::printf("first-frame-at-ns %lld\n", static_cast<long long>(realtimeNs()));
                std::fflush(stdout);
            });
        } else if (watched == watchedList_) {
            // Cleared first, so only the list's first paint ends the run.
            watchedList_ = nullptr;
            QTimer::singleShot(0, this, [this] {
                const double ms = (monotonicNs() - segueStartNs_) / 1e6;
                finish(QString("memo-list-first-frame-ms %1 rss-mb %2")
                           .arg(ms, 0, 'f', 1)
                           .arg(rssMegabytes(), 0, 'f', 1));
            });
        }
    }
    // Returns the base result, which is false, so the paint still reaches the widget.
    return QObject::eventFilter(watched, event);
}

void BenchmarkRun::recordFor(double seconds) {
    // Expects the root view controller to be a RecordViewController.
    QTimer::singleShot(500, this, [this, seconds] {
        auto* record = qobject_cast<RecordViewController*>(window_->rootViewController());
        record->btnRecord()->click();
        const double cpuStart = cpuSeconds();
        // Held by the timer's task, so a run ended early (SIGTERM) frees it too.
        auto wall = std::make_shared<QElapsedTimer>();
        wall->start();
        // Precise: a coarse timer would stretch or shorten a take of seconds by up to 5 %.
        QTimer::singleShot(
            static_cast<int>(seconds * 1000), Qt::PreciseTimer, this, [record, cpuStart, wall] {
                const double cpu = cpuSeconds() - cpuStart;
                const double elapsed = wall->elapsed() / 1000.0;
                record->stopRecord();
                // Percent of one core over the measured wall time: 0.3 s of CPU over 10 s gives
                // 3.00.
                finish(QString("record-cpu-percent %1").arg(100.0 * cpu / elapsed, 0, 'f', 2));
            });
    });
}

void BenchmarkRun::measureMemory(double seconds) {
    // Idle once the first frame and what follows it (the meter's GL context) are done.
    QTimer::singleShot(1500, this, [this, seconds] {
        const QString idle = QString("memory-idle-mb %1").arg(rssMegabytes(), 0, 'f', 1);
        if (seconds <= 0) {
            finish(idle);
            return;
        }
        auto* record = qobject_cast<RecordViewController*>(window_->rootViewController());
        record->btnRecord()->click();
        // RSS is sampled at min(seconds, 60) and again at the end. With 90 s the samples fall at
        // 60 s and 90 s; with 30 s both fall at 30 s, since the second timer has zero delay.
        const double firstMinute = std::min(seconds, 60.0);
        QTimer::singleShot(static_cast<int>(firstMinute * 1000), Qt::PreciseTimer, this,
                           [this, record, idle, seconds, firstMinute] {
                               const double minute = rssMegabytes();
                               QTimer::singleShot(
                                   static_cast<int>((seconds - firstMinute) * 1000),
                                   Qt::PreciseTimer, this, [record, idle, seconds, minute] {
                                       const double end = rssMegabytes();
                                       record->stopRecord();
                                       finish(QString("%1 memory-1min-mb %2 memory-end-mb %3 "
                                                      "seconds %4")
                                                  .arg(idle)
                                                  .arg(minute, 0, 'f', 1)
                                                  .arg(end, 0, 'f', 1)
                                                  .arg(seconds));
                                   });
                           });
    });
}

void BenchmarkRun::openMemoList() {
    QTimer::singleShot(500, this, [this] {
        // Started just before the segue, so the time covers building the list and its first paint.
        segueStartNs_ = monotonicNs();
        window_->rootViewController()->performSegueWithIdentifier("VoiceMemos", nullptr);
        // Read right after the segue call, which this code relies on having made the memo list the
        // top view controller.
        watchedList_ = window_->topViewController();
        watchedList_->installEventFilter(this);
    });
}

} // namespace tavrel
