#include "commandreader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace orvix9::sim {

CommandReader::CommandReader(QObject *parent) : QObject(parent) {}

void CommandReader::start()
{
    // Started with standard input closed: there is nothing to read, ever.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
        end();
        return;
    }
    // Standard input stays blocking: the file description may be shared with
    // the shell, which must not find it changed. A read only follows the
    // notifier's word that there is something to read.
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandReader::readSome);
}

void CommandReader::readSome()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        end();
        return;
    }
    m_partial.append(buffer, n);
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(newline);
        m_partial.remove(0, newline + 1);
        emit lineRead(QString::fromLocal8Bit(line));
    }
}

void CommandReader::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // At its end a pipe or a file stays readable for good: the notifier must
    // go, or the loop would spin.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (!m_partial.isEmpty())
        emit lineRead(QString::fromLocal8Bit(std::exchange(m_partial, {})));
    emit endOfInput();
}

} // namespace orvix9::sim
