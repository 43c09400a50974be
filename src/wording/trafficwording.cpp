/*
 * Turns recorded serial traffic into the French cells of a table: time, direction, bytes, meaning
 * and notes on anomalies. meaning() is the way in for an entry: by its kind it goes to received(),
 * sent() or dropped(), or words a port event itself. The first two decode the frame and build
 * their text from the same small helpers, yet word the same bytes differently, since outputs are
 * expected only in what is sent. The one state kept is clockTime()'s last second, held per thread.
 */
#include "wording/trafficwording.h"

#include "protocol/framemeaning.h"
#include "protocol/trafficrecorder.h"
#include "serial/serialport.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace orvix9::wording {

namespace {

// Gives an empty string when no channel is set; the callers test for that to write "aucune"
// instead.
QString list(std::uint8_t mask)
{
    QStringList numbers;
    for (const int k : frame::channelsIn(mask))
        numbers << QString::number(k);
    return numbers.join(QStringLiteral(", "));
}

QString hexByte(std::uint8_t byte)
{
    // Two digits, padded with a zero, in lower case: 10 gives "0a". The fixed width keeps the
    // bytes of successive rows aligned.
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// "unité 2", or the address itself when it names no unit.
QString whom(const frame::Meaning &meaning)
{
    if (meaning.unit)
        return QStringLiteral("unité %1").arg(*meaning.unit);
    return QStringLiteral("adresse 0x%1 (aucune unité)").arg(hexByte(meaning.address));
}

QString meaningless(const frame::Meaning &meaning, const QString &detail = {})
{
    QString text = QStringLiteral("trame sans signification\u00A0: fonction %1").arg(meaning.function);
    // The space is added here, so callers pass the detail without one.
    if (!detail.isEmpty())
        text += u' ' + detail;
    return text;
}

// Why the panel does nothing with a frame it understands, if it does not;
// empty when it acts on it. The panel shows and answers unit 0 alone.
QString ignored(const frame::Meaning &meaning, bool request)
{
    // Must come before the test on unit 0, which reads the unit's value and so needs one to be
    // there.
    if (!meaning.unit)
        return request ? QStringLiteral(" — ignorée\u00A0: aucune unité à cette adresse, donc pas de "
                                        "réponse")
                       : QStringLiteral(" — ignorée\u00A0: aucune unité à cette adresse");
    // Unit 0 is the one acted on, so nothing is appended. A request to unit 2 ends with "seule
    // l'unité 0 reçoit une réponse", a status from it with "seule l'unité 0 est affichée".
    if (*meaning.unit == 0)
        return {};
    return request ? QStringLiteral(" — ignorée\u00A0: seule l'unité 0 reçoit une réponse")
                   : QStringLiteral(" — ignorée\u00A0: seule l'unité 0 est affichée");
}

} // namespace

QString received(const frame::Bytes &bytes)
{
    const frame::Meaning meaning = frame::decode(bytes);
    switch (meaning.kind) {
    case frame::Kind::Status: {
        const QString inputs = list(meaning.data);
        return QStringLiteral("état %1\u00A0: %2")
                   .arg(whom(meaning), inputs.isEmpty() ? QStringLiteral("aucune entrée")
                                                        : QStringLiteral("entrées ") + inputs) +
               ignored(meaning, false);
    }
    case frame::Kind::Request:
        return QStringLiteral("demande %1").arg(whom(meaning)) + ignored(meaning, true);
    case frame::Kind::RequestWithData:
        return meaningless(
            meaning,
            QStringLiteral("avec la donnée 0x%1, pas une demande").arg(hexByte(meaning.data)));
    case frame::Kind::Output:
        // The device never sends outputs; a line that echoes does.
        return meaningless(meaning, QStringLiteral("(des sorties\u00A0: un écho de la ligne\u202F?)"));
    // Leaves the switch for the wording without detail, which also serves a kind not listed here.
    case frame::Kind::OtherFunction:
        break;
    }
    return meaningless(meaning);
}

QString sent(const frame::Bytes &bytes)
{
    const frame::Meaning meaning = frame::decode(bytes);
    // Outputs are the one kind of frame with a meaning in this direction: a request, normal when
    // received, is worded as meaningless when sent.
    if (meaning.kind != frame::Kind::Output)
        return meaningless(meaning);
    QString outputs = list(meaning.data);
    // None is a flag of its own beside the mask, so it can stand with channels or alone: "1, 3,
    // None" or "None". "aucune" below is for a frame with neither.
    if (meaning.none)
        outputs += outputs.isEmpty() ? QStringLiteral("None") : QStringLiteral(", None");
    return QStringLiteral("sorties %1\u00A0: %2")
        .arg(whom(meaning), outputs.isEmpty() ? QStringLiteral("aucune") : outputs);
}

QString dropped(int count, DropReason reason)
{
    const QString bytes = count == 1 ? QStringLiteral("1 octet perdu")
                                     : QStringLiteral("%1 octets perdus").arg(count);
    switch (reason) {
    case DropReason::QuietLine:
        return bytes + QStringLiteral("\u00A0: trame inachevée, la ligne s'est tue");
    case DropReason::Realigned:
        return bytes + QStringLiteral("\u00A0: réalignement sur les trames");
    }
    // An unlisted reason still gets the count of lost bytes, without an explanation.
    return bytes;
}

QString hex(const frame::Bytes &bytes)
{
    return QStringLiteral("%1 %2 %3").arg(hexByte(bytes[0]), hexByte(bytes[1]), hexByte(bytes[2]));
}

QString direction(const TrafficEntry &entry)
{
    switch (entry.kind) {
    case TrafficEntry::Kind::Received:
        return QStringLiteral("reçue");
    case TrafficEntry::Kind::Sent:
        return QStringLiteral("envoyée");
    // Lost bytes and port events have no direction, so their cell stays empty.
    default:
        return {};
    }
}

QString bytes(const TrafficEntry &entry)
{
    if (entry.isFrame())
        return hex(entry.bytes);
    // Port events must leave before the loop: their droppedCount is a COM number, as meaning()
    // shows, and would be taken for a number of bytes.
    if (entry.kind != TrafficEntry::Kind::Dropped)
        return {};
    QStringList values;
    // droppedCount may exceed what the entry can hold, a frame's worth of bytes. The loop stops at
    // frame::Size and shows the first ones; the full count is still given by meaning().
    for (int i = 0; i < std::min<int>(entry.droppedCount, frame::Size); ++i)
        values << hexByte(entry.bytes[static_cast<std::size_t>(i)]);
    return values.join(u' ');
}

// `note` is used for a port opened or lost and ignored for the other kinds. It is read as UTF-8.
QString meaning(const TrafficEntry &entry, const std::string &note)
{
    const QString words = QString::fromStdString(note);
    switch (entry.kind) {
    case TrafficEntry::Kind::Received:
        return received(entry.bytes);
    case TrafficEntry::Kind::Sent:
        return sent(entry.bytes);
    case TrafficEntry::Kind::Dropped:
        return dropped(entry.droppedCount, entry.reason());
    case TrafficEntry::Kind::PortOpened:
        // For port events droppedCount carries the COM number. It is filled in first, then the
        // note and the line settings together, so a percent sign in the note is left alone.
        return QStringLiteral("port COM %1 ouvert\u00A0: %2, %3")
            .arg(entry.droppedCount)
            .arg(words, lineSettings());
    case TrafficEntry::Kind::PortClosed:
        return QStringLiteral("port COM %1 fermé").arg(entry.droppedCount);
    case TrafficEntry::Kind::PortLost:
        return QStringLiteral("port COM %1 perdu\u00A0: %2").arg(entry.droppedCount).arg(words);
    }
    return {};
}

QStringList columnTitles(bool withDate)
{
    // Five titles either way, the date changing only the first: rows must supply their cells in
    // this order.
    return {withDate ? QStringLiteral("Date et heure") : QStringLiteral("Heure"),
            QStringLiteral("Temps (ms)"), QStringLiteral("Sens"), QStringLiteral("Octets"),
            QStringLiteral("Signification")};
}

QString spreadsheetDateTitle()
{
    return QStringLiteral("Date et heure (tableur)");
}

// Each note starts with its own dash, to be added straight after a frame's meaning. `gapMs` counts
// for Gap alone; anomalies without a note give an empty string.
QString anomalyNote(Anomaly anomaly, std::int64_t gapMs)
{
    switch (anomaly) {
    case Anomaly::Unanswered:
        return QStringLiteral(" — sans réponse dans les %1\u00A0ms")
            .arg(TrafficClassifier::AnswerDelayMs);
    case Anomaly::Gap:
        // The locale is named so that the decimal comma does not depend on the machine's settings:
        // 1500 ms reads "1,500 s".
        return QStringLiteral(" — après %1\u00A0s sans trame reçue")
            .arg(QLocale(QLocale::French, QLocale::France)
                     .toString(static_cast<double>(gapMs) / 1000.0, 'f', 3));
    default:
        return {};
    }
}

QString anomalyName(Anomaly anomaly)
{
    switch (anomaly) {
    // No anomaly has no name: it leaves the switch for the empty string at the end.
    case Anomaly::None:
        break;
    case Anomaly::Dropped:
        return QStringLiteral("octets perdus");
    case Anomaly::Realigned:
        return QStringLiteral("réalignement");
    case Anomaly::UnknownShape:
        return QStringLiteral("trame sans signification");
    case Anomaly::OtherUnit:
        return QStringLiteral("unité autre que 0");
    case Anomaly::Unanswered:
        return QStringLiteral("demande sans réponse");
    case Anomaly::Gap:
        return QStringLiteral("silence dans le flux");
    case Anomaly::PortLost:
        return QStringLiteral("port perdu");
    }
    return {};
}

QString lineSettings()
{
    // The letters that name a parity in "8N1", "7E2".
    const auto parity = [] {
        switch (SerialPort::Parity) {
        case QSerialPort::NoParity:
            return u'N';
        case QSerialPort::EvenParity:
            return u'E';
        case QSerialPort::OddParity:
            return u'O';
        case QSerialPort::SpaceParity:
            return u'S';
        case QSerialPort::MarkParity:
            return u'M';
        }
        return u'?';
    };
    // One and a half stop bits needs its own case because its Qt enumerator has the value 3. The
    // values for one and two stop bits are the numbers themselves, so the cast suffices.
    const QString stopBits = SerialPort::StopBits == QSerialPort::OneAndHalfStop
                                 ? QStringLiteral("1,5")
                                 : QString::number(static_cast<int>(SerialPort::StopBits));
    // Read from SerialPort's constants, so the text follows the settings when they change. Eight
    // data bits, no parity and one stop bit come out as "8N1".
    return QStringLiteral("%1 bauds %2%3%4")
        .arg(static_cast<int>(SerialPort::BaudRate))
        .arg(static_cast<int>(SerialPort::DataBits))
        .arg(QChar(parity()))
        .arg(stopBits);
}

QString clockTime(std::int64_t msSinceEpoch)
{
    // The monitor words a row's time as it first shows it, hundreds a
    // second on a streaming line, and each local time costs the system a
    // look at the time zone file. The local time of a whole second is
    // worded once: the time of day never changes within a second.
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local QString ofSecond;
    // The remainder of a negative number is negative in C++, so 1000 is added and the remainder
    // taken again, which keeps the result between 0 and 999. For -1 it gives 999, in the second
    // that starts at -1000.
    const std::int64_t within = ((msSinceEpoch % 1000) + 1000) % 1000;
    // The starting value of `second` is not a multiple of 1000, so the first call on each thread
    // always fills the cache. Only one second is kept: times that jump back and forth are still
    // right, but are worded anew at each jump.
    if (msSinceEpoch - within != second) {
        second = msSinceEpoch - within;
        ofSecond = QDateTime::fromMSecsSinceEpoch(second).toString(QStringLiteral("HH:mm:ss."));
    }
    // The cached text already ends with its point, so the milliseconds follow directly, padded to
    // three digits: 7 gives "007".
    return ofSecond + QStringLiteral("%1").arg(within, 3, 10, QLatin1Char('0'));
}

} // namespace orvix9::wording
