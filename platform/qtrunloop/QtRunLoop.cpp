#include "QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace tavrel {

QtRunLoop::QtRunLoop(QObject* parent) : QObject(parent) {
    clock_.start();
}

QtRunLoop::~QtRunLoop() {
    for (auto& [id, timer] : timers_)
        delete timer;
}

void QtRunLoop::post(Task task) {
    // Queued onto this object's thread (the main thread) from whichever thread posts.
    QMetaObject::invokeMethod(
        this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

RunLoop::TimerId QtRunLoop::addTimer(double intervalSeconds, bool repeats, Task fn) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(static_cast<int>(std::lround(std::max(0.0, intervalSeconds) * 1000.0)));
    timers_[id] = timer;
    connect(timer, &QTimer::timeout, this, [this, id, repeats, fn = std::move(fn)] {
        // Copy first: a one-shot timer, or a callback cancelling its own timer, frees the lambda.
        Task call = fn;
        if (!repeats)
            cancelTimer(id);
        call();
    });
    timer->start();
    return id;
}

void QtRunLoop::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

double QtRunLoop::now() const {
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

} // namespace tavrel
