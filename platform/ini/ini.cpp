#include "platform/ini/ini.h"

#include "platform/ini/ini_document.h"
#include "platform/ini/ini_storage.h"
#include "platform/paths/paths.h"
#include "platform/text/ascii.h"

#include <QMutex>

#include <deque>
#include <functional>
#include <limits>
#include <memory>

namespace ini {

namespace {

using detail::Document;
using detail::trimBlanks;

// The settings of a program are read value by value, each read opening the file again so
// that other programs' writes are seen at once. Parsing is what costs, so the last few files'
// parsed forms are kept, keyed by their bytes: a file whose bytes have not changed is not
// parsed again. Larger files (up to the size limit) have a place of their own for one file,
// so that a large file is parsed once for all its values but never more than one is kept.
std::shared_ptr<const Document> load(const QString& fileName)
{
    static const auto empty = std::make_shared<const Document>();
    const std::optional<QByteArray> bytes = detail::readFile(fileName);
    if (!bytes || bytes->isEmpty())
        return empty;

    struct Parsed {
        QByteArray bytes;
        std::shared_ptr<const Document> document;
    };
    constexpr int keep = 8;
    constexpr qsizetype largestKept = 256 * 1024;
    static QMutex mutex;
    static std::deque<Parsed> recent; // most recently used first
    static Parsed large;

    const bool isLarge = bytes->size() > largestKept;
    {
        const QMutexLocker locker(&mutex);
        if (isLarge) {
            if (large.document && large.bytes == *bytes)
                return large.document;
        } else {
            for (auto it = recent.begin(); it != recent.end(); ++it) {
                if (it->bytes == *bytes) {
                    Parsed found = std::move(*it);
                    recent.erase(it);
                    recent.push_front(found);
                    return found.document;
                }
            }
        }
    }
    auto document = std::make_shared<const Document>(Document::parse(*bytes));
    const QMutexLocker locker(&mutex);
    if (isLarge) {
        large = Parsed{*bytes, document};
        return document;
    }
    recent.push_front(Parsed{*bytes, document});
    if (recent.size() > keep)
        recent.pop_back();
    return document;
}

// Decimal with an optional sign, or "0x" hex; a bare hex value may use all 32 bits
// ("0xFFFFFFFF" is -1), as the original run-time read it.
std::optional<int> parseInteger(QStringView text)
{
    bool negative = false;
    bool sign = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        sign = true;
        text = text.sliced(1);
    }
    int base = 10;
    if (text.size() > 2 && text.at(0) == QLatin1Char('0')
        && (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'))) {
        base = 16;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 magnitude = 0;
    for (QChar c : text) {
        const int digit = ascii::hexValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
    }
    const quint64 limit =
        negative ? quint64(std::numeric_limits<int>::max()) + 1 : quint64(std::numeric_limits<int>::max());
    if (magnitude > limit) {
        if (base == 16 && !sign)
            return int(quint32(magnitude));
        return std::nullopt;
    }
    return negative ? int(-qint64(magnitude)) : int(magnitude);
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

[[noreturn]] void invalid(const QString& fileName, const QString& what)
{
    throw Error(QStringLiteral("Cannot write the file \"%1\": %2.").arg(paths::resolve(fileName), what));
}

void checkSection(const QString& fileName, const QString& section)
{
    if (section.isEmpty())
        invalid(fileName, QStringLiteral("the section name is empty"));
    if (hasLineBreak(section))
        invalid(fileName, QStringLiteral("the section name \"%1\" holds a line break").arg(section));
}

void checkKey(const QString& fileName, const QString& key)
{
    if (key.isEmpty())
        invalid(fileName, QStringLiteral("the key name is empty"));
    if (hasLineBreak(key) || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char('['))
        || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#')))
        invalid(fileName, QStringLiteral("the key name \"%1\" is not valid").arg(key));
}

// Names and a value a write may not take, whatever the file holds.
void checkEntry(const QString& fileName, const QString& section, const QString& key, const QString& value)
{
    checkSection(fileName, section);
    checkKey(fileName, key);
    if (hasLineBreak(value))
        invalid(fileName, QStringLiteral("the value of \"%1\" holds a line break").arg(key));
    // A lone surrogate has no encoding: UTF-8 would write a stand-in, UTF-16 a damaged file.
    if (!QStringView(section + key + value).isValidUtf16())
        invalid(fileName, QStringLiteral("the entry \"%1\" holds a broken surrogate pair").arg(key));
}

void checkDamage(const QString& fileName, const Document& doc)
{
    if (const QString damage = doc.damage(); !damage.isEmpty())
        invalid(fileName, QStringLiteral("it is %1; it is left as it is").arg(damage));
}

// A text the file's encoding cannot hold is refused: the file never holds two encodings.
void checkEncoding(const QString& fileName, const Document& doc, const QString& section, const QString& key,
                   const QString& value)
{
    if (const QString why = doc.refusal(section, key, value); !why.isEmpty())
        invalid(fileName, why);
}

// Edits the file's parsed form under the writers' lock and writes it back when its bytes
// changed; a missing file is created only when `create`. A file this engine cannot write back
// without damage is refused with ini::Error and left as it is.
void editFile(const QString& fileName, IniFile::Access access, bool create,
              const std::function<void(Document&)>& change)
{
    detail::rewriteFile(fileName, access == IniFile::Access::OwnerOnly,
                        [&](const std::optional<QByteArray>& current) -> std::optional<QByteArray> {
                            if (!current && !create)
                                return std::nullopt;
                            const QByteArray before = current.value_or(QByteArray());
                            Document doc = Document::parse(before);
                            checkDamage(fileName, doc);
                            change(doc);
                            QByteArray after = doc.serialize();
                            if (current && after == before)
                                return std::nullopt;
                            return after;
                        });
}

} // namespace

IniFile::IniFile(const QString& fileName, Access access) : m_fileName(fileName), m_access(access)
{
}

QString IniFile::fileName() const
{
    return m_fileName;
}

namespace {

// The stored value of a key, with the names trimmed; none for a blank name, a missing file,
// section or key.
std::optional<QString> storedValue(const QString& fileName, const QString& section, const QString& key)
{
    const QString s = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    if (s.isEmpty() || k.isEmpty())
        return std::nullopt;
    return load(fileName)->value(s, k);
}

} // namespace

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return storedValue(m_fileName, section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const std::optional<QString> value = storedValue(m_fileName, section, key);
    if (!value)
        return defaultValue;
    return parseInteger(*value).value_or(defaultValue);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    const std::optional<QString> value = storedValue(m_fileName, section, key);
    if (!value)
        return defaultValue;
    return parseInteger(*value) == 1;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString s = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    checkEntry(m_fileName, s, k, value);
    editFile(m_fileName, m_access, true, [&](Document& doc) {
        checkEncoding(m_fileName, doc, s, k, value);
        doc.setValue(s, k, value);
    });
}

void IniFile::checkWritable(const QString& section, const QString& key, const QString& value) const
{
    const QString s = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    checkEntry(m_fileName, s, k, value);
    const std::shared_ptr<const Document> doc = load(m_fileName);
    checkDamage(m_fileName, *doc);
    checkEncoding(m_fileName, *doc, s, k, value);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const
{
    const QString s = trimBlanks(section).toString();
    return !s.isEmpty() && load(m_fileName)->hasSection(s);
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return storedValue(m_fileName, section, key).has_value();
}

QStringList IniFile::readSections() const
{
    return load(m_fileName)->sections();
}

namespace {

// Each key of a section once, in file order, as `line` makes it; nothing for a blank name.
template <typename Line> QStringList sectionLines(const QString& fileName, const QString& section, Line line)
{
    const QString s = trimBlanks(section).toString();
    QStringList lines;
    if (s.isEmpty())
        return lines;
    for (const auto& [key, value] : load(fileName)->entries(s))
        lines.append(line(key, value));
    return lines;
}

} // namespace

QStringList IniFile::readSection(const QString& section) const
{
    return sectionLines(m_fileName, section, [](const QString& key, const QString&) { return key; });
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    return sectionLines(m_fileName, section,
                        [](const QString& key, const QString& value) { return key + QLatin1Char('=') + value; });
}

void IniFile::eraseSection(const QString& section)
{
    const QString s = trimBlanks(section).toString();
    if (s.isEmpty() || !sectionExists(s))
        return;
    editFile(m_fileName, m_access, false, [&](Document& doc) { doc.removeSection(s); });
}

QString readProblem(const QString& fileName)
{
    return detail::readProblem(fileName);
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const QString s = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    if (s.isEmpty() || k.isEmpty() || !valueExists(s, k))
        return;
    editFile(m_fileName, m_access, false, [&](Document& doc) { doc.removeKey(s, k); });
}

} // namespace ini
