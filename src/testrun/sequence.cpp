/*
 * Turns the JSON text of a device test into a flat list of steps, or into a single error with a
 * line and a column. readSequenceFile fetches the text under a size cap; parseSequence then checks
 * it in stages that rely on each other: Qt's JSON parse, a walk over the raw text for repeated
 * keys, then Reader, which checks the fields and unrolls loops. Reader sees only the parsed
 * document, which holds no positions, so it throws a Refusal carrying a path such as
 * ".steps[2].expect". JsonWalk follows that path through the text to a byte offset, and locate
 * turns the offset into line and column. The first fault met ends the parse.
 */
#include "testrun/sequence.h"

#include "wording/sequencetexts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvix9::test {

namespace {

// The JSON text walked by hand, for what QJsonDocument does not keep: where a
// value stands, and a key given twice in one object (the document keeps the
// last in silence, and a check written first would vanish). Used only on
// text that QJsonDocument accepted, so well formed and nested no deeper than
// it allows; it still never reads past the end. One pass over the text, and
// nothing kept but the keys of the objects it is inside.
class JsonWalk
{
public:
    explicit JsonWalk(const QByteArray &text) : m_text(text) {}

    // Where the value at `path` (".steps[2].expect") starts or, when the
    // path goes further than the text, the last value on the way to it.
    qsizetype offsetOf(QStringView path)
    {
        // Restarts from the top, since an earlier walk leaves the cursor wherever it stopped. Each
        // entry then cuts its part off the front of `path`: ".steps[2].expect" becomes
        // "[2].expect", then ".expect", then empty, and the cursor stands on the value.
        m_i = 0;
        skipSpace();
        while (!path.isEmpty()) {
            // Kept because a failed entry has already moved the cursor past the keys or elements
            // it tried. For a key that is missing, this is the opening brace of the object that
            // lacks it.
            const qsizetype here = m_i;
            const bool entered = (at() == '{' && path.startsWith(u'.') && enterMember(path)) ||
                                 (at() == '[' && path.startsWith(u'[') && enterElement(path));
            if (!entered)
                return here;
            skipSpace();
        }
        return m_i;
    }

    // Both offsets are those of the opening quote of the key, not of its value.
    struct Duplicate
    {
        QString key;
        qsizetype first = 0;
        qsizetype again = 0;
    };

    // The first key given twice in one object, in the order of the text.
    std::optional<Duplicate> firstDuplicate()
    {
        m_i = 0;
        std::optional<Duplicate> found;
        checkValue(found);
        return found;
    }

private:
    // Past the end this gives '\0', which matches no JSON delimiter, so the comparisons in the
    // walk fail there instead of reading out of bounds. The cursor itself may go beyond the text.
    char at() const { return m_i < m_text.size() ? m_text[m_i] : '\0'; }
    bool atEnd() const { return m_i >= m_text.size(); }
    void skipSpace()
    {
        while (at() == ' ' || at() == '\t' || at() == '\n' || at() == '\r')
            ++m_i;
    }

    // Inside the object at m_i, to the value of the key that `path` goes on
    // with. Keys are matched as the text has them, so that one with a dot or
    // a bracket in it (a misspelt one) is still found.
    bool enterMember(QStringView &path)
    {
        // Steps over the '{'. `path` is changed only on a match, so the caller can rely on it
        // after a failure.
        ++m_i;
        for (;;) {
            skipSpace();
            if (at() != '"')
                return false;
            const QString key = string();
            skipSpace();
            ++m_i; // ':'
            skipSpace();
            const QStringView rest = path.mid(1);
            // The key must be followed in the path by its end, a dot or a bracket. For "timeout",
            // a key "time" is a prefix but the next character is 'o', so it is passed over; for
            // "steps[2]", the key "steps" is followed by '[' and matches.
            if (rest.startsWith(key) &&
                (rest.size() == key.size() || rest[key.size()] == u'.' || rest[key.size()] == u'[')) {
                path = rest.mid(key.size());
                return true;
            }
            skipValue();
            skipSpace();
            if (at() != ',')
                return false;
            ++m_i;
        }
    }

    bool enterElement(QStringView &path)
    {
        // With "[2].expect" the bracket closes at 2, the digits between give index 2, and
        // ".expect" is what remains once the element is found. A path without a readable index
        // enters nothing.
        const qsizetype close = path.indexOf(u']');
        bool ok = false;
        const qsizetype index = close > 0 ? path.mid(1, close - 1).toLongLong(&ok) : -1;
        if (!ok || index < 0)
            return false;
        ++m_i;
        for (qsizetype k = 0;; ++k) {
            skipSpace();
            // The array is shorter than the index asks for, so the caller falls back on the start
            // of the array.
            if (at() == ']' || atEnd())
                return false;
            if (k == index) {
                path = path.mid(close + 1);
                return true;
            }
            skipValue();
            skipSpace();
            if (at() != ',')
                return false;
            ++m_i;
        }
    }

