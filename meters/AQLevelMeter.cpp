/*
 * Shows an audio queue's live level as one LevelMeter bar per entry of _channelNumbers. While a
 * queue is bound, a repeating main-loop timer reads each channel's average and peak power in dB
 * and maps them to 0–1 through _meterTable. After the queue is detached, the same timer decays the
 * bars linearly and stops itself once everything shown is at zero. showBar collects a tick's
 * changed bars and _refresh paints them once at the tick's end. layoutSubLevelMeters rebuilds
 * every bar from the stored orientation, GL choice and colours whenever channels, GL use or the
 * first geometry change.
 */
#include "AQLevelMeter.h"

#include "GLLevelMeter.h"
#include "LevelMeterAccessible.h"

#include "audio/CAStreamBasicDescription.h"
#include "audio/CAXException.h"
#include "platform/log/PlatformLog.h"

#include <QResizeEvent>

#include <algorithm>
#include <cstdio>

namespace tavrel {

namespace {

// Fall-off rates are on the bars' 0–1 scale: a full level bar reaches zero after 1 / 0.8 = 1.25 s,
// and a full peak after about 1.43 s.
constexpr std::uint32_t kLightsPerBar = 30;
constexpr double kLevelFalloffPerSecond = 0.8;
constexpr double kPeakFalloffPerSecond = 0.7;

} // namespace

// Starts with one bar for channel 0 and one reading slot, so the meter shows a bar before any
// queue is bound.
AQLevelMeter::AQLevelMeter(const QRectF& frame, QWidget* parent)
    : QWidget(parent), _chan_lvls(1), _channelNumbers{0}, _meterTable(-80.0f, 400, 2.0f) {
    LevelMeterAccessible::install();
    setFrame(frame);
    layoutSubLevelMeters();
}

// The geometry is not final yet, so resizeEvent lays the bars out again once it arrives.
AQLevelMeter::AQLevelMeter(QWidget* parent)
    : QWidget(parent), _chan_lvls(1), _channelNumbers{0}, _meterTable(-80.0f, 400, 2.0f),
      _frame(geometry()), _layoutOnFirstGeometry(true) {
    LevelMeterAccessible::install();
    layoutSubLevelMeters();
}

AQLevelMeter::~AQLevelMeter() {
    invalidateTimer();
}

// The result is 0 when there are no bars.
float AQLevelMeter::shownLevel() const {
    float level = 0.0f;
    for (const LevelMeter* bar : _subLevelMeters)
        level = std::max(level, bar->level());
    return std::clamp(level, 0.0f, 1.0f);
}

void AQLevelMeter::setFrame(const QRectF& frame) {
    _frame = frame;
    setGeometry(LevelMeter::widgetGeometry(frame));
}

// A size that differs from what _frame maps to comes from outside, such as a layout, so _frame
// adopts it and keeps its position.
void AQLevelMeter::resizeEvent(QResizeEvent* event) {
    if (event->size() != LevelMeter::widgetGeometry(_frame).size())
        _frame.setSize(QSizeF(event->size()));
    QWidget::resizeEvent(event);
    if (_layoutOnFirstGeometry) {
        _layoutOnFirstGeometry = false;
        layoutSubLevelMeters();
    }
}

// This repeats every _refreshHz seconds. The lambda captures this, so the destructor's
// invalidateTimer has to cancel it before the widget goes.
void AQLevelMeter::scheduleRefreshTimer() {
    // Without a main loop (the app is going) there is nothing left to draw for.
    if (RunLoop* loop = RunLoop::main())
        _updateTimer = loop->addTimer(_refreshHz, true, [this] { _refresh(); });
}

void AQLevelMeter::invalidateTimer() {
    // 0 means no timer is running; isRefreshing relies on the same rule.
    if (_updateTimer == 0)
        return;
    // A main loop that is already gone took its timers with it.
    if (RunLoop* loop = RunLoop::main())
        loop->cancelTimer(_updateTimer);
    _updateTimer = 0;
}

void AQLevelMeter::setAq(AudioQueueRef queue) {
    // Only going from no queue to a queue restarts the timer. Swapping one queue for another keeps
    // the running timer.
    if (!_aq && queue) {
        invalidateTimer();
        scheduleRefreshTimer();
    } else if (_aq && !queue) {
        // The timer keeps running for the fall-off.
        if (RunLoop* loop = RunLoop::main())
            _peakFalloffLastFire = loop->now();
    }

    _aq = queue;

    if (queue) {
        try {
            const UInt32 on = 1;
            // Metering has to be on before kAudioQueueProperty_CurrentLevelMeterDB returns
            // readings.
            throwIfFailed(AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on,
                                                sizeof on),
                          "couldn't enable metering");
            CAStreamBasicDescription format;
            UInt32 size = sizeof format;
            throwIfFailed(
                AudioQueueGetProperty(queue, kAudioQueueProperty_StreamDescription, &format, &size),
                "couldn't get stream description");
            // A mono queue gets one bar, and any queue with two or more channels gets bars for
            // channels 0 and 1. A 6-channel queue, for example, gets two bars and six reading
            // slots. If the channel count equals the current bar count, the layout is left alone.
            const UInt32 channels = format.mChannelsPerFrame;
            if (channels != _channelNumbers.size()) {
                setChannelNumbers(channels < 2 ? std::vector<int>{0} : std::vector<int>{0, 1});
                _chan_lvls.resize(std::max<std::size_t>(channels, _channelNumbers.size()));
            }
        } catch (const CAXException& e) {
            // A failed property call is logged and the previous bars and readings are kept.
            logCAXException(e);
        }
    } else {
        for (LevelMeter* bar : _subLevelMeters)
            bar->setNeedsDisplay();
    }
}

