#pragma once

#include "records/resultsdb.h"

#include <QObject>
#include <QThread>

namespace orvix9::station {

// Sends the station's kept runs to the line's database in a thread of its
// own: a slow or absent server holds up no lane.
class ResultsSender : public QObject
{
    Q_OBJECT

public:
    ResultsSender(const QString &historyPath, records::ResultsDbAddress server,
                  QObject *parent = nullptr);
    ~ResultsSender() override;

    // Sends what the history holds that the server has not yet had.
    void sendPending();

signals:
    // After each send: why some runs are kept for later, or empty.
    void sent(const QString &warning);

private:
    QThread m_thread;
    QObject *m_worker = nullptr;
    const QString m_historyPath;
    const records::ResultsDbAddress m_server;
};

} // namespace orvix9::station
