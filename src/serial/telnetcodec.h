#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>

namespace orvix9 {

// The Telnet side of a connection to a device server (RFC 854, 855, 856 and
// 2217's option), with no socket: bytes from the server go in, the device's
// data, the answers owed to the server and the subnegotiations come out.
// Not a single Telnet command reaches the data, wherever the reads split it.
//
// As the client it asks for binary transmission both ways (the device's
// bytes are not text) and offers COM-PORT-OPTION; it agrees to suppress
// go-ahead, and refuses every other option, the server's echo first of all:
// an echo would hand the panel its own frames back.
class TelnetCodec
{
public:
    enum : std::uint8_t {
        Se = 240,
        Nop = 241,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
    };
    enum : std::uint8_t {
        Binary = 0,
        Echo = 1,
        SuppressGoAhead = 3,
        ComPortOption = 44,
    };

    // An option's subnegotiation, its IAC IAC made single again.
    struct Subnegotiation
    {
        std::uint8_t option = 0;
        QByteArray payload;
        bool operator==(const Subnegotiation &) const = default;
    };

    struct Decoded
    {
        // The device's bytes.
        QByteArray data;
        // Answers to the server's requests, to be sent as they are.
        QByteArray reply;
        QList<Subnegotiation> subnegotiations;
    };

    // What the client says first: the options it wants.
    QByteArray opening();
    // Takes bytes as they came from the server; a command split across two
    // reads is finished by the second.
    Decoded decode(const QByteArray &bytes);
    // The device's bytes ready for the server: IAC doubled, and CR followed
    // by NUL while the client may not send binary.
    QByteArray encode(const QByteArray &data) const;
    // A subnegotiation ready for the server, its payload escaped.
    static QByteArray subnegotiation(std::uint8_t option, const QByteArray &payload);

    // Whether the option is in force on the client's side (the server said
    // DO), or on the server's (it said WILL).
    bool clientDoes(std::uint8_t option) const { return m_options[option].client.on; }
    bool serverDoes(std::uint8_t option) const { return m_options[option].server.on; }
    // The server answered the client's offer of the option with DONT.
    bool refused(std::uint8_t option) const { return m_options[option].refused; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };

    struct Side
    {
        bool on = false;
        // Asked for by the client, not yet answered.
        bool asked = false;
    };
    struct Option
    {
        Side client;
        Side server;
        bool refused = false;
    };

    static bool clientMay(std::uint8_t option);
    static bool serverMay(std::uint8_t option);
    void negotiate(std::uint8_t verb, std::uint8_t option, QByteArray &reply);

    std::array<Option, 256> m_options{};
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    QByteArray m_sub;
    // A CR has come while the server sends text: a NUL after it is padding.
    bool m_afterCr = false;
};

} // namespace orvix9