    // Past one value, however deep, without looking into it.
    void skipValue()
    {
        // Brackets of both sorts share one counter, which is enough on text known to be well
        // formed. A scalar or a string leaves it at zero, so the loop ends after one turn; an
        // object or array goes on until its own closing bracket brings the count back to zero.
        int depth = 0;
        do {
            skipSpace();
            switch (at()) {
            case '"':
                // Strings are skipped whole so that a brace or bracket inside one does not change
                // the depth.
                skipString();
                break;
            case '{':
            case '[':
                ++depth;
                ++m_i;
                break;
            case '}':
            case ']':
                --depth;
                ++m_i;
                break;
            case ',':
            case ':':
                ++m_i;
                break;
            default:
                // A number, true, false or null runs up to the next delimiter, which is left for
                // the caller to look at.
                while (!atEnd() && !QByteArrayView(",:]}\" \t\r\n").contains(at()))
                    ++m_i;
            }
        } while (depth > 0 && !atEnd());
    }

    void skipString()
    {
        ++m_i;
        while (!atEnd() && at() != '"')
            m_i += at() == '\\' ? 2 : 1;
        ++m_i;
    }

    // The string at m_i as JSON means it: "tim\u0065out" is "timeout".
    QString string()
    {
        const qsizetype start = m_i;
        skipString();
        const QByteArray raw = m_text.mid(start, m_i - start);
        // Without a backslash the bytes between the quotes are the text itself. Otherwise Qt
        // decodes the escapes, with the string wrapped in an array so that it forms a whole
        // document.
        if (!raw.contains('\\'))
            return QString::fromUtf8(raw.mid(1, raw.size() - 2));
        return QJsonDocument::fromJson('[' + raw + ']').array().first().toString();
    }

    // False once a duplicate is found, which ends the walk.
    bool checkValue(std::optional<Duplicate> &found)
    {
        // Depth first, one call per nested value. On true the cursor is just past the value; on
        // false it is left where the duplicate was met, and callers return at once without using
        // it.
        skipSpace();
        if (at() == '{') {
            ++m_i;
            QHash<QString, qsizetype> keys;
            for (skipSpace(); at() == '"';) {
                const qsizetype keyAt = m_i;
                const QString key = string();
                if (const auto first = keys.constFind(key); first != keys.constEnd()) {
                    found = Duplicate{key, *first, keyAt};
                    return false;
                }
                keys.insert(key, keyAt);
                skipSpace();
                ++m_i; // ':'
                if (!checkValue(found))
                    return false;
                skipSpace();
                if (at() != ',')
                    break;
                ++m_i;
                skipSpace();
            }
            ++m_i; // '}'
        } else if (at() == '[') {
            ++m_i;
            for (skipSpace(); at() != ']' && !atEnd();) {
                if (!checkValue(found))
                    return false;
                skipSpace();
                if (at() != ',')
                    break;
                ++m_i;
            }
            ++m_i; // ']'
        } else {
            skipValue();
        }
        return true;
    }

    // A reference, not a copy: the text must outlive the walk.
    const QByteArray &m_text;
    qsizetype m_i = 0;
};

// Line and column (in characters, both from 1) of a byte offset in UTF-8 text.
void locate(const QByteArray &text, qsizetype offset, SequenceError *error)
{
    // Keeps the loop inside the text whatever offset is given; an offset equal to the size points
    // just past the last byte.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    error->line = 1;
    error->column = 1;
    for (qsizetype i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++error->line;
            error->column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++error->column;
        }
    }
}

// Thrown inside the checks only, caught by parseSequence: the path of the
// value at fault and what is wrong with it.
struct Refusal
{
    // Written as JsonWalk::offsetOf reads it, ".key" for a member and "[i]" from 0 for an element.
    // Empty means the top-level value.
    QString path;
    QString message;
};

