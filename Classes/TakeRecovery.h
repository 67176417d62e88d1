#pragma once

#include "Classes/TakeFiling.h"
#include "platform/ui/AlertViewDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavrel {

class AlertView;

// A take left in the temporary folder by a quit, a crash or a kill is offered back at launch:
// "Yes" files it as a memo dated by the file's own modification time, "No" moves it to the
// trash. A file that is not a readable take goes to the trash with a note. While offered, the
// take is kept under a name of its own, so that a new take cannot erase it.
class TakeRecovery : public QObject, public AlertViewDelegate {
    Q_OBJECT
  public:
    // Files the take at `path` as a memo dated `moment`.
    using FileTake = std::function<TakeFiling(const QString& path, const QDateTime& moment)>;

    explicit TakeRecovery(FileTake fileTake, QObject* parent = nullptr);
    ~TakeRecovery() override;

    // Looks in the temporary folder and starts offering what it finds, one alert at a time.
    // True when something was found.
    bool offer();

    // The take being offered now (empty when none) and those waiting after it.
    QString offeredFile() const { return current_; }
    QStringList waitingFiles() const { return waiting_; }
    AlertView* alert() const;

    static constexpr int kNoButton = 0;
    static constexpr int kYesButton = 1;

    // "recordedFile.caf" in the temporary folder: where a take is written.
    static QString takeFilePath();
    // Moves a take in the temporary folder to the first free "unfinished-N.caf" there, so that no
    // new take can erase it; returns its new path, or `take` when it could not be moved.
    static QString setAside(const QString& take);
    // Makes a take's header count every whole packet its file holds (a failed write or a crash
    // can leave the last ones uncounted), and says so in the log when it had to.
    static void mendTake(const QString& path);
    // True when `path` is a CAF file we can read with at least one packet of audio; `reason`
    // then stays empty, else says what is wrong with it.
    static bool isReadableTake(const QString& path, QString* reason = nullptr);

    void clickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

  private:
    void offerNext();
    void showAlert(const QString& message, const QStringList& buttons);
    void moveToTrash(const QString& path);

    FileTake fileTake_;
    QString current_;
    QStringList waiting_;
    QPointer<AlertView> alert_;
    bool currentIsBroken_ = false;
};

} // namespace tavrel
