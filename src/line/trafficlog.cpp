#include "line/trafficlog.h"

#include "protocol/trafficrecorder.h"
#include "line/savepath.h"
#include "line/trafficcsv.h"

#include <QFile>

namespace orvix9 {

namespace {

// A burst fills a second with far more rows than the line rate does: beyond
// this much, they go out at once, and memory stays put.
constexpr qsizetype MaxWaiting = 256 * 1024;

} // namespace

TrafficLog::TrafficLog(TrafficRecorder &recorder, QObject *parent)
    : QObject(parent), m_recorder(recorder)
{
    m_write.setSingleShot(true);
    m_write.setInterval(WriteIntervalMs);
    connect(&m_write, &QTimer::timeout, this, &TrafficLog::writeOut);
}

TrafficLog::~TrafficLog() { stop(); }

bool TrafficLog::start(const QString &path, QString *error)
{
    // Opening a FIFO for writing would wait for a reader; a device would be
    // written into.
    if (const QString refused = savepath::refusal(path); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: each write goes to the system at once, and a failure shows
    // on the write that met it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = file->errorString();
        return false;
    }
    return start(std::move(file), path, error);
}

bool TrafficLog::start(std::unique_ptr<QIODevice> device, const QString &name, QString *error)
{
    stop();
    const QByteArray header = csv::header();
    if (device->write(header) != header.size()) {
        if (error)
            *error = device->errorString();
        return false;
    }
    m_device = std::move(device);
    m_name = name;
    m_recorder.setTap([this](std::uint64_t number) { take(number); });
    return true;
}

void TrafficLog::stop()
{
    if (!m_device)
        return;
    m_recorder.setTap({});
    m_write.stop();
    if (!writeOut())
        return;
    m_device->close();
    m_device.reset();
}

void TrafficLog::take(std::uint64_t number)
{
    m_waiting += csv::row(m_recorder, number);
    if (m_waiting.size() >= MaxWaiting)
        writeOut();
    else if (!m_write.isActive())
        m_write.start();
}

bool TrafficLog::writeOut()
{
    if (!m_device)
        return false;
    if (m_waiting.isEmpty())
        return true;
    const bool written = m_device->write(m_waiting) == m_waiting.size();
    m_waiting.clear();
    if (!written) {
        fail(m_device->errorString());
        return false;
    }
    return true;
}

void TrafficLog::fail(const QString &reason)
{
    m_recorder.setTap({});
    m_write.stop();
    m_waiting.clear();
    m_device.reset();
    emit failed(reason.isEmpty() ? tr("erreur d'écriture") : reason);
}

} // namespace orvix9
