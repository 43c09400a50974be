#include "simulator.h"

#include "commandreader.h"
#include "framedescription.h"

#include <cstdio>
#include <span>

namespace orvix9::sim {

namespace {

// A panel that reads at all reads within milliseconds; one that does not must
// not hold up the end for long.
constexpr int LastBytesTimeoutMs = 1000;

void say(const QString &text)
{
    // Flushed line by line: a script that reads the path, or waits for a
    // frame, reads a pipe that would otherwise hold it back.
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

void complain(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("orvix9-sim: ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

Simulator::Simulator(bool loopback, QObject *parent) : QObject(parent), m_loopback(loopback)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &Simulator::runCommands);
    connect(&m_line, &Line::received, this, &Simulator::onReceived);
    connect(&m_line, &Line::closed, this, &Simulator::finished);
    connect(&m_line, &Line::peerOpened, this, [] { say(QStringLiteral("# line open")); });
    connect(&m_line, &Line::peerClosed, this, [this] {
        // Whatever the last panel left half-written is not the next one's.
        m_frames.reset();
        say(QStringLiteral("# line closed"));
    });
}

bool Simulator::open(QString *error) { return m_line.open(error); }

void Simulator::readCommands()
{
    m_reader = new CommandReader(this);
    connect(m_reader, &CommandReader::lineRead, this, &Simulator::onLineRead);
    connect(m_reader, &CommandReader::endOfInput, this, &Simulator::onEndOfInput);
    m_reader->start();
}

void Simulator::stop()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pause.stop();
    m_line.closeWhenRead(LastBytesTimeoutMs);
}

void Simulator::onReceived(const QByteArray &bytes)
{
    const std::span received(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()));
    m_frames.feed(received, [this](const frame::Bytes &frame) {
        say(QStringLiteral("rx ") + describeFrame(frame));
        if (m_loopback && isOutputForUnit0(frame))
            send(toBytes(frame::statusFrame(frame::unitAddressFor(0), frame[1])),
                 QStringLiteral("loopback"));
        return true;
    });
}

void Simulator::onLineRead(const QString &text)
{
    m_waiting << text;
    runCommands();
}

void Simulator::onEndOfInput()
{
    m_inputEnded = true;
    // Most likely started in the background by a script, which gave it an
    // empty standard input: the reason it ends at once is worth a word.
    if (m_lineNumber == 0 && m_waiting.isEmpty())
        complain(QStringLiteral("standard input ended before any command; "
                                "--no-stdin keeps the simulator running without commands"));
    runCommands();
}

void Simulator::runCommands()
{
    while (!m_finished && !m_pause.isActive() && !m_waiting.isEmpty()) {
        ++m_lineNumber;
        execute(Command::parse(m_waiting.takeFirst()));
    }
    if (!m_finished && !m_pause.isActive() && m_inputEnded)
        stop();
}

void Simulator::execute(const Command &command)
{
    switch (command.kind) {
    case Command::Kind::Nothing:
        break;
    case Command::Kind::Invalid:
        complain(QStringLiteral("line %1: %2").arg(m_lineNumber).arg(command.error));
        break;
    case Command::Kind::Send:
        send(command.bytes, command.name);
        break;
    case Command::Kind::Pause:
        m_pause.start(command.milliseconds);
        break;
    case Command::Kind::Loopback:
        m_loopback = command.on;
        say(QStringLiteral("# loopback %1")
                .arg(m_loopback ? QStringLiteral("on") : QStringLiteral("off")));
        break;
    case Command::Kind::Quit:
        stop();
        break;
    }
}

void Simulator::send(const QByteArray &bytes, const QString &what)
{
    QString error;
    switch (m_line.write(bytes, &error)) {
    case Line::WriteResult::Sent:
        if (bytes.size() == frame::Size)
            say(QStringLiteral("tx %1 (%2)")
                    .arg(describeFrame({static_cast<std::uint8_t>(bytes[0]),
                                        static_cast<std::uint8_t>(bytes[1]),
                                        static_cast<std::uint8_t>(bytes[2])}),
                         what));
        else
            say(QStringLiteral("tx %1 (%2)").arg(hex(bytes), what));
        break;
    case Line::WriteResult::NotOpen:
        complain(QStringLiteral("no panel has the line open; not sent: %1").arg(hex(bytes)));
        break;
    case Line::WriteResult::Failed:
        complain(QStringLiteral("not sent: %1 (%2)").arg(hex(bytes), error));
        break;
    }
}

} // namespace orvix9::sim
