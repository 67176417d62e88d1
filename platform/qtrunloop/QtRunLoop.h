#pragma once

#include "platform/runloop/RunLoop.h"

#include <QElapsedTimer>
#include <QObject>

#include <unordered_map>

class QTimer;

namespace tavrel {

// The app's main loop: posts become queued calls and timers become QTimers on the thread that
// owns the QCoreApplication.
class QtRunLoop : public QObject, public RunLoop {
    Q_OBJECT
  public:
    explicit QtRunLoop(QObject* parent = nullptr);
    ~QtRunLoop() override;

    void post(Task task) override;
    TimerId addTimer(double intervalSeconds, bool repeats, Task fn) override;
    void cancelTimer(TimerId id) override;
    double now() const override;

  private:
    QElapsedTimer clock_;
    std::unordered_map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

} // namespace tavrel
