#pragma once

#include "DataManage/MemoFileClaims.h"
#include "edit/MemoTrimmer.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tavrel {

class TrimRangeView;

// The "Trim…" sheet for one memo: its waveform with a start and an end handle, "Play selection"
// to hear the part kept, and "Trim", which keeps only that part (off the main thread). The
// original goes to the Trash, and "Undo" puts it back for as long as the sheet is open. A memo
// the backup is copying is not trimmed until the copy is done.
class TrimViewController : public ViewController, public AudioPlayerDelegate {
    Q_OBJECT
  public:
    // `memoName` is what the sheet calls the memo ("Meeting, 2013-05-01 10:00:12").
    TrimViewController(std::string path, QString memoName, QWidget* parent = nullptr);
    ~TrimViewController() override;

    void loadView() override;
    // Called after the sheet closes; `changed` when the memo's file is not what it was.
    std::function<void(bool changed)> onDone;

    // A trim or an undo is under way (its end comes back to the main thread).
    bool isBusy() const { return busy_; }
    bool isPlayingSelection() const;
    // The last trim, while it can be undone.
    const std::optional<MemoTrim>& lastTrim() const { return trimmed_; }
    TrimRangeView* range() const { return range_; }
    QLabel* status() const { return status_; }

    void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) override;

  public slots:
    // Closes the sheet, unless a trim or an undo is under way.
    void done();
    void trim();
    void undo();
    // Plays the part between the handles, or stops it.
    void playSelection();

  private:
    void loadPeaks();
    // The memo's file for this sheet's trim or undo; none (and the user told) while the backup
    // copies it. The selection stops first.
    std::shared_ptr<MemoFileClaims::Claim> claimFile(const QString& again);
    void showRange();
    void showStatus(const QString& text, bool failure);
    void stopSelection();
    void followSelection();
    void cancelFollow();
    void setBusy(bool busy);
    void updateActions();

    std::string path_;
    QString memoName_;
    QPointer<TrimRangeView> range_;
    QPointer<QLabel> readOut_;
    QPointer<QLabel> status_;
    QPointer<QPushButton> done_;
    QPointer<QPushButton> trim_;
    QPointer<QPushButton> play_;
    QPointer<QPushButton> undo_;
    std::unique_ptr<AudioPlayer> player_;
    // While the selection plays: moves the line and stops it at its end.
    RunLoop::TimerId follow_ = 0;
    double playEnd_ = 0;
    std::optional<MemoTrim> trimmed_;
    bool loaded_ = false;
    bool busy_ = false;
    bool changed_ = false;
    BackgroundWork work_; // last: its end stops and joins a job before the rest goes
};

} // namespace tavrel
