#include "station/resultssender.h"

#include "testrun/recording.h"

namespace orvix9::station {

ResultsSender::ResultsSender(const QString &historyPath, records::ResultsDbAddress server,
                             QObject *parent)
    : QObject(parent), m_historyPath(historyPath), m_server(std::move(server))
{
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ResultsSender::~ResultsSender()
{
    // A send under way is finished, not cut: the server takes each run whole
    // or not at all, and what is left goes with the next run.
    m_thread.quit();
    m_thread.wait();
}

void ResultsSender::sendPending()
{
    QMetaObject::invokeMethod(m_worker, [this] {
        const QString warning = test::sendPendingFrom(m_historyPath, m_server);
        emit sent(warning);
    });
}

} // namespace orvix9::station
