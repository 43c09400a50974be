#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QIODevice;

namespace orvix9 {

class TrafficRecorder;

// "Enregistrer en continu": every entry the recorder takes from now on goes
// to a file, in the monitor's CSV format, for as long as it runs. Each entry
// is written out WriteIntervalMs (half a second) after the first one still
// waiting, or at once when 256 KiB wait, so that a crash loses at most the
// last half second; memory holds no more than those rows, however long it
// runs. A write that fails stops it, and it says so once.
class TrafficLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteIntervalMs = 500;

    explicit TrafficLog(TrafficRecorder &recorder, QObject *parent = nullptr);
    // What is waiting is written out first.
    ~TrafficLog() override;

    // Starts writing to a file, truncated; false with the reason when it
    // cannot be opened or is not a regular file.
    bool start(const QString &path, QString *error = nullptr);
    // Starts writing to an open device, under the name given.
    bool start(std::unique_ptr<QIODevice> device, const QString &name, QString *error = nullptr);
    // Writes what is waiting and closes the file.
    void stop();
    bool isRecording() const { return m_device != nullptr; }
    QString fileName() const { return m_name; }

signals:
    // Writing failed: the recording has stopped, what was written stays.
    void failed(const QString &reason);

private:
    void take(std::uint64_t number);
    bool writeOut();
    void fail(const QString &reason);

    TrafficRecorder &m_recorder;
    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    QByteArray m_waiting;
    QTimer m_write;
};

} // namespace orvix9
