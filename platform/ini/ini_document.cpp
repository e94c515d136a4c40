#include "platform/ini/ini_document.h"

#include "platform/text/unmarked_text.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>

namespace ini::detail {

namespace {

std::atomic<quint64> parses{0};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // decoding happens on conversion
    Q_UNUSED(decoded);
    return !utf8.hasError();
}

// Calls `line(start, length, eolLength)` for each line of `units`, in order: a line ends at CR
// LF, LF or CR alone; a last line may have no end. True when any line had an end.
template <typename Unit, typename LineFn> bool forEachLine(const Unit* units, qsizetype size, LineFn line)
{
    bool eolSeen = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] != Unit('\r') && units[i] != Unit('\n'))
            continue;
        const qsizetype eolLength = units[i] == Unit('\r') && i + 1 < size && units[i + 1] == Unit('\n') ? 2 : 1;
        line(start, i - start, eolLength);
        eolSeen = true;
        i += eolLength - 1;
        start = i + 1;
    }
    if (start < size)
        line(start, size - start, 0);
    return eolSeen;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

quint64 parseCount()
{
    return parses.load();
}

Document Document::parse(const QByteArray& input)
{
    ++parses;
    Document doc;
    if (input.startsWith("\xFF\xFE") || input.startsWith("\xFE\xFF")) {
        doc.parseUtf16(input, input.startsWith("\xFE\xFF"), 2);
    } else if (input.startsWith("\xEF\xBB\xBF")) {
        doc.parse8Bit(input);
    } else {
        // Without a mark, NUL bytes tell UTF-16 from 8-bit text, as for the call-in import.
        switch (unmarked::kindOf(input)) {
        case unmarked::Kind::Utf16Le:
            doc.parseUtf16(input, false, 0);
            break;
        case unmarked::Kind::Utf16Be:
            doc.parseUtf16(input, true, 0);
            break;
        case unmarked::Kind::NotText:
            // Read as 8-bit text as far as it goes, but never written: it may be UTF-16 of
            // letters beyond Latin, whose high bytes are not zero, or damage.
            doc.parse8Bit(input);
            doc.m_damage = QStringLiteral("not text (it holds NUL bytes, and not as UTF-16 text does)");
            break;
        case unmarked::Kind::Text:
            doc.parse8Bit(input);
            break;
        }
    }
    doc.reindex();
    return doc;
}

void Document::parse8Bit(const QByteArray& input)
{
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = bytes.left(3);
        bytes.remove(0, 3);
    }
    m_encoding = isUtf8(bytes) ? Encoding::Utf8 : Encoding::Latin1;
    const bool eolSeen =
        forEachLine(bytes.constData(), bytes.size(), [&](qsizetype start, qsizetype length, qsizetype eolLength) {
            const QByteArray content = bytes.mid(start, length);
            m_lines.append(makeLine(decodeLine(content, m_encoding == Encoding::Utf8), content,
                                    bytes.mid(start + length, eolLength)));
        });
    if (eolSeen)
        m_eol = firstEol();
}

