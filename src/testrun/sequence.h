#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvix9::test {

// One step of a device test, as the runner carries it out. Loops are
// unrolled when the file is read: the runner sees only these.
struct Step
{
    enum class Kind { Set, Expect, Wait };

    Kind kind = Kind::Set;
    // As the reports show it.
    QString name;
    // Set: the outputs and the "None" flag. Expect: the inputs.
    std::uint8_t mask = 0;
    bool none = false;
    // Expect: how long the inputs have to reach the mask, then how long they
    // must stay there. Wait: how long.
    int timeoutMs = 0;
    int holdMs = 0;
};

struct OutputState
{
    std::uint8_t mask = 0;
    bool none = false;
};

struct Sequence
{
    QString name;
    QList<Step> steps;
    // The outputs left behind at the end; all off when the file names none.
    OutputState finalState;
};

// A file that cannot be run: where, and why, in French.
struct SequenceError
{
    // 1-based; 0 when the text gives no position (an unreadable file).
    int line = 0;
    int column = 0;
    QString message;

    // "fichier.json, ligne 3, colonne 14 : ..."
    QString describe(const QString &fileName) const;
};

// Reads a sequence; everything is checked before anything runs, so a file
// that would fail half-way is refused whole.
std::optional<Sequence> parseSequence(const QByteArray &json, SequenceError *error);

// Far more than any bench sequence (a few kilobytes, loops unrolled only once
// read), and little enough to read and check at once.
inline constexpr qint64 MaxSequenceBytes = 1024 * 1024;

// The text of a sequence file: a regular file of at most MaxSequenceBytes,
// refused at once otherwise, with the reason in French.
bool readSequenceFile(const QString &path, QByteArray *contents, QString *why);

inline constexpr int DefaultTimeoutMs = 1000;
// Longer than any bench test needs: a typo of a few zeros is refused, not
// waited out.
inline constexpr int MaxDurationMs = 600'000;

} // namespace orvix9::test
