/*
 * Turns the recorder's entries into pcapng bytes, which the caller writes out: the header once,
 * then one packet per frame or dropped run. A caller walks the entries by asking runEnd where the
 * packet starting at an entry ends, then passes that range to packet. Each block is built as a
 * body first, then wrapped by block, which needs the finished size. Bodies stay multiples of four
 * bytes because their fixed fields are and each option pads itself.
 */
#include "line/pcapng.h"

#include "protocol/trafficrecorder.h"
#include "wording/trafficwording.h"

#include <QString>
#include <QtEndian>

#include <algorithm>

namespace orvix9::pcapng {

namespace {

constexpr std::uint32_t SectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t InterfaceBlock = 1;
constexpr std::uint32_t EnhancedPacketBlock = 6;
constexpr std::uint32_t ByteOrderMagic = 0x1A2B3C4D;

constexpr std::uint16_t EndOfOptions = 0;
constexpr std::uint16_t Comment = 1;
constexpr std::uint16_t ApplicationName = 4; // shb_userappl
constexpr std::uint16_t InterfaceName = 2; // if_name
constexpr std::uint16_t InterfaceDescription = 3; // if_description
constexpr std::uint16_t Flags = 2; // epb_flags
constexpr std::uint32_t Inbound = 1;
constexpr std::uint32_t Outbound = 2;

// The width written is that of T, so callers name the type for literals: a bare 0 would go out as
// four bytes, not two.
template<typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

void pad(QByteArray &out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

// The length written is the value's own, without padding: a 5-byte value records 5 and takes 4 + 8
// bytes. Padding counts from the start of `out`, so `out` must begin at a multiple of four.
void option(QByteArray &out, std::uint16_t code, const QByteArray &value)
{
    put<std::uint16_t>(out, code);
    put<std::uint16_t>(out, static_cast<std::uint16_t>(value.size()));
    out += value;
    pad(out);
}

QByteArray block(std::uint32_t type, const QByteArray &body)
{
    QByteArray out;
    // Type, leading length and trailing length make the 12; `body` must already be padded.
    const auto length = static_cast<std::uint32_t>(12 + body.size());
    put(out, type);
    put(out, length);
    out += body;
    put(out, length);
    return out;
}

QByteArray endOfOptions()
{
    QByteArray out;
    put<std::uint16_t>(out, EndOfOptions);
    put<std::uint16_t>(out, 0);
    return out;
}

} // namespace

QByteArray header(const TrafficRecorder &recorder)
{
    QByteArray section;
    put(section, ByteOrderMagic);
    put<std::uint16_t>(section, 1);
    put<std::uint16_t>(section, 0);
    // The section's length is not known while it is written.
    put<std::int64_t>(section, -1);
    option(section, ApplicationName, QByteArrayLiteral("orvix9-panel"));
    section += endOfOptions();

    QByteArray interface;
    put<std::uint16_t>(interface, LinkTypeUser0);
    put<std::uint16_t>(interface, 0);
    // No limit on a packet's length.
    put<std::uint32_t>(interface, 0);
    const TrafficRecorder::Line &line = recorder.line();
    if (line.portNumber != 0) {
        option(interface, InterfaceName, QStringLiteral("COM %1").arg(line.portNumber).toUtf8());
        option(interface, InterfaceDescription,
               (QString::fromStdString(line.devicePath) + QStringLiteral(", ") +
                wording::lineSettings())
                   .toUtf8());
    }
    interface += endOfOptions();
    return block(SectionHeaderBlock, section) + block(InterfaceBlock, interface);
}

bool continuesRun(const TrafficRecorder &recorder, std::uint64_t number)
{
    // Entry 0 has no predecessor, and the one before may no longer be held; at() is reached only
    // once both are.
    if (number == 0 || !recorder.holds(number - 1) || !recorder.holds(number))
        return false;
    const TrafficEntry &before = recorder.at(number - 1);
    const TrafficEntry &entry = recorder.at(number);
    // Only a full entry can be carried on: 7 bytes kept as 3, 3 and 1 are one run, and whatever
    // follows the 1 starts another.
    return entry.kind == TrafficEntry::Kind::Dropped && before.kind == TrafficEntry::Kind::Dropped &&
           before.droppedCount == frame::Size && before.time == entry.time &&
           before.droppedWhy == entry.droppedWhy;
}

std::uint64_t runEnd(const TrafficRecorder &recorder, std::uint64_t number, std::uint64_t end)
{
    std::uint64_t next = number + 1;
    while (next < end && continuesRun(recorder, next))
        ++next;
    return next;
}

QByteArray packet(const TrafficRecorder &recorder, std::uint64_t first, std::uint64_t end)
{
    // Kind, time and reason come from the first entry alone, so the range must be one frame or one
    // run.
    const TrafficEntry &entry = recorder.at(first);
    if (entry.isPortEvent() || end <= first)
        return {};
    QByteArray data;
    int dropped = 0;
    for (std::uint64_t n = first; n < end; ++n) {
        const TrafficEntry &part = recorder.at(n);
        const int count = part.isFrame() ? frame::Size : std::min<int>(part.droppedCount, frame::Size);
        data.append(reinterpret_cast<const char *>(part.bytes.data()), count);
        dropped += count;
    }
    const QString meaning = entry.kind == TrafficEntry::Kind::Dropped
                                ? wording::dropped(dropped, entry.reason())
                                : wording::meaning(entry, {});
    // Microseconds since the epoch, the resolution an interface has unless
    // it says otherwise.
    const auto stamp = static_cast<std::uint64_t>(recorder.wallTime(entry)) * 1000;
    QByteArray body;
    put<std::uint32_t>(body, 0);
    // High half first, though each half is little-endian: 5,000,000,000 goes out as 1, then
    // 705,032,704.
    put(body, static_cast<std::uint32_t>(stamp >> 32));
    put(body, static_cast<std::uint32_t>(stamp & 0xFFFFFFFF));
    // Captured and original length are equal, as nothing is cut; neither counts the padding.
    put(body, static_cast<std::uint32_t>(data.size()));
    put(body, static_cast<std::uint32_t>(data.size()));
    body += data;
    pad(body);
    option(body, Comment, meaning.toUtf8());
    QByteArray flags;
    put<std::uint32_t>(flags, entry.kind == TrafficEntry::Kind::Sent ? Outbound : Inbound);
    option(body, Flags, flags);
    body += endOfOptions();
    return block(EnhancedPacketBlock, body);
}

} // namespace orvix9::pcapng
