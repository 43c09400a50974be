// orvix9-test's reading of a sequence file under fuzzing: any bytes, JSON or
// not. The file is walked by hand, besides Qt's own parser, to find keys
// given twice and to point at the value at fault; the walk must never read
// past the text, must end, and must point inside it.

#include "testrun/sequence.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Past the cap the program refuses a file before it is parsed.
    if (size > static_cast<std::size_t>(orvix9::test::MaxSequenceBytes))
        return 0;
    // A copy of exactly the input's size, so that the sanitizers catch a
    // read one byte past its end.
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    orvix9::test::SequenceError error;
    const std::optional<orvix9::test::Sequence> sequence =
        orvix9::test::parseSequence(text, &error);
    if (sequence) {
        if (sequence->steps.isEmpty() || !error.message.isEmpty())
            std::abort();
        return 0;
    }
    // Refused: why, and where in the text, one line past the last at most.
    if (error.message.isEmpty() || error.line < 1 || error.column < 1 ||
        error.line > text.count('\n') + 1 || error.column > text.size() + 1)
        std::abort();
    return 0;
}
