#pragma once

#include <QByteArray>
#include <QString>

namespace orvix9::sim {

// One line of the simulator's standard input.
struct Command
{
    enum class Kind {
        // A blank line or a comment.
        Nothing,
        // Not understood; error says why.
        Invalid,
        // Puts bytes on the line: status, request and raw.
        Send,
        Pause,
        Loopback,
        Quit,
    };

    // Longer lines are refused whole: whatever sends them is not typing
    // commands, and the reader keeps no more of a line than this.
    static constexpr qsizetype MaxLineLength = 1000;

    static Command parse(const QByteArray &line);

    Kind kind = Kind::Nothing;
    QByteArray bytes{};
    // What was sent, for the log: "status", "request" or "raw".
    QString name{};
    int milliseconds = 0;
    bool on = false;
    QString error{};
};

} // namespace orvix9::sim