// Meant for one sequence: the default timeout read from the file stays in the object and would
// carry over to a second read.
class Reader
{
public:
    Sequence read(const QJsonDocument &document)
    {
        if (!document.isObject())
            throw Refusal{{}, wording::notAnObject()};
        const QJsonObject top = document.object();
        allowOnly(top, {}, {"name", "timeout", "final", "steps"}, wording::sequenceWhere());
        Sequence sequence;
        if (top.contains(QLatin1String("name")))
            sequence.name = text(top, {}, "name", wording::sequenceWhere());
        // Must come before the steps are read, since an expect step without a timeout copies the
        // default at that moment. Where the key stands in the file does not matter.
        if (top.contains(QLatin1String("timeout")))
            m_defaultTimeout =
                duration(top.value(QLatin1String("timeout")), QStringLiteral(".timeout"),
                         wording::sequenceWhere(), 1);
        if (top.contains(QLatin1String("final"))) {
            // Read with the same rules as a set step, of which only the mask and the flag are
            // kept. No loop pass is given, so "n" is refused here.
            const Step final = outputs(top.value(QLatin1String("final")), QStringLiteral(".final"),
                                       wording::finalStateWhere(), {});
            sequence.finalState = {final.mask, final.none};
        }
        const QJsonValue steps = top.value(QLatin1String("steps"));
        // A missing list is reported at the top-level object, a list that is empty or of the wrong
        // type at its own value.
        if (!steps.isArray() || steps.toArray().isEmpty())
            throw Refusal{top.contains(QLatin1String("steps")) ? QStringLiteral(".steps")
                                                               : QString(),
                          wording::noSteps()};
        const QJsonArray list = steps.toArray();
        for (int i = 0; i < list.size(); ++i)
            step(list[i], QStringLiteral(".steps[%1]").arg(i),
                 wording::stepWhere(i + 1), {}, sequence.steps);
        return sequence;
    }

private:
    // Within a loop, the output the pass is at.
    using Pass = std::optional<int>;

    // Appends one step to `into`, or a whole unrolled loop. `path` locates a fault in the text,
    // while `where` is the wording that names the step in messages.
    void step(const QJsonValue &value, const QString &path, QString where, Pass pass,
              QList<Step> &into)
    {
        if (!value.isObject())
            throw Refusal{path, wording::stepNotAnObject(where)};
        const QJsonObject object = value.toObject();
        // The name is read first so that the faults found after it can mention it. It is required
        // of loops as well as of plain steps.
        const QString name = text(object, path, "name", where);
        where = wording::namedStepWhere(where, name);
        allowOnly(object, path, {"name", "set", "expect", "wait", "loop"}, where);
        QStringList kinds;
        for (const char *kind : {"set", "expect", "wait", "loop"}) {
            if (object.contains(QLatin1String(kind)))
                kinds << QString::fromLatin1(kind);
        }
        // None is refused as well as several: a step with both "set" and "wait" has no defined
        // order between them.
        if (kinds.size() != 1)
            throw Refusal{path, wording::oneActionPerStep(where, kinds)};
        const QString kind = kinds.first();
        const QString field = path + u'.' + kind;
        const QJsonValue action = object.value(kind);
        if (kind == QLatin1String("loop")) {
            loop(action, field, name, where, pass, into);
            return;
        }
        Step result;
        if (kind == QLatin1String("set")) {
            result = outputs(action, field, where, pass);
        } else if (kind == QLatin1String("expect")) {
            result = inputs(action, field, where, pass);
        } else {
            result.kind = Step::Kind::Wait;
            result.timeoutMs = duration(action, field, where, 0);
        }
        // In pass 3, "sortie {n}" becomes "sortie 3". Outside a loop the braces stay as written.
        result.name =
            pass ? QString(name).replace(QLatin1String("{n}"), QString::number(*pass)) : name;
        into << result;
    }

    void loop(const QJsonValue &value, const QString &path, const QString &name,
              const QString &where, Pass pass, QList<Step> &into)
    {
        // A pass under way means this loop is inside another. Refusing it also limits the
        // recursion between step and loop to one level.
        if (pass)
            throw Refusal{path, wording::loopInLoop(where)};
        if (!value.isArray() || value.toArray().isEmpty())
            throw Refusal{path, wording::loopNotAList(where)};
        const QJsonArray steps = value.toArray();
        // One pass per channel, so a loop of two steps adds sixteen, all those of pass 1 before
        // those of pass 2. The path is the same in each pass because the text holds the steps
        // once.
        for (int n = 1; n <= 8; ++n) {
            // Kept apart from `into` so that the renaming below touches only this pass and not the
            // steps already there.
            QList<Step> passSteps;
            for (int i = 0; i < steps.size(); ++i)
                step(steps[i], path + QStringLiteral("[%1]").arg(i),
                     wording::loopStepWhere(where, i + 1), n, passSteps);
            for (Step &inner : passSteps)
                inner.name = wording::loopStepName(name, n, inner.name);
            into << passSteps;
        }
    }

