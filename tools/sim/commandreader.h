#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orvix9::sim {

// Reads standard input line by line, from a terminal, a pipe or a file alike,
// as the event loop reports it readable; never blocks the loop.
class CommandReader : public QObject
{
    Q_OBJECT

public:
    explicit CommandReader(QObject *parent = nullptr);

    void start();

signals:
    void lineRead(const QString &line);
    // Reported once; a last line without a newline comes before it.
    void endOfInput();

private:
    void readSome();
    void end();

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_partial;
    bool m_ended = false;
};

} // namespace orvix9::sim
