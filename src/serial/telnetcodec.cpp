/*
 * Translates between the raw Telnet stream and the device's bytes without sending anything itself:
 * replies and requests are returned for the caller to send. decode() walks the input one byte at a
 * time, keeping its place in members between calls, and passes each option request to negotiate().
 * The option table that negotiate() updates also decides how decode() and encode() treat a
 * carriage return, so both follow the binary mode agreed so far.
 */
#include "serial/telnetcodec.h"

namespace orvix9 {

namespace {

QByteArray command(std::uint8_t verb, std::uint8_t option)
{
    QByteArray bytes(3, char(TelnetCodec::Iac));
    bytes[1] = char(verb);
    bytes[2] = char(option);
    return bytes;
}

} // namespace

// Whatever opening() offers must be listed here, or negotiate() would answer the server's DO with
// WONT.
bool TelnetCodec::clientMay(std::uint8_t option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPortOption;
}

// COM-PORT-OPTION is accepted on the client's side only: a server's WILL for it gets DONT.
bool TelnetCodec::serverMay(std::uint8_t option)
{
    return option == Binary || option == SuppressGoAhead;
}

// On a fresh codec this gives 255 251 0, 255 251 44, 255 253 0. Options in force or still awaiting
// an answer are skipped, so a second call at once returns nothing.
QByteArray TelnetCodec::opening()
{
    QByteArray bytes;
    for (const std::uint8_t option : {Binary, ComPortOption}) {
        if (!m_options[option].client.on && !m_options[option].client.asked) {
            m_options[option].client.asked = true;
            bytes += command(Will, option);
        }
    }
    if (!m_options[Binary].server.on && !m_options[Binary].server.asked) {
        m_options[Binary].server.asked = true;
        bytes += command(Do, Binary);
    }
    return bytes;
}

// Each side answers a request only when it changes something, and an
// answer to the client's own request is no request: no loop of WILL and DO
// can start (RFC 854).
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option, QByteArray &reply)
{
    Option &o = m_options[option];
    switch (verb) {
    case Do:
        if (!clientMay(option)) {
            reply += command(Wont, option);
        } else if (!o.client.on) {
            o.client.on = true;
            if (!o.client.asked)
                reply += command(Will, option);
        }
        // Cleared even after a refusal: the request is settled, and a later DO counts as the
        // server's own.
        o.client.asked = false;
        break;
    case Dont:
        // A request to stop is answered; an answer to the client's WILL is
        // not. Either way the server wants none of it.
        if (o.client.on && !o.client.asked)
            reply += command(Wont, option);
        // Also set when the server stops an option already in force, and not cleared by a later
        // DO. A DONT for an option neither on nor asked for leaves it alone.
        if (o.client.on || o.client.asked)
            o.refused = true;
        o.client.on = false;
        o.client.asked = false;
        break;
    case Will:
        if (!serverMay(option)) {
            reply += command(Dont, option);
        } else if (!o.server.on) {
            o.server.on = true;
            if (!o.server.asked)
                reply += command(Do, option);
        }
        o.server.asked = false;
        break;
    case Wont:
        if (o.server.on || o.server.asked) {
            if (!o.server.asked)
                reply += command(Dont, option);
            o.server.on = false;
        }
        o.server.asked = false;
        break;
    default:
        break;
    }
}

TelnetCodec::Decoded TelnetCodec::decode(const QByteArray &bytes)
{
    Decoded out;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (m_state) {
        case State::Data:
            if (byte == Iac) {
                m_state = State::Iac;
                break;
            }
            if (m_afterCr && byte == 0) {
                m_afterCr = false;
                break;
            }
            // Recomputed for each data byte, so only a NUL directly after CR in the data is
            // dropped, even when a command or the end of a read comes between them. Once the
            // server sends binary, that NUL is data and stays.
            m_afterCr = byte == '\r' && !serverDoes(Binary);
            out.data += c;
            break;
        case State::Iac:
            // Set first, so a command without a branch below is swallowed and data resumes after
            // it.
            m_state = State::Data;
            if (byte == Iac) {
                m_afterCr = false;
                out.data += c;
            } else if (byte == Will || byte == Wont || byte == Do || byte == Dont) {
                m_verb = byte;
                m_state = State::Verb;
            } else if (byte == Sb) {
                m_sub.clear();
                m_state = State::Sub;
            }
            // NOP, data mark, break, go-ahead and the like carry nothing for
            // the device.
            break;
        case State::Verb:
            negotiate(m_verb, byte, out.reply);
            m_state = State::Data;
            break;
        case State::Sub:
            if (byte == Iac)
                m_state = State::SubIac;
            else
                m_sub += c;
            break;
        case State::SubIac:
            if (byte == Iac) {
                m_sub += c;
                m_state = State::Sub;
            } else if (byte == Se) {
                // IAC SB IAC SE holds no option byte, and at(0) needs one; such an empty
                // subnegotiation is dropped.
                if (!m_sub.isEmpty())
                    out.subnegotiations.append(
                        {static_cast<std::uint8_t>(m_sub.at(0)), m_sub.mid(1)});
                m_sub.clear();
                m_state = State::Data;
            } else {
                // A command inside a subnegotiation that never ends (RFC 855
                // has none): the subnegotiation is dropped and the command
                // taken as it comes.
                m_sub.clear();
                // The IAC is already consumed, so decoding this one byte from the Iac state treats
                // it as the command. The nested call cannot recurse again, because one byte from
                // that state never reaches SubIac.
                m_state = State::Iac;
                QByteArray again(1, c);
                const Decoded rest = decode(again);
                out.data += rest.data;
                out.reply += rest.reply;
                out.subnegotiations += rest.subnegotiations;
            }
            break;
        }
    }
    return out;
}

QByteArray TelnetCodec::encode(const QByteArray &data) const
{
    const bool text = !clientDoes(Binary);
    QByteArray bytes;
    // Room for a few doubled bytes; the array still grows if more are needed, up to twice the
    // input.
    bytes.reserve(data.size() + data.size() / 8 + 1);
    for (const char c : data) {
        bytes += c;
        if (static_cast<std::uint8_t>(c) == Iac)
            bytes += c;
        else if (text && c == '\r')
            bytes += '\0';
    }
    return bytes;
}

// For option 44 and payload 1 255 the result is 255 250 44 1 255 255 255 240; without the
// doubling, the server would take the payload's 255 for the start of a command.
QByteArray TelnetCodec::subnegotiation(std::uint8_t option, const QByteArray &payload)
{
    QByteArray bytes(3, char(Iac));
    bytes[1] = char(Sb);
    bytes[2] = char(option);
    for (const char c : payload) {
        bytes += c;
        if (static_cast<std::uint8_t>(c) == Iac)
            bytes += c;
    }
    bytes += char(Iac);
    bytes += char(Se);
    return bytes;
}

} // namespace orvix9