void AQLevelMeter::setRefreshHz(float seconds) {
    // A stopped timer stays stopped; a running one is restarted so the new period takes effect.
    _refreshHz = seconds;
    if (_updateTimer != 0) {
        invalidateTimer();
        scheduleRefreshTimer();
    }
}

void AQLevelMeter::setChannelNumbers(const std::vector<int>& channelNumbers) {
    _channelNumbers = channelNumbers;
    // The reading buffer only grows, so it never ends up smaller than the channel list.
    if (_chan_lvls.size() < _channelNumbers.size())
        _chan_lvls.resize(_channelNumbers.size());
    layoutSubLevelMeters();
}

void AQLevelMeter::setUseGL(bool useGL) {
    _useGL = useGL;
    layoutSubLevelMeters();
}

void AQLevelMeter::setBorderColor(const std::optional<MeterColor>& color) {
    _borderColor = color;
    for (LevelMeter* bar : _subLevelMeters)
        bar->setBorderColor(color);
}

void AQLevelMeter::setBackgroundColor(const std::optional<MeterColor>& color) {
    _bgColor = color;
    for (LevelMeter* bar : _subLevelMeters)
        bar->setBgColor(color);
}

void AQLevelMeter::setBackdrop(const std::optional<QColor>& color) {
    _backdrop = color;
    for (LevelMeter* bar : _subLevelMeters)
        bar->setBackdrop(color);
}

void AQLevelMeter::layoutSubLevelMeters() {
    for (LevelMeter* bar : _subLevelMeters)
        delete bar;
    _subLevelMeters.clear();

    // Each bar takes an equal share minus 2 for a gap, and adding 2 first lets the last gap fall
    // outside the frame. For example, horizontal with height 58 and two channels gives bars at y 0
    // and 30, each 28 high.
    float width = static_cast<float>(_frame.width());
    float height = static_cast<float>(_frame.height());
    if (_vertical)
        width += 2.0f;
    else
        height += 2.0f;

    std::vector<LevelMeter*> bars;
    for (std::size_t i = 0; i < _channelNumbers.size(); ++i) {
        const auto n = static_cast<float>(_channelNumbers.size());
        const float f = static_cast<float>(i) / n;
        const double share = 1.0 / static_cast<double>(n);
        QRectF frame;
        if (_vertical)
            frame = QRectF(width * f, 0.0, static_cast<float>(width * share - 2.0), height);
        else
            frame = QRectF(0.0, height * f, width, static_cast<float>(height * share - 2.0));

        LevelMeter* bar = _useGL ? new GLLevelMeter(frame) : new LevelMeter(frame);
        bar->setNumLights(kLightsPerBar);
        bar->setVertical(_vertical);
        bar->setBgColor(_bgColor);
        bar->setBorderColor(_borderColor);
        bar->setBackdrop(_backdrop);
        bars.push_back(bar);
        // The parent may already be visible, and children added then stay hidden until shown.
        bar->setParent(this);
        bar->show();
    }
    _subLevelMeters = std::move(bars);
}

