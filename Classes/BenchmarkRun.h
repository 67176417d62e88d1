#pragma once

#include <QObject>
#include <QString>

namespace tavrel {

class ApplicationWindow;

// Measurements the app makes of itself for the benchmark scripts; each prints one line on
// stdout and quits the app.
//   first frame:  "first-frame-at-ns <realtime ns>" when the window first paints
//   record:       records for N seconds from launch, then "record-cpu-percent <p>"
//   memo list:    opens the memo list, then "memo-list-first-frame-ms <t> rss-mb <m>"
//   memory:       "memory-idle-mb <a>" once settled; with N > 0 seconds it then records and adds
//                 " memory-1min-mb <b> memory-end-mb <c> seconds <N>"
class BenchmarkRun : public QObject {
    Q_OBJECT
  public:
    explicit BenchmarkRun(ApplicationWindow* window, QObject* parent = nullptr);

    void reportFirstFrame();
    void recordFor(double seconds);
    void openMemoList();
    void measureMemory(double seconds);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ApplicationWindow* window_;
    bool reportFirstFrame_ = false;
    bool firstFrameSeen_ = false;
    QObject* watchedList_ = nullptr;
    qint64 segueStartNs_ = 0;
};

} // namespace tavrel