    Step outputs(const QJsonValue &value, const QString &path, const QString &where, Pass pass)
    {
        if (!value.isObject())
            throw Refusal{path, wording::outputsNotAnObject(where)};
        const QJsonObject object = value.toObject();
        allowOnly(object, path, {"outputs", "mask", "none"}, where);
        Step result;
        result.kind = Step::Kind::Set;
        result.mask = channels(object, path, "outputs", where, pass);
        if (object.contains(QLatin1String("none"))) {
            if (!object.value(QLatin1String("none")).isBool())
                throw Refusal{path + QStringLiteral(".none"),
                              wording::noneNotABoolean(where)};
            result.none = object.value(QLatin1String("none")).toBool();
        }
        return result;
    }

    Step inputs(const QJsonValue &value, const QString &path, const QString &where, Pass pass)
    {
        if (!value.isObject())
            throw Refusal{path, wording::expectNotAnObject(where)};
        const QJsonObject object = value.toObject();
        allowOnly(object, path, {"inputs", "mask", "timeout", "hold"}, where);
        Step result;
        result.kind = Step::Kind::Expect;
        result.mask = channels(object, path, "inputs", where, pass);
        result.timeoutMs = object.contains(QLatin1String("timeout"))
                               ? duration(object.value(QLatin1String("timeout")),
                                          path + QStringLiteral(".timeout"), where, 1)
                               : m_defaultTimeout;
        if (object.contains(QLatin1String("hold")))
            result.holdMs = duration(object.value(QLatin1String("hold")),
                                     path + QStringLiteral(".hold"), where, 0);
        return result;
    }

    // A mask, or a list of the channels on: exactly one of the two.
    std::uint8_t channels(const QJsonObject &object, const QString &path, const char *listKey,
                          const QString &where, Pass pass)
    {
        const QString list = QString::fromLatin1(listKey);
        const bool hasList = object.contains(list);
        const bool hasMask = object.contains(QLatin1String("mask"));
        // Equal when both are given or neither is; the two forms could otherwise contradict each
        // other.
        if (hasList == hasMask)
            throw Refusal{path, wording::listOrMask(where, list)};
        if (hasMask)
            return mask(object.value(QLatin1String("mask")), path + QStringLiteral(".mask"), where);
        const QJsonValue value = object.value(list);
        const QString listPath = path + u'.' + list;
        if (!value.isArray())
            throw Refusal{listPath, wording::channelsNotAList(where, list)};
        std::uint8_t result = 0;
        const QJsonArray numbers = value.toArray();
        for (int i = 0; i < numbers.size(); ++i) {
            const QJsonValue number = numbers[i];
            const QString itemPath = listPath + QStringLiteral("[%1]").arg(i);
            int k = 0;
            // "n" stands for the channel of the current pass, so it has a value only inside a
            // loop.
            if (number.isString() && number.toString() == QLatin1String("n")) {
                if (!pass)
                    throw Refusal{itemPath, wording::nOutsideALoop(where)};
                k = *pass;
            } else if (number.isDouble() && number.toDouble() == number.toInt() &&
                       number.toInt() >= 1 && number.toInt() <= 8) {
                k = number.toInt();
            } else {
                throw Refusal{itemPath, wording::badChannel(where, list, pass.has_value())};
            }
            // Channel 1 is the lowest bit: [1, 3] gives 1 | 4 = 5. A channel listed twice changes
            // nothing, and an empty list gives 0, all off.
            result |= static_cast<std::uint8_t>(1 << (k - 1));
        }
        return result;
    }

    static std::uint8_t mask(const QJsonValue &value, const QString &path, const QString &where)
    {
        bool ok = false;
        int result = -1;
        if (value.isDouble() && value.toDouble() == value.toInt()) {
            result = value.toInt();
        } else if (value.isString() && value.toString().startsWith(QLatin1String("0x"))) {
            // At most two hexadecimal digits after the prefix: "0xA5" gives 165, while "0x" alone
            // and "0x0A5" are refused. The -1 set here falls to the range check below.
            result = value.toString().mid(2).toInt(&ok, 16);
            if (!ok || value.toString().size() > 4)
                result = -1;
        }
        if (result < 0 || result > 255)
            throw Refusal{path, wording::badMask(where)};
        return static_cast<std::uint8_t>(result);
    }