bool AQLevelMeter::isShown() const {
    return isVisible() && !window()->isMinimized();
}

void AQLevelMeter::showBar(LevelMeter* bar) {
    // Only the lights that changed, asked of the bar itself: over a backdrop the bar is opaque,
    // and Qt does not pass a repaint of the container on to opaque children. The window hears
    // of it like of any repaint, so whatever shows its content (a scaled view of it) does too.
    if (!isShown() || !bar->prepareFrame())
        return;
    // A bar changed before in this tick is marked now and painted with the last one.
    if (_shownBar != nullptr)
        _shownBar->update(_shownBar->changedRect());
    _shownBar = bar;
}

void AQLevelMeter::_refresh() {
    // Each tick starts with no bar marked.
    _shownBar = nullptr;
    if (_aq)
        refreshFromQueue();
    else
        fallOff();
    // The tick's changes are painted now, all together, not a turn of the event loop later:
    // the frame shows at once, and a single bar wakes the loop once a tick.
    if (_shownBar != nullptr)
        _shownBar->repaint(_shownBar->changedRect());
}

void AQLevelMeter::refreshFromQueue() {
    bool success = false;
    // The byte size covers one reading per entry of _channelNumbers, and the readings are written
    // into _chan_lvls.
    UInt32 size = static_cast<UInt32>(_channelNumbers.size() * sizeof(AudioQueueLevelMeterState));
    const OSStatus status = AudioQueueGetProperty(_aq, kAudioQueueProperty_CurrentLevelMeterDB,
                                                  _chan_lvls.data(), &size);
    if (status == 0 && !_channelNumbers.empty()) {
        for (std::size_t i = 0; i < _channelNumbers.size(); ++i) {
            const int ch = _channelNumbers[i];
            // A channel without a bar ends the pass; negative ones too, they index nothing.
            if (ch < 0 || static_cast<std::size_t>(ch) >= _channelNumbers.size() || ch > 127)
                break;
            LevelMeter* bar = _subLevelMeters[static_cast<std::size_t>(ch)];
            const AudioQueueLevelMeterState& reading = _chan_lvls[static_cast<std::size_t>(ch)];
            bar->setLevel(_meterTable.levelForDecibels(reading.mAveragePower));
            bar->setPeakLevel(_showsPeaks ? _meterTable.levelForDecibels(reading.mPeakPower)
                                          : 0.0f);
            showBar(bar);
            success = true;
        }
    }
    // Covers a failed property read or an empty channel list: every bar drops to zero and the
    // failure is logged.
    if (!success) {
        for (LevelMeter* bar : _subLevelMeters) {
            bar->setLevel(0.0f);
            showBar(bar);
        }
        tavrel::platformLogAt(tavrel::LogLevel::Error, "ERROR: metering failed");
    }
}

void AQLevelMeter::fallOff() {
    const double now = RunLoop::main()->now();
    // Decay is scaled by the real time since the last tick. At a period of 1/30 s a level falls by
    // about 0.027 per tick.
    const double dt = now - _peakFalloffLastFire;
    // This starts below zero, so with no bars the timer is stopped at once.
    float top = -1.0f;
    for (LevelMeter* bar : _subLevelMeters) {
        const float level =
            std::max(0.0f, static_cast<float>(bar->level() - dt * kLevelFalloffPerSecond));
        bar->setLevel(level);
        float shown = level;
        // When peaks are shown, only the peak decides when the timer stops, because it decays more
        // slowly than the level.
        if (_showsPeaks) {
            const float peak =
                std::max(0.0f, static_cast<float>(bar->peakLevel() - dt * kPeakFalloffPerSecond));
            bar->setPeakLevel(peak);
            shown = peak;
        }
        top = std::max(top, shown);
        showBar(bar);
    }
    if (top <= 0.0f)
        invalidateTimer();
    // The next tick measures its decay from here.
    _peakFalloffLastFire = now;
}

} // namespace tavrel
