#pragma once

#include <QString>

#include <cstdint>

namespace orvix9 {

// A device reached through a device server rather than a local port:
// tcp://HOST:PORT for raw bytes, rfc2217://HOST:PORT for Telnet with the
// line settings carried over (RFC 2217). HOST is a name, an IPv4 address or
// an IPv6 address in brackets.
struct NetworkAddress
{
    enum class Scheme { Tcp, Rfc2217 };

    // Why a text that names a network address is not a valid one.
    enum class Fault {
        None,
        // A scheme other than tcp or rfc2217.
        UnknownScheme,
        NoHost,
        // A host that is no name, no IPv4 address and no bracketed IPv6 one
        // (spaces, an unclosed bracket, an IPv6 address without brackets).
        BadHost,
        NoPort,
        // Not a number from 1 to 65535.
        BadPort,
    };

    Scheme scheme = Scheme::Tcp;
    QString host;
    std::uint16_t port = 0;

    // Whether `target` is meant as a network address ("scheme://..."),
    // valid or not: a device path never is one.
    static bool isNetwork(const QString &target);
    // The address in `target`; on a fault, `*fault` says which and the host
    // is empty. Nothing is looked up.
    static NetworkAddress parse(const QString &target, Fault *fault);

    bool isValid() const { return !host.isEmpty() && port != 0; }
    // The scheme as written: "tcp" or "rfc2217".
    QString schemeName() const;
    // The address written back, as the user would write it.
    QString toString() const;
};

} // namespace orvix9