    static int duration(const QJsonValue &value, const QString &path, const QString &where,
                        int least)
    {
        // `least` is 1 for a timeout and 0 for a wait or a hold, which may be nil. The upper bound
        // itself is accepted.
        if (!value.isDouble() || value.toDouble() != value.toInt() || value.toInt() < least ||
            value.toInt() > MaxDurationMs)
            throw Refusal{path, wording::badDuration(where, path.section(u'.', -1), least,
                                                     MaxDurationMs)};
        return value.toInt();
    }

    static QString text(const QJsonObject &object, const QString &path, const char *key,
                        const QString &where)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        // Blank counts as missing. The fault points at the value when the key is there, at the
        // enclosing object when it is not.
        if (!value.isString() || value.toString().trimmed().isEmpty())
            throw Refusal{object.contains(QLatin1String(key)) ? path + u'.' + QLatin1String(key)
                                                              : path,
                          wording::notAText(where, QString::fromLatin1(key))};
        return value.toString().trimmed();
    }

    // A misspelt key would otherwise be skipped in silence, and with it what
    // the author meant to test.
    static void allowOnly(const QJsonObject &object, const QString &path,
                          std::initializer_list<const char *> keys, const QString &where)
    {
        QStringList allowed;
        for (const char *key : keys)
            allowed << QString::fromLatin1(key);
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!allowed.contains(it.key()))
                throw Refusal{path + u'.' + it.key(), wording::unknownField(where, it.key(), allowed)};
        }
    }

    int m_defaultTimeout = DefaultTimeoutMs;
};

} // namespace

QString SequenceError::describe(const QString &fileName) const
{
    return wording::sequenceFault(fileName, line, column, message);
}

// `error` must not be null. It is written only when the result is empty, and is left as it was on
// success.
std::optional<Sequence> parseSequence(const QByteArray &json, SequenceError *error)
{
    if (json.trimmed().isEmpty()) {
        locate(json, 0, error);
        error->message = wording::sequenceEmpty();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        locate(json, parseError.offset, error);
        error->message = wording::jsonSyntax(parseError.error);
        return std::nullopt;
    }
    // Only after Qt has accepted the text: the walk steps over colons and closing brackets without
    // checking them.
    JsonWalk walk(json);
    if (const auto duplicate = walk.firstDuplicate()) {
        SequenceError first;
        locate(json, duplicate->first, &first);
        // The error points at the second occurrence, and the message gives the position of the
        // first.
        locate(json, duplicate->again, error);
        error->message = wording::duplicateField(duplicate->key, first.line, first.column);
        return std::nullopt;
    }
    try {
        return Reader().read(document);
    } catch (const Refusal &refusal) {
        // A key's value is pointed at; a missing key, at the object that lacks it.
        locate(json, walk.offsetOf(refusal.path), error);
        error->message = refusal.message;
        return std::nullopt;
    }
}

bool readSequenceFile(const QString &path, QByteArray *contents, QString *why)
{
    // Looked at before a byte is read: a device gives without end, and a
    // named pipe with no writer would keep the open waiting.
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        *why = wording::sequenceUnreadable(error, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    QFile file;
    // AutoCloseHandle makes the QFile own the descriptor once it is open, so the returns further
    // down need not close it. If opening fails, it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return false;
    }
    struct stat st
    {
    };
    // Asked of the open descriptor and not of the path, so the file checked is the one that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = wording::sequenceNotAFile();
        return false;
    }
    const qint64 size = st.st_size;
#else
    QFile file(path);
    // A path that does not exist goes on to the open below, which fails and reports that reason
    // instead of "not a file".
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *why = wording::sequenceNotAFile();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // The reasons a POSIX system gives, in the same words.
        const int error = !QFileInfo::exists(path)                         ? ENOENT
                          : file.error() == QFileDevice::PermissionsError ? EACCES
                                                                          : 0;
        *why = wording::sequenceUnreadable(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
#endif
    // Refuses a large file before any of it is loaded.
    if (size > MaxSequenceBytes) {
        *why = wording::sequenceTooLarge(MaxSequenceBytes);
        return false;
    }
    // A file that grows while it is read is held to the same cap.
    *contents = file.read(MaxSequenceBytes + 1);
    // The read asks for one byte more than the cap, so exactly 1048576 bytes pass and a longer
    // file shows itself by that extra byte.
    if (contents->size() > MaxSequenceBytes) {
        // The caller is not left with a truncated text.
        contents->clear();
        *why = wording::sequenceTooLarge(MaxSequenceBytes);
        return false;
    }
    // A failed read can look like a short file, so the error state is checked before the contents
    // are accepted.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace orvix9::test
