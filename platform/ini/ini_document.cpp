#include "platform/ini/ini_document.h"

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

bool isLatin1(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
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
    if (input.startsWith("\xFF\xFE") || input.startsWith("\xFE\xFF"))
        doc.parseUtf16(input);
    else
        doc.parse8Bit(input);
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
// from the file, and only new or changed lines are encoded.
void Document::parseUtf16(const QByteArray& input)
{
    const bool bigEndian = input.startsWith("\xFE\xFF");
    m_encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
    m_bom = input.left(2);
    QByteArray bytes = input.sliced(2);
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

// Lines nobody touched keep their bytes. A UTF-8 file stays UTF-8. In a Latin-1 file a new
// or changed line is Latin-1 when Latin-1 holds it and it reads back as written; otherwise
// that line alone is UTF-8, which the per-line reading finds again. The rest of the file is
// never re-encoded: other programs read those lines as they are.
QByteArray Document::encode(const QString& text) const
{
    if (m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be)
        return encodeUtf16(text, m_encoding == Encoding::Utf16Be);
    if (m_encoding == Encoding::Utf8 || !isLatin1(text))
        return text.toUtf8();
    const QByteArray latin1 = text.toLatin1();
    return decodeLine(latin1, false) == text ? latin1 : text.toUtf8();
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

void Document::setValue(const QString& section, const QString& key, const QString& value)
{
    const int existing = findKey(section, key);
    if (existing >= 0) {
        // Keep the line's own spelling and spacing up to the value.
        Line& line = m_lines[existing];
        qsizetype start = line.text.indexOf(QLatin1Char('=')) + 1;
        while (start < line.text.size()
               && (line.text.at(start) == QLatin1Char(' ') || line.text.at(start) == QLatin1Char('\t')))
            ++start;
        const QString text = line.text.left(start) + value;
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
