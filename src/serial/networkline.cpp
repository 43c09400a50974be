#include "serial/networkline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cstring>

namespace orvix9 {

namespace {

QByteArray baudRate(quint32 baud)
{
    QByteArray value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[i] = char((baud >> (24 - 8 * i)) & 0xff);
    return value;
}

QString commandName(std::uint8_t command)
{
    switch (command) {
    case NetworkLine::SetBaudRate:
        return QStringLiteral("SET-BAUDRATE");
    case NetworkLine::SetDataSize:
        return QStringLiteral("SET-DATASIZE");
    case NetworkLine::SetParity:
        return QStringLiteral("SET-PARITY");
    case NetworkLine::SetStopSize:
        return QStringLiteral("SET-STOPSIZE");
    case NetworkLine::SetControl:
        return QStringLiteral("SET-CONTROL");
    default:
        return QString::number(command);
    }
}

QString valueText(std::uint8_t command, const QByteArray &value)
{
    if (command == NetworkLine::SetBaudRate && value.size() == 4) {
        const auto b = [&value](int i) { return quint32(std::uint8_t(value.at(i))); };
        return QString::number((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
    }
    QStringList bytes;
    for (const char c : value)
        bytes << QString::number(std::uint8_t(c));
    return bytes.join(u' ');
}

} // namespace

NetworkLine::NetworkLine(QObject *parent) : QIODevice(parent), m_socket(new QTcpSocket(this))
{
    // Qt stops reading from the system when this is full: a device that
    // sends faster than frames are handled is held back by TCP itself.
    m_socket->setReadBufferSize(ReadBufferSize);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_background)
            finishInBackground(timedOut());
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        // connectTo() carries on by itself once waitForConnected() returns.
        if (!m_background || m_phase != Phase::Connecting)
            return;
        onConnected();
        if (!m_telnet) {
            finishInBackground(done());
            return;
        }
        m_deadline.start(m_setupTimeoutMs);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_background && m_phase != Phase::Connecting) {
            pull();
            if (const std::optional<Setup> setup = advance())
                finishInBackground(*setup);
            return;
        }
        if (!isOpen() || m_phase != Phase::Idle)
            return;
        const qint64 before = m_in.size();
        pull();
        if (m_in.size() > before)
            emit readyRead();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { onSocketError(int(error)); });
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkLine::onDisconnected);
}

NetworkLine::~NetworkLine() { close(); }

NetworkLine::Setup NetworkLine::setupOf(int socketError)
{
    switch (static_cast<QAbstractSocket::SocketError>(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return Setup::Refused;
    case QAbstractSocket::HostNotFoundError:
        return Setup::UnknownHost;
    case QAbstractSocket::NetworkError:
        return Setup::NoRoute;
    case QAbstractSocket::SocketTimeoutError:
        return Setup::TimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return Setup::Closed;
    default:
        return Setup::Failed;
    }
}

void NetworkLine::begin()
{
    close();
    m_codec = TelnetCodec();
    m_in.clear();
    m_expected.clear();
    m_refusal.clear();
    m_lostReported = false;
    setErrorString({});
    m_phase = Phase::Connecting;
}

NetworkLine::Setup NetworkLine::fail(Setup setup, const QString &text)
{
    m_phase = Phase::Idle;
    m_deadline.stop();
    setErrorString(text);
    m_socket->abort();
    QIODevice::close();
    return setup;
}

NetworkLine::Setup NetworkLine::connectTo(const NetworkAddress &address, int connectTimeoutMs,
                                          int setupTimeoutMs)
{
    begin();
    m_telnet = address.scheme == NetworkAddress::Scheme::Rfc2217;
    m_socket->connectToHost(address.host, address.port);
    if (!m_socket->waitForConnected(connectTimeoutMs))
        return fail(setupOf(m_socket->error()), m_socket->errorString());
    onConnected();
    if (!m_telnet)
        return done();
    const QDeadlineTimer deadline(setupTimeoutMs);
    for (;;) {
        if (const std::optional<Setup> setup = advance())
            return *setup;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return fail(Setup::Closed, m_socket->errorString());
        if (!waitForServer(deadline)) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return fail(Setup::Closed, m_socket->errorString());
            return timedOut();
        }
    }
}

