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
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.m_bom = bytes.left(3);
        bytes.remove(0, 3);
    }
    doc.m_utf8 = isUtf8(bytes);

    bool eolSeen = false;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype next = bytes.indexOf('\n', pos);
        QByteArray content;
        QByteArray eol;
        if (next < 0) {
            content = bytes.mid(pos);
            pos = bytes.size();
        } else {
            content = bytes.mid(pos, next - pos);
            eol = "\n";
            if (content.endsWith('\r')) {
                content.chop(1);
                eol = "\r\n";
            }
            pos = next + 1;
            if (!eolSeen) {
                doc.m_eol = eol;
                eolSeen = true;
            }
        }
        doc.m_lines.append(makeLine(decodeLine(content, doc.m_utf8), content, eol));
    }
    doc.reindex();
    return doc;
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
    return out;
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
    if (m_utf8 || !isLatin1(text))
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