// Valid UTF-16 comes back from its text unit for unit, so each line keeps its own bytes, sliced
// from the file, and only new or changed lines are encoded. A file without its mark stays so.
void Document::parseUtf16(const QByteArray& input, bool bigEndian, qsizetype markLength)
{
    m_encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
    m_bom = input.left(markLength);
    QByteArray bytes = input.sliced(markLength);
    if (bytes.size() % 2 != 0) {
        m_tail = bytes.right(1);
        bytes.chop(1);
        m_damage = QStringLiteral("UTF-16 text with an odd number of bytes");
    }
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    const auto* raw = reinterpret_cast<const uchar*>(bytes.constData());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i) {
        const uchar first = raw[2 * i];
        const uchar second = raw[2 * i + 1];
        out[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    if (m_damage.isEmpty() && !QStringView(text).isValidUtf16())
        m_damage = QStringLiteral("UTF-16 text with a broken surrogate pair");

    m_eol = encodeUtf16(QStringLiteral("\r\n"), bigEndian);
    const bool eolSeen = forEachLine(text.utf16(), units, [&](qsizetype start, qsizetype length, qsizetype eolLength) {
        m_lines.append(makeLine(text.mid(start, length), bytes.mid(2 * start, 2 * length),
                                bytes.mid(2 * (start + length), 2 * eolLength)));
    });
    if (eolSeen)
        m_eol = firstEol();
}

QByteArray Document::firstEol() const
{
    for (const Line& line : m_lines) {
        if (!line.eol.isEmpty())
            return line.eol;
    }
    return m_eol;
}

QString Document::damage() const
{
    return m_damage;
}

// A file that is not UTF-8 as a whole is Latin-1, but may hold lines that other programs
// wrote in UTF-8 (and a line this engine wrote that Latin-1 cannot hold): each line is read
// as UTF-8 when it is valid UTF-8, else as Latin-1.
QString Document::decodeLine(const QByteArray& bytes, bool fileIsUtf8)
{
    if (fileIsUtf8 || (!isAscii(bytes) && isUtf8(bytes)))
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

QByteArray Document::serialize() const
{
    QByteArray out = m_bom;
    for (const Line& line : m_lines) {
        out += line.bytes;
        out += line.eol;
    }
    return out + m_tail;
}

QByteArray Document::encodeUtf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(2 * text.size());
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

Document::Line Document::makeLine(const QString& text, const QByteArray& bytes, const QByteArray& eol)
{
    Line line;
    line.text = text;
    line.bytes = bytes;
    line.eol = eol;

    const QStringView t = trimBlanks(text);
    if (t.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == QLatin1Char(';') || t.front() == QLatin1Char('#')) {
        line.kind = Kind::Comment;
    } else if (t.front() == QLatin1Char('[')) {
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimBlanks(t.sliced(1, close - 1)).toString();
        }
    } else {
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0) {
            const QStringView name = trimBlanks(t.first(eq));
            if (!name.isEmpty()) {
                line.kind = Kind::Key;
                line.name = name.toString();
                QStringView value = trimBlanks(t.sliced(eq + 1));
                if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
                    value = value.sliced(1, value.size() - 2);
                line.value = value.toString();
            }
        }
    }
    return line;
}

// Names cannot hold a line break, so it parts the section from the key in the lookup.
QString Document::lookupKey(const QString& section, const QString& key)
{
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

void Document::reindex()
{
    m_keys.clear();
    m_sections.clear();
    int header = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        if (line.kind == Kind::Section) {
            header = i;
            const QString folded = line.name.toCaseFolded();
            if (!m_sections.contains(folded)) // the first of a name wins
                m_sections.insert(folded, i);
        }
        line.header = header;
        if (line.kind == Kind::Key && header >= 0) {
            const QString key = lookupKey(m_lines[header].name, line.name);
            if (!m_keys.contains(key))
                m_keys.insert(key, i);
        }
    }
}

// Lines nobody touched keep their bytes. A UTF-8 file stays UTF-8, a UTF-16 file UTF-16. A
// Latin-1 file stays Latin-1: other programs read it in their 8-bit code page, so a line in any
// other encoding would read as garbage there; a text Latin-1 cannot hold is refused beforehand
// (refusal()).
QByteArray Document::encode(const QString& text) const
{
    switch (m_encoding) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return encodeUtf16(text, m_encoding == Encoding::Utf16Be);
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Latin1:
        break;
    }
    return text.toLatin1();
}

QString Document::unwritable(const QString& text) const
{
    if (m_encoding != Encoding::Latin1)
        return {};
    QStringList missing; // the first few, each once
    for (qsizetype i = 0; i < text.size() && missing.size() < 5; ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString character = text.mid(i, pair ? 2 : 1);
        if (text.at(i).unicode() > 0xFF && !missing.contains(character))
            missing.append(character);
        if (pair)
            ++i;
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("holds \"%1\", which the file's 8-bit encoding (Latin-1) cannot hold")
        .arg(missing.join(QStringLiteral("\", \"")));
}

QString Document::refusal(const QString& section, const QString& key, const QString& value) const
{
    if (m_encoding != Encoding::Latin1)
        return {};
    const QString where = QStringLiteral("\"%1\" in section \"%2\"").arg(key, section);
    if (const QString why = unwritable(value); !why.isEmpty())
        return QStringLiteral("the value of %1 %2").arg(where, why);
    QString line;
    if (const int existing = findKey(section, key); existing >= 0) {
        // The line keeps its text up to the value (a line another program wrote in UTF-8).
        line = changedLine(existing, value);
        if (const QString why = unwritable(line); !why.isEmpty())
            return QStringLiteral("the line of %1 %2").arg(where, why);
    } else {
        if (const QString why = unwritable(key); !why.isEmpty())
            return QStringLiteral("the key name of %1 %2").arg(where, why);
        if (findSection(section) < 0) {
            if (const QString why = unwritable(section); !why.isEmpty())
                return QStringLiteral("the section name \"%1\" %2").arg(section, why);
        }
        line = key + QLatin1Char('=') + value;
    }
    // A line of the file is read as UTF-8 where it is valid UTF-8 (lines other programs wrote
    // so): Latin-1 bytes that make valid UTF-8 as well would read back as other text.
    if (decodeLine(line.toLatin1(), false) != line)
        return QStringLiteral("the value of %1 would not read back as written: in the file's 8-bit encoding "
                              "(Latin-1) its line reads as UTF-8 text")
            .arg(where);
    return {};
}

int Document::findKey(const QString& section, const QString& key) const
{
    return m_keys.value(lookupKey(section, key), -1);
}

int Document::findSection(const QString& section) const
{
    return m_sections.value(section.toCaseFolded(), -1);
}

int Document::blockEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

std::optional<QString> Document::value(const QString& section, const QString& key) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return std::nullopt;
    return m_lines[i].value;
}

