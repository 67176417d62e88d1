#pragma once

// The real app binary, started offscreen on the virtual device with XDG folders of its own, and
// what a test needs to drive it from outside: its output, signals, its take.

#include "TestSupport.h"

#include "platform/audio/AudioFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>

namespace tavrel::testing {

class AppProcess {
  public:
    // On the virtual device unless `arguments` name another "--audio".
    AppProcess(const QString& home, const QStringList& arguments) : home_(home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("TAVREL_AUDIO");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVREL_APP_BINARY, QStringList{"--audio", "virtual"} + arguments);
        started.start();
    }

    ~AppProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    qint64 pid() const { return process.processId(); }

    // Everything it printed so far (stdout and stderr).
    const QByteArray& output() {
        output_ += process.readAll();
        return output_;
    }

    bool waitForOutput(const QByteArray& text, int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return output().contains(text);
            process.waitForReadyRead(50);
        }
        return true;
    }

    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }

    // True when it ended by itself within the time; its exit code is then exitCode().
    bool waitForExit(int timeoutMs = 20000) {
        const bool done = process.waitForFinished(timeoutMs);
        output();
        return done && process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return process.exitCode(); }

    QString dataFolder() const { return home_ + "/data/tavrel"; }
    QString takePath() const { return dataFolder() + "/tmp/recordedFile.caf"; }

    // Seconds of audio in the take's file as it is now, read while it is written; 0 when there
    // is none yet.
    double takeSecondsNow() const {
        CFURLRef url =
            CFURLCreateWithFileSystemPath(takePath().toStdString(), kCFURLPOSIXPathStyle, false);
        AudioFileID file = nullptr;
        const OSStatus status =
            AudioFileOpenURL(url, kAudioFileReadPermission, kAudioFileCAFType, &file);
        CFRelease(url);
        if (status != 0)
            return 0;
        UInt64 packets = 0;
        UInt32 size = sizeof packets;
        AudioStreamBasicDescription format{};
        UInt32 formatSize = sizeof format;
        const bool ok =
            AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &size, &packets) ==
                0 &&
            AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &formatSize, &format) == 0;
        AudioFileClose(file);
        return ok && format.mSampleRate > 0
                   ? static_cast<double>(packets) * format.mFramesPerPacket / format.mSampleRate
                   : 0;
    }

    QProcess process;
    QElapsedTimer started;

  private:
    QString home_;
    QByteArray output_;
};

// The length of a CAF file in seconds when ffprobe and libsndfile both read it and agree on
// its frames; nothing otherwise.
inline std::optional<double> agreedSeconds(const QString& path) {
    const auto probe = audiotest::ffprobe(path.toStdString());
    const auto sndfile = audiotest::sndfileInfo(path.toStdString());
    if (!probe.ok || !sndfile.ok || probe.frames <= 0 || probe.frames != sndfile.frames ||
        probe.rate != sndfile.rate || probe.rate <= 0)
        return std::nullopt;
    return static_cast<double>(probe.frames) / probe.rate;
}

} // namespace tavrel::testing
