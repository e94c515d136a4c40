/*
 * Checks a whole JSON document whose top level must be an object, and hands the reader the
 * top-level members it wants as they are met, without building a document. One cursor, m_p, moves
 * forward through all the methods. Each method is entered at a value's first character, or just
 * after the quote or bracket that chose it, and leaves the cursor past what it read. Nested values
 * are checked for syntax and skipped. The first error found is kept and reported with the cursor's
 * offset at that point, and nesting of objects and arrays is capped at kNestingLimit.
 */
#include "updater/json_object_scan.h"

#include <QStringDecoder>

namespace {

constexpr int kNestingLimit = 1024; // as QJsonDocument's

class Scanner {
public:
    Scanner(QByteArrayView json, JsonObjectScan& reader)
        : m_begin(json.data())
        , m_p(json.data())
        , m_end(json.data() + json.size())
        , m_reader(reader)
    {
    }

    QJsonParseError run()
    {
        // A UTF-8 byte-order mark is passed over, as QJsonDocument does.
        if (m_end - m_p > 3 && QByteArrayView(m_p, 3) == QByteArrayView("\xEF\xBB\xBF"))
            m_p += 3;
        skipSpace();
        bool ok = false;
        // A document whose first value is not an object, such as an array, fails with
        // IllegalValue.
        if (m_p < m_end && *m_p == '{') {
            ++m_p;
            ok = object(true);
        } else {
            fail(QJsonParseError::IllegalValue);
        }
        if (ok) {
            skipSpace();
            if (m_p < m_end)
                fail(QJsonParseError::GarbageAtEnd);
        }
        QJsonParseError result;
        result.error = m_error;
        // The offset is 0 on success; otherwise it is the cursor's byte position when the failure
        // unwound, counted from the start of the input, including any BOM.
        result.offset = m_error == QJsonParseError::NoError ? 0 : int(m_p - m_begin);
        return result;
    }

private:
    bool fail(QJsonParseError::ParseError error)
    {
        // Only the first error is kept; later calls during the unwind return false without
        // changing it.
        if (m_error == QJsonParseError::NoError)
            m_error = error;
        return false;
    }

    void skipSpace()
    {
        // Only the four JSON blank characters are skipped.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // The next structural character after blanks, taken; 0 at the end or for anything else
    // (left in place).
    char token()
    {
        skipSpace();
        if (m_p >= m_end)
            return 0;
        switch (*m_p) {
        case '{':
        case '}':
        case '[':
        case ']':
        case ':':
        case ',':
        case '"':
            return *m_p++;
        default:
            return 0;
        }
    }

    // Every array and object counts one level, which is released when it closes successfully.
    bool enter() { return ++m_depth <= kNestingLimit || fail(QJsonParseError::DeepNesting); }

    // The value of a wanted member, at its first character.
    bool wantedValue(const QString& key)
    {
        // A text member reaches the reader with its decoded text, an array as Array followed by
        // one item call per element, and anything else as Other before it is checked and skipped.
        if (*m_p == '"') {
            ++m_p;
            QString text;
            if (!string(&text))
                return false;
            m_reader.member(key, JsonObjectScan::Kind::Text, text);
            return true;
        }
        if (*m_p != '[') {
            m_reader.member(key, JsonObjectScan::Kind::Other, QString());
            return value();
        }
        ++m_p;
        m_reader.member(key, JsonObjectScan::Kind::Array, QString());
        return array([&] {
            if (*m_p != '"') {
                // Elements that are not text are reported with a null text and then checked.
                m_reader.item(key, nullptr);
                return value();
            }
            ++m_p;
            QString text;
            if (!string(&text))
                return false;
            m_reader.item(key, &text);
            return true;
        });
    }

    // Any value, at its first character: checked and passed over.
    bool value()
    {
        // The first character is taken; a number starts with no marker, so the default case steps
        // back and lets number read it from its first character.
        switch (*m_p++) {
        case '"':
            return string(nullptr);
        case '[':
            return array([this] { return value(); });
        case '{':
            return object();
        case 'n':
            return literal("ull");
        case 't':
            return literal("rue");
        case 'f':
            return literal("alse");
        case ',':
            return fail(QJsonParseError::IllegalValue);
        case '}':
        case ']':
            return fail(QJsonParseError::MissingObject);
        default:
            --m_p;
            return number();
        }
    }

    bool literal(QByteArrayView rest)
    {
        // Something must follow a value inside an object: a literal at the very end is cut short.
        if (m_end - m_p <= rest.size() || QByteArrayView(m_p, rest.size()) != rest)
            return fail(QJsonParseError::IllegalValue);
        m_p += rest.size();
        return true;
    }

    bool number()
    {
        const char* start = m_p;
        auto digits = [this] {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else
            digits();
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            digits();
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '-' || *m_p == '+'))
                ++m_p;
            digits();
        }
        // A number that runs to the end of the input is cut short, because a value inside an
        // object must be followed by something.
        if (m_p >= m_end)
            return fail(QJsonParseError::TerminationByNumber);
        bool ok = false;
        QByteArray::fromRawData(start, m_p - start).toDouble(&ok);
        return ok || fail(QJsonParseError::IllegalNumber);
    }

