#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace orvix9 {

class TrafficRecorder;

// "Enregistrer en continu": every entry the recorder takes from now on goes
// to a file, in the monitor's CSV format or, for a name ending in .pcapng, as
// a Wireshark capture (pcapng), for as long as it runs. Each entry
// is written out WriteIntervalMs (half a second) after the first one still
// waiting, or at once when 256 KiB wait, so that a crash loses at most the
// last half second; memory holds no more than those rows, however long it
// runs.
//
// The file holds whole rows (packets) only: a write that the disk stops
// part-way is cut back to the last whole row, the recording stops and it says so once. While
// it runs, the file is locked (where the system has locks): a second
// recording into it and a whole-file save over it (files::save) are refused,
// whichever program asks. A file deleted or replaced under it is noticed
// within WatchIntervalMs, even on a quiet line, and stops it the same way:
// nothing is written into a file nobody can read.
class TrafficLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteIntervalMs = 500;
    static constexpr int WatchIntervalMs = 1000;

    explicit TrafficLog(TrafficRecorder &recorder, QObject *parent = nullptr);
    // What is waiting is written out first.
    ~TrafficLog() override;

    // Starts writing to a file, truncated, after stopping any recording that
    // runs; false with the reason when it cannot be opened, is not a regular
    // file or another recording holds it. The file starts with the entries
    // the recorder holds from `from` on (those on the screen), if any.
    bool start(const QString &path, QString *error = nullptr,
               std::optional<std::uint64_t> from = std::nullopt);
    // Starts writing to an open device, under the name given, whose ending
    // says the format.
    bool start(std::unique_ptr<QIODevice> device, const QString &name, QString *error = nullptr,
               std::optional<std::uint64_t> from = std::nullopt);
    // Writes what is waiting and closes the file.
    void stop();
    bool isRecording() const { return m_device != nullptr; }
    QString fileName() const { return m_name; }

signals:
    // The recording has stopped on a failure. `fileKept`: what was written
    // is in the file, in whole rows; false when the file itself is gone.
    void failed(const QString &reason, bool fileKept);

private:
    void take(std::uint64_t number);
    bool writeOut();
    // The file the recording writes is still the one at its path.
    bool fileStillThere() const;
    void watch();
    void fail(const QString &reason, bool fileKept);

    TrafficRecorder &m_recorder;
    bool m_pcapng = false;
    // The run of dropped bytes the last waiting packet holds, from its first
    // entry to its end: a run goes in one packet, three bytes an entry.
    std::optional<std::uint64_t> m_runFirst;
    std::uint64_t m_runEnd = 0;
    // While the file's first rows are written, a failure is told by start().
    bool m_starting = false;
    QString m_failure;
    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    // The file's identity when it was opened by path (device, inode).
    bool m_watched = false;
    std::uint64_t m_fileDevice = 0;
    std::uint64_t m_fileNumber = 0;
    // How much of the file is written, always whole rows.
    qint64 m_written = 0;
    QByteArray m_waiting;
    // Where each waiting row ends in m_waiting.
    QList<qsizetype> m_rowEnds;
    QTimer m_write;
    QTimer m_watch;
};

} // namespace orvix9
