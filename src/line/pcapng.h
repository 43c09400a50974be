#pragma once

#include <QByteArray>

#include <cstdint>

namespace orvix9 {
class TrafficRecorder;
}

// The traffic as a pcapng file that Wireshark and tshark read: one
// interface of link type USER0 (147), one packet per frame or per run of
// dropped bytes, at its capture time, with its direction (inbound: from the
// device, the dropped bytes too; outbound: sent by the panel) and its
// meaning as the packet's comment. The port's openings and closings are no
// packets: the interface names the port the capture starts on. No widgets:
// whatever writes the traffic to a file writes it this way.
namespace orvix9::pcapng {

inline constexpr std::uint16_t LinkTypeUser0 = 147;

// The section header and the interface, for the port the recorder's line
// runs through.
QByteArray header(const TrafficRecorder &recorder);
// The packet for held entries first to end (one frame, or a run of dropped
// bytes); empty for a port event.
QByteArray packet(const TrafficRecorder &recorder, std::uint64_t first, std::uint64_t end);
// Where the run of dropped bytes that holds `number` ends: the recorder
// keeps a long run three bytes an entry, all with the same time and reason.
// number + 1 for anything else.
std::uint64_t runEnd(const TrafficRecorder &recorder, std::uint64_t number, std::uint64_t end);
// Whether held entry `number` carries on the run of dropped bytes the entry
// before it is part of.
bool continuesRun(const TrafficRecorder &recorder, std::uint64_t number);

} // namespace orvix9::pcapng
