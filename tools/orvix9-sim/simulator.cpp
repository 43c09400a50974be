#include "simulator.h"

#include "framedescription.h"
#include "replay.h"
#include "wording/commandline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <span>
#include <unistd.h>
#include <utility>

namespace orvix9::sim {

namespace {

// Closing the master hangs the line up, and the hang-up throws away what the
// panel has not read yet. Nothing on the master's side tells how much that
// is, and the slave, which would, is held exclusively by the panel. A panel
// that runs reads within milliseconds: this covers a busy machine and still
// ends promptly.
constexpr int LingerMs = 250;

// Written whole (a character that ends C strings does not cut the line
// short) and flushed line by line: a script that reads the path, or waits
// for a frame, reads a pipe that would otherwise hold it back.
void writeLine(std::FILE *stream, const QString &text)
{
    orvix9::wording::writeText(stream, text + u'\n');
}

void say(const QString &text) { writeLine(stdout, text); }

void complain(const QString &text) { writeLine(stderr, QStringLiteral("orvix9-sim: ") + text); }

// Far more commands than a script puts before a pause; past it, standard
// input is left unread until the pause is over, and whoever writes to it
// waits, instead of the simulator's memory growing with the writer.
constexpr qsizetype MaxWaitingCommands = 1000;

// An input number, 1 to 8; 0 when the text is not one.
int inputNumber(const QString &text)
{
    bool ok = false;
    const int k = text.trimmed().toInt(&ok);
    return ok && k >= 1 && k <= frame::ChannelCount ? k : 0;
}

} // namespace

bool InputFaults::setStuck(const QString &input, QString *error)
{
    m_stuck = inputNumber(input);
    if (m_stuck == 0)
        *error = QStringLiteral("«\u00A0%1\u00A0» n'est pas un numéro d'entrée de 1 à 8").arg(input);
    return m_stuck != 0;
}

bool InputFaults::setSwap(const QString &inputs, QString *error)
{
    const QStringList pair = inputs.split(u',');
    m_swapA = pair.size() == 2 ? inputNumber(pair[0]) : 0;
    m_swapB = pair.size() == 2 ? inputNumber(pair[1]) : 0;
    if (m_swapA == 0 || m_swapB == 0 || m_swapA == m_swapB) {
        m_swapA = m_swapB = 0;
        *error = QStringLiteral("«\u00A0%1\u00A0» n'est pas deux entrées différentes J,K de 1 à 8")
                     .arg(inputs);
        return false;
    }
    return true;
}

std::uint8_t InputFaults::read(std::uint8_t wired) const
{
    std::uint8_t mask = wired;
    if (m_swapA != 0) {
        mask &= static_cast<std::uint8_t>(~(frame::weightOf(m_swapA) | frame::weightOf(m_swapB)));
        if (frame::isSet(wired, m_swapA))
            mask |= frame::weightOf(m_swapB);
        if (frame::isSet(wired, m_swapB))
            mask |= frame::weightOf(m_swapA);
    }
    if (m_stuck != 0)
        mask &= static_cast<std::uint8_t>(~frame::weightOf(m_stuck));
    return mask;
}

Simulator::Simulator(bool loopback, InputFaults faults, QObject *parent)
    : QObject(parent), m_loopback(loopback), m_faults(faults)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &Simulator::runCommands);
    connect(&m_line, &Line::received, this, &Simulator::onReceived);
    connect(&m_line, &Line::peerOpened, this, &Simulator::onPeerOpened);
    connect(&m_line, &Line::peerClosed, this, &Simulator::onPeerClosed);
}

void Simulator::setReplay(QList<CapturedBytes> rows, double speed)
{
    m_replay = new Replay(m_line, std::move(rows), speed, this);
    connect(m_replay, &Replay::sent, this,
            [](const QByteArray &bytes, int line, qint64 dueMs, qint64 sentMs) {
                say(QStringLiteral("tx %1 (replay line %2: due %3 ms, sent %4 ms)")
                        .arg(bytes.size() == frame::Size
                                 ? describeFrame({static_cast<std::uint8_t>(bytes[0]),
                                                  static_cast<std::uint8_t>(bytes[1]),
                                                  static_cast<std::uint8_t>(bytes[2])})
                                 : hex(bytes))
                        .arg(line)
                        .arg(dueMs)
                        .arg(sentMs));
            });
    connect(m_replay, &Replay::finished, this, [this] {
        say(QStringLiteral("# replay done"));
        m_replayed = true;
        runCommands();
    });
    connect(m_replay, &Replay::failed, this, [](int line, const QString &error) {
        say(QStringLiteral("# replay stopped at line %1: %2").arg(line).arg(error));
    });
}