bool Document::hasSection(const QString& section) const
{
    return findSection(section) >= 0;
}

QStringList Document::sections() const
{
    QStringList names;
    QSet<QString> seen;
    for (const Line& line : m_lines) {
        if (line.kind != Kind::Section || line.name.isEmpty())
            continue;
        const QString folded = line.name.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            names.append(line.name);
        }
    }
    return names;
}

QList<std::pair<QString, QString>> Document::entries(const QString& section) const
{
    QList<std::pair<QString, QString>> result;
    QSet<QString> seen;
    for (const Line& line : m_lines) {
        if (line.kind != Kind::Key || line.header < 0 || !sameName(m_lines[line.header].name, section))
            continue;
        const QString folded = line.name.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            result.append({line.name, line.value});
        }
    }
    return result;
}

void Document::ensureLineEnd(int index)
{
    if (index >= 0 && index < m_lines.size() && m_lines[index].eol.isEmpty())
        m_lines[index].eol = m_eol;
}

void Document::insertLine(int index, const QString& text)
{
    ensureLineEnd(index - 1);
    const QByteArray bytes = encode(text);
    m_lines.insert(index, makeLine(text, bytes, m_eol));
    reindex();
}

// The line keeps its own spelling and spacing up to the value.
QString Document::changedLine(int existing, const QString& value) const
{
    const QString& text = m_lines[existing].text;
    qsizetype start = text.indexOf(QLatin1Char('=')) + 1;
    while (start < text.size() && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    return text.left(start) + value;
}

void Document::setValue(const QString& section, const QString& key, const QString& value)
{
    const int existing = findKey(section, key);
    if (existing >= 0) {
        const QString text = changedLine(existing, value);
        const QByteArray bytes = encode(text);
        m_lines[existing] = makeLine(text, bytes, m_lines[existing].eol);
        reindex();
        return;
    }

    const QString keyLine = key + QLatin1Char('=') + value;
    const int header = findSection(section);
    if (header >= 0) {
        // At the end of the section, ahead of the blank lines that part it from the next.
        const int end = blockEnd(header);
        int at = header + 1;
        for (int i = header + 1; i < end; ++i) {
            if (m_lines[i].kind != Kind::Blank)
                at = i + 1;
        }
        insertLine(at, keyLine);
        return;
    }

    insertLine(int(m_lines.size()), QLatin1Char('[') + section + QLatin1Char(']'));
    insertLine(int(m_lines.size()), keyLine);
}

bool Document::removeKey(const QString& section, const QString& key)
{
    bool removed = false;
    for (int i = int(m_lines.size()) - 1; i >= 0; --i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Key && line.header >= 0 && sameName(line.name, key)
            && sameName(m_lines[line.header].name, section)) {
            m_lines.removeAt(i);
            removed = true;
        }
    }
    if (removed)
        reindex();
    return removed;
}

bool Document::removeSection(const QString& section)
{
    bool removed = false;
    for (int header = findSection(section); header >= 0; header = findSection(section)) {
        m_lines.remove(header, blockEnd(header) - header);
        reindex();
        removed = true;
    }
    return removed;
}

} // namespace ini::detail