    // An array, its '[' taken; `item` reads each value at its first character.
    template <typename Item> bool array(const Item& item)
    {
        if (!enter())
            return false;
        skipSpace();
        if (m_p >= m_end)
            return fail(QJsonParseError::UnterminatedArray);
        // An empty array closes at once; otherwise each item must be followed by ',' or ']'.
        if (*m_p == ']') {
            ++m_p;
            --m_depth;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p >= m_end)
                return fail(QJsonParseError::UnterminatedArray);
            if (!item())
                return false;
            const char next = token();
            if (next == ']')
                break;
            // After a missing separator, running out of input reports UnterminatedArray, and
            // anything else reports MissingValueSeparator.
            if (next != ',') {
                skipSpace();
                return fail(m_p >= m_end ? QJsonParseError::UnterminatedArray : QJsonParseError::MissingValueSeparator);
            }
        }
        --m_depth;
        return true;
    }

    // An object, its '{' taken: checked, and passed over below the top level; the top-level
    // object's wanted members go to the reader.
    bool object(bool topLevel = false)
    {
        if (!enter())
            return false;
        char next = token();
        while (next == '"') {
            QString key;
            // Keys are decoded only at the top level, where the reader is asked whether it wants
            // them; nested keys are only checked.
            if (!string(topLevel ? &key : nullptr))
                return false;
            if (token() != ':')
                return fail(QJsonParseError::MissingNameSeparator);
            skipSpace();
            if (m_p >= m_end)
                return fail(QJsonParseError::UnterminatedObject);
            if (!(topLevel && m_reader.wanted(key) ? wantedValue(key) : value()))
                return false;
            next = token();
            if (next != ',')
                break;
            // A comma followed by '}' is a trailing comma, reported as MissingObject; a comma
            // followed by anything other than a quote ends the loop and fails as
            // UnterminatedObject.
            next = token();
            if (next == '}')
                return fail(QJsonParseError::MissingObject);
        }
        // Also reached directly for "{}", where the first token is '}'.
        if (next != '}')
            return fail(QJsonParseError::UnterminatedObject);
        --m_depth;
        return true;
    }

    // Appends the UTF-8 of [from, to) to `out` (when given); false when it is not UTF-8.
    bool utf8(const char* from, const char* to, bool ascii, QString* out)
    {
        // The run holds only bytes below 0x80, where Latin-1 and UTF-8 agree, so no decoder is
        // needed.
        if (ascii) {
            if (out)
                out->append(QLatin1StringView(from, to - from));
            return true;
        }
        // A run never holds a quote or backslash, and those never fall inside a UTF-8 sequence;
        // decoding stateless makes any sequence left incomplete at the run's end count as an
        // error.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(from, to - from));
        if (decoder.hasError())
            return fail(QJsonParseError::IllegalUTF8String);
        if (out)
            out->append(text);
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A text, its opening quote taken; into `out` when given. Escapes of UTF-16 units are taken
    // as they stand, an unknown escape as the character escaped, as QJsonDocument takes them.
    bool string(QString* out)
    {
        if (out)
            out->clear();
        for (;;) {
            const char* run = m_p;
            bool ascii = true;
            // A run of plain bytes is found first and decoded at once, noting whether any byte is
            // 0x80 or above.
            while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
                ascii = ascii && uchar(*m_p) < 0x80;
                ++m_p;
            }
            if (m_p >= m_end)
                return fail(QJsonParseError::UnterminatedString);
            if (!utf8(run, m_p, ascii, out))
                return false;
            // The byte at m_p is either the closing quote or the backslash of an escape.
            if (*m_p++ == '"')
                break;
            if (m_p >= m_end)
                return fail(QJsonParseError::IllegalEscapeSequence);
            const char escaped = *m_p++;
            char16_t unit = 0;
            switch (escaped) {
            case 'b':
                unit = 0x8;
                break;
            case 'f':
                unit = 0xc;
                break;
            case 'n':
                unit = 0xa;
                break;
            case 'r':
                unit = 0xd;
                break;
            case 't':
                unit = 0x9;
                break;
            case 'u':
                if (m_end - m_p < 4)
                    return fail(QJsonParseError::IllegalEscapeSequence);
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(*m_p++);
                    if (digit < 0)
                        return fail(QJsonParseError::IllegalEscapeSequence);
                    unit = char16_t(unit << 4 | digit);
                }
                break;
            default:
                // "\/", "\"" and "\\" land here as the character itself, as does any other letter,
                // such as "\q".
                unit = uchar(escaped);
                break;
            }
            if (out)
                out->append(QChar(unit));
        }
        // Something must follow a text inside an object.
        return m_p < m_end || fail(QJsonParseError::UnterminatedString);
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    JsonObjectScan& m_reader;
    QJsonParseError::ParseError m_error = QJsonParseError::NoError;
    int m_depth = 0;
};

} // namespace

QJsonParseError JsonObjectScan::scan(QByteArrayView json)
{
    // Each call makes a fresh Scanner, so no position or error carries over between scans; member
    // and item calls reach this object during the scan even when the scan later fails.
    return Scanner(json, *this).run();
}