void Simulator::onPeerOpened()
{
    say(QStringLiteral("# line open"));
    if (m_replay && !m_finished) {
        say(QStringLiteral("# replay of %1 rows").arg(m_replay->rowCount()));
        m_replay->start();
    }
}

void Simulator::onPeerClosed()
{
    // Whatever the last panel left half-written is not the next one's.
    m_frames.reset();
    if (m_replay && m_replay->isRunning()) {
        m_replay->stop();
        say(QStringLiteral("# replay stopped: the line was closed"));
    }
    say(QStringLiteral("# line closed"));
}

bool Simulator::open(QString *error) { return m_line.open(error); }

void Simulator::readCommands()
{
    // Standard input stays blocking: the file description may be shared with
    // the shell, which must not find it changed. A read only follows the
    // notifier's word that there is something to read.
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &Simulator::readInput);
}

void Simulator::stop()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pause.stop();
    if (m_replay)
        m_replay->stop();
    if (m_input)
        m_input->setEnabled(false);
    QTimer::singleShot(m_line.isPeerOpen() ? LingerMs : 0, this, &Simulator::finished);
}

void Simulator::onReceived(const QByteArray &bytes)
{
    const std::span received(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()));
    m_frames.feed(received, [this](const frame::Bytes &frame) {
        say(QStringLiteral("rx ") + describeFrame(frame));
        if (m_loopback && isOutputForUnit0(frame))
            send(toBytes(frame::statusFrame(frame::unitAddressFor(0), m_faults.read(frame[1]))),
                 QStringLiteral("loopback"));
        return true;
    });
}

void Simulator::readInput()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // At its end a pipe or a file stays readable for good: the notifier
        // must go, or the loop would spin.
        m_input->setEnabled(false);
        m_inputEnded = true;
        if (!m_partial.isEmpty())
            m_waiting << std::exchange(m_partial, {});
        // Most likely started in the background by a script, which gave it an
        // empty standard input: the reason it ends at once is worth a word.
        if (m_lineNumber == 0 && m_waiting.isEmpty() && !m_replay)
            complain(QStringLiteral("standard input ended before any command; "
                                    "--no-stdin keeps the simulator running without commands"));
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n')
            m_waiting << std::exchange(m_partial, {});
        else if (m_partial.size() <= Command::MaxLineLength)
            m_partial += buffer[i];
    }
    runCommands();
}

void Simulator::runCommands()
{
    while (!m_finished && !m_pause.isActive() && !m_waiting.isEmpty()) {
        ++m_lineNumber;
        execute(Command::parse(m_waiting.takeFirst()));
    }
    // A capture to play keeps the run going until it has been played.
    if (!m_finished && !m_pause.isActive() && m_inputEnded && (!m_replay || m_replayed))
        stop();
    // One read adds at most a buffer's worth of lines to those waiting.
    if (m_input && !m_inputEnded && !m_finished)
        m_input->setEnabled(m_waiting.size() < MaxWaitingCommands);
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
        if (command.name == QLatin1String("status")) {
            QByteArray bytes = command.bytes;
            bytes[1] = static_cast<char>(m_faults.read(static_cast<std::uint8_t>(bytes[1])));
            send(bytes, command.name);
        } else {
            send(command.bytes, command.name);
        }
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
    // Once ended, nothing more goes out: the linger is only for the panel to
    // read what already has.
    if (m_finished)
        return;
    QString error;
    if (!m_line.write(bytes, &error)) {
        complain(QStringLiteral("not sent: %1 (%2)").arg(hex(bytes), error));
        return;
    }
    const QString shown = bytes.size() == frame::Size
                              ? describeFrame({static_cast<std::uint8_t>(bytes[0]),
                                               static_cast<std::uint8_t>(bytes[1]),
                                               static_cast<std::uint8_t>(bytes[2])})
                              : hex(bytes);
    say(QStringLiteral("tx %1 (%2)").arg(shown, what));
}

} // namespace orvix9::sim
