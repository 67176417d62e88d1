#pragma once

#include "LevelMeter.h"
#include "MeterColor.h"
#include "MeterTable.h"

#include "platform/audio/AudioQueue.h"
#include "platform/runloop/RunLoop.h"

#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <vector>

namespace tavrel {

// Shows the live level of the audio queue it is bound to, one bar per channel, refreshed on a
// main-loop timer; after the queue is detached the bars fall off until they reach 0. The timer
// and the fall-off clock are RunLoop::main()'s, so tests can step them.
class AQLevelMeter : public QWidget {
    Q_OBJECT
  public:
    explicit AQLevelMeter(const QRectF& frame, QWidget* parent = nullptr);
    // For a meter made from a layout: the bars are laid out again once, when the widget gets
    // the geometry the layout gives it (a layout sets it only after construction).
    explicit AQLevelMeter(QWidget* parent = nullptr);
    ~AQLevelMeter() override;

    QRectF frame() const { return _frame; }
    void setFrame(const QRectF& frame);

    AudioQueueRef aq() const { return _aq; }
    void setAq(AudioQueueRef queue);

    // The timer period in seconds (not a frequency).
    float refreshHz() const { return _refreshHz; }
    void setRefreshHz(float seconds);

    const std::vector<int>& channelNumbers() const { return _channelNumbers; }
    void setChannelNumbers(const std::vector<int>& channelNumbers);

    bool showsPeaks() const { return _showsPeaks; }
    void setShowsPeaks(bool showsPeaks) { _showsPeaks = showsPeaks; }
    bool vertical() const { return _vertical; }
    void setVertical(bool vertical) { _vertical = vertical; }
    bool useGL() const { return _useGL; }
    void setUseGL(bool useGL);

    void setBorderColor(const std::optional<MeterColor>& color);
    // Only the bars use this colour; the container itself is not painted.
    void setBackgroundColor(const std::optional<MeterColor>& color);
    // The solid colour the bars sit on (see LevelMeter::setBackdrop).
    void setBackdrop(const std::optional<QColor>& color);

    void layoutSubLevelMeters();
    void _refresh();

    const std::vector<LevelMeter*>& subLevelMeters() const { return _subLevelMeters; }
    bool isRefreshing() const { return _updateTimer != 0; }
    // The loudest bar's level as shown now, 0 to 1 (what a screen reader reads).
    float shownLevel() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void scheduleRefreshTimer();
    void invalidateTimer();
    void refreshFromQueue();
    void fallOff();
    // A hidden meter, or one in a minimised window, draws nothing; its bars catch up when
    // they are next painted.
    bool isShown() const;
    // Readies a changed bar's frame and marks its changed lights for repainting; the tick's
    // end paints them all.
    void showBar(LevelMeter* bar);

    AudioQueueRef _aq = nullptr;
    std::vector<AudioQueueLevelMeterState> _chan_lvls;
    std::vector<int> _channelNumbers;
    std::vector<LevelMeter*> _subLevelMeters;
    MeterTable _meterTable;
    RunLoop::TimerId _updateTimer = 0;
    float _refreshHz = 1.0f / 30.0f;
    bool _showsPeaks = true;
    bool _vertical = false;
    bool _useGL = true;
    std::optional<MeterColor> _bgColor;
    std::optional<MeterColor> _borderColor;
    std::optional<QColor> _backdrop;
    double _peakFalloffLastFire = 0.0;
    LevelMeter* _shownBar = nullptr; // the last bar this tick changed

    QRectF _frame;
    bool _layoutOnFirstGeometry = false;
};

} // namespace tavrel