void NetworkLine::startConnect(const NetworkAddress &address, int connectTimeoutMs,
                               int setupTimeoutMs)
{
    begin();
    m_telnet = address.scheme == NetworkAddress::Scheme::Rfc2217;
    m_background = true;
    m_setupTimeoutMs = setupTimeoutMs;
    // The name's look-up counts in the time allowed, as in connectTo().
    m_deadline.start(connectTimeoutMs);
    m_starting = true;
    m_socket->connectToHost(address.host, address.port);
    m_starting = false;
}

void NetworkLine::onConnected()
{
    // A request is a few bytes that must go at once, not wait for more.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A server that vanished without a word (cable, power) is found out in
    // the end; a quiet device alone never closes the line.
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (!m_telnet)
        return;
    m_phase = Phase::Negotiating;
    m_socket->write(m_codec.opening());
}

std::optional<NetworkLine::Setup> NetworkLine::advance()
{
    if (m_phase == Phase::Negotiating) {
        // The settings go once the server has taken the option: one that
        // does not know it may take them for data.
        if (m_codec.refused(TelnetCodec::ComPortOption))
            return fail(Setup::NoLineControl, QStringLiteral("DONT COM-PORT-OPTION"));
        if (!m_codec.clientDoes(TelnetCodec::ComPortOption))
            return std::nullopt;
        sendSettings();
        m_phase = Phase::Setting;
    }
    if (m_phase != Phase::Setting)
        return std::nullopt;
    if (!m_refusal.isEmpty())
        return fail(Setup::SettingsRefused, m_refusal);
    if (!m_expected.isEmpty())
        return std::nullopt;
    return done();
}

void NetworkLine::sendSettings()
{
    m_expected = {
        {SetBaudRate, baudRate(9600)},
        {SetDataSize, QByteArray(1, char(8))},
        {SetParity, QByteArray(1, char(ParityNone))},
        {SetStopSize, QByteArray(1, char(StopBits1))},
        {SetControl, QByteArray(1, char(NoFlowControl))},
    };
    QByteArray settings;
    for (const Expected &e : std::as_const(m_expected))
        settings += TelnetCodec::subnegotiation(TelnetCodec::ComPortOption,
                                                char(e.command) + e.value);
    // The device is not meant to see DTR raised, as on a local port. Asked
    // last and not waited for: a server whose port has no modem lines (ser2net
    // on a pseudo-terminal) does not answer it.
    settings += TelnetCodec::subnegotiation(TelnetCodec::ComPortOption,
                                            QByteArray(1, char(SetControl)) + char(DtrOff));
    m_socket->write(settings);
}

NetworkLine::Setup NetworkLine::done()
{
    m_phase = Phase::Idle;
    m_deadline.stop();
    // The device's bytes that came with the server's answers were kept in
    // the read buffer meanwhile.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!m_in.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isOpen())
                    return;
                pull();
                if (!m_in.isEmpty())
                    emit readyRead();
            },
            Qt::QueuedConnection);
    return Setup::Done;
}

NetworkLine::Setup NetworkLine::timedOut()
{
    switch (m_phase) {
    case Phase::Connecting:
        // The words Qt's own waitForConnected() gives.
        return fail(Setup::TimedOut,
                    QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"));
    case Phase::Negotiating:
        // Silence where COM-PORT-OPTION was offered: not a server that sets
        // lines.
        return fail(Setup::NoLineControl, QStringLiteral("COM-PORT-OPTION"));
    case Phase::Setting:
        return fail(Setup::TimedOut, commandName(m_expected.first().command));
    case Phase::Idle:
        break;
    }
    return Setup::Failed;
}

bool NetworkLine::waitForServer(const QDeadlineTimer &deadline)
{
    // What came while the client was busy is no news to waitForReadyRead().
    if (m_socket->bytesAvailable() > 0) {
        pull();
        return true;
    }
    const qint64 left = deadline.remainingTime();
    if (left <= 0 || !m_socket->waitForReadyRead(int(left)))
        return false;
    pull();
    return true;
}

void NetworkLine::finishInBackground(Setup setup)
{
    if (!m_background)
        return;
    m_background = false;
    m_deadline.stop();
    if (!m_starting) {
        // At once: the device's bytes may follow in the same turn of the
        // event loop, and the receiver must know the line is open first.
        emit setupFinished(setup);
        return;
    }
    const quint64 attempt = m_attempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt, setup] {
            if (attempt == m_attempt)
                emit setupFinished(setup);
        },
        Qt::QueuedConnection);
}

void NetworkLine::onSocketError(int socketError)
{
    if (!m_background || m_phase == Phase::Idle)
        return;
    // The server's close while the line is set up: what it said before may
    // still hold its refusal.
    if (m_phase != Phase::Connecting) {
        pull();
        if (const std::optional<Setup> setup = advance()) {
            finishInBackground(*setup);
            return;
        }
    }
    finishInBackground(fail(m_phase == Phase::Connecting ? setupOf(socketError) : Setup::Closed,
                            m_socket->errorString()));
}

void NetworkLine::onSubnegotiation(const TelnetCodec::Subnegotiation &sub)
{
    if (sub.option != TelnetCodec::ComPortOption || sub.payload.isEmpty())
        return;
    const auto command = std::uint8_t(sub.payload.at(0));
    const QByteArray value = sub.payload.mid(1);
    // The server asks who the client is.
    if (command == Signature && value.isEmpty()) {
        m_socket->write(TelnetCodec::subnegotiation(
            TelnetCodec::ComPortOption,
            char(Signature) + QCoreApplication::applicationName().toUtf8()));
        return;
    }
    if (command <= ServerOffset)
        return;
    // Answers come in the order of the settings; notices of the modem lines
    // and the like come between them and are no answer.
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        const Expected &e = m_expected.at(i);
        if (command != e.command + ServerOffset)
            continue;
        if (value != e.value && m_refusal.isEmpty())
            m_refusal = QStringLiteral("%1 %2 \u2192 %3")
                            .arg(commandName(e.command), valueText(e.command, e.value),
                                 valueText(e.command, value));
        m_expected.removeAt(i);
        return;
    }
}

void NetworkLine::pull()
{
    // While the line is set up, the server's answers must be read whatever
    // the device sends meanwhile.
    while (m_socket->bytesAvailable() > 0 &&
           (m_phase != Phase::Idle || m_in.size() < ReadBufferSize)) {
        const QByteArray raw = m_socket->read(qMax(qint64(1), ReadBufferSize - m_in.size()));
        if (!m_telnet) {
            m_in += raw;
            continue;
        }
        const TelnetCodec::Decoded decoded = m_codec.decode(raw);
        m_in += decoded.data;
        if (!decoded.reply.isEmpty())
            m_socket->write(decoded.reply);
        for (const TelnetCodec::Subnegotiation &sub : decoded.subnegotiations)
            onSubnegotiation(sub);
    }
}

qint64 NetworkLine::bytesAvailable() const { return m_in.size() + QIODevice::bytesAvailable(); }

qint64 NetworkLine::bytesArrived() const
{
    return isOpen() ? m_in.size() + m_socket->bytesAvailable() : 0;
}

qint64 NetworkLine::readData(char *data, qint64 maxSize)
{
    if (m_in.isEmpty())
        pull();
    const qint64 n = qMin(maxSize, qint64(m_in.size()));
    std::memcpy(data, m_in.constData(), size_t(n));
    m_in.remove(0, n);
    // What waited in the socket while the buffer was full: the reader asks
    // bytesAvailable() again and finds it.
    if (m_in.isEmpty())
        pull();
    return n;
}

qint64 NetworkLine::writeData(const char *data, qint64 maxSize)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    const QByteArray bytes = QByteArray::fromRawData(data, maxSize);
    if (m_socket->write(m_telnet ? m_codec.encode(bytes) : bytes) < 0)
        return -1;
    return maxSize;
}

bool NetworkLine::flush() { return m_socket->flush(); }

void NetworkLine::close()
{
    ++m_attempt;
    m_phase = Phase::Idle;
    m_background = false;
    m_deadline.stop();
    // Closed before the socket is: the socket's own disconnected() is no
    // loss when the line is closed on purpose.
    if (isOpen())
        QIODevice::close();
    m_socket->abort();
    m_in.clear();
}

void NetworkLine::onDisconnected()
{
    if (!isOpen() || m_lostReported || m_phase != Phase::Idle)
        return;
    m_lostReported = true;
    const QString text = m_socket->errorString();
    setErrorString(text);
    close();
    QMetaObject::invokeMethod(this, [this, text] { emit lost(text); }, Qt::QueuedConnection);
}

} // namespace orvix9
