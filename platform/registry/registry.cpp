/*
 * Keeps registry keys as sections of one INI file and their values as entries with escaped names,
 * while the start-up key is served from desktop autostart entries instead. A Registry object
 * remembers one open key: openKey must succeed before the value calls find or write anything, and
 * closeKey or a failed openKey drops it. Every call opens the INI file afresh through the INI
 * engine, so no contents are cached between calls. Key paths become section names by escaping each
 * part, and decode turns a stored string back into an integer or a text.
 */
#include "platform/registry/registry.h"

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/registry/autostart.h"
#include "platform/text/ascii.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace registry {

namespace {

// Marks stored texts, so that a text made only of digits is never read back as an integer.
const QLatin1String kStringPrefix("sz:");
const QLatin1Char kSeparator('\\');

// Gives '%' plus at least two upper-case hex digits of the character's code, e.g. '=' (0x3d) gives
// "%3D".
QString percent(QChar c)
{
    return QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

// Escapes every character `special` names, control characters, '%', and blanks at either end
// (the INI engine trims names and values).
template <typename Special> QString escape(const QString& text, Special special)
{
    // For example " a%" becomes "%20a%25": the leading blank and the '%' are escaped, and 'a' is
    // kept.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool edgeBlank = c == QLatin1Char(' ') && (i == 0 || i == text.size() - 1);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('%') || edgeBlank || special(c))
            out += percent(c);
        else
            out += c;
    }
    return out;
}

QString unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only '%' followed by two hex digits is decoded, e.g. "%3Dx" gives "=x"; "%zz" and a '%'
        // near the end are kept as they stand.
        if (c == QLatin1Char('%') && i + 2 < text.size()) {
            const int hi = ascii::hexValue(text.at(i + 1));
            const int lo = ascii::hexValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out += QChar(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString escapeComponent(const QString& part)
{
    // Brackets are escaped because the INI engine uses them to delimit section names.
    return escape(part, [](QChar c) { return c == QLatin1Char('[') || c == QLatin1Char(']'); });
}

// An empty name is stored as "@", so a real name "@" is stored as "%40" to keep the two apart.
QString escapeName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("@"); // the key's default value
    if (name == QLatin1String("@"))
        return percent(QLatin1Char('@'));
    return escape(name, [](QChar c) {
        return c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(';')
               || c == QLatin1Char('#') || c == QLatin1Char('"');
    });
}

QString unescapeName(const QString& stored)
{
    return stored == QLatin1String("@") ? QString() : unescape(stored);
}

QStringList keyParts(const QString& keyPath)
{
    // Empty parts are dropped, so "\A\\B\" gives ["A", "B"].
    return keyPath.split(kSeparator, Qt::SkipEmptyParts);
}

QString sectionOf(const QString& keyPath)
{
    QStringList parts = keyParts(keyPath);
    for (QString& part : parts)
        part = escapeComponent(part);
    return parts.join(kSeparator);
}

// The separator check keeps "A\BC" from matching key "A\B", while "a\b" and "A\B\C" both match.
bool sectionIsKeyOrBelow(const QString& stored, const QString& section)
{
    return stored.compare(section, Qt::CaseInsensitive) == 0
           || (stored.size() > section.size() && stored.startsWith(section, Qt::CaseInsensitive)
               && stored.at(section.size()) == kSeparator);
}

// A stored value as the registry sees it: an integer when it is a plain decimal number within
// 32 bits (registry double-words are unsigned, so up to 4294967295), else a text.
struct StoredValue {
    DataType type = DataType::None;
    qint32 integer = 0;
    QString text;
};

// A missing entry stays DataType::None; a text that is neither prefixed nor a plain number is
// returned as raw, without unescaping.
StoredValue decode(const ini::IniFile& file, const QString& section, const QString& name)
{
    StoredValue value;
    if (!file.valueExists(section, name))
        return value;
    const QString raw = file.readString(section, name);
    if (raw.startsWith(kStringPrefix)) {
        value.type = DataType::String;
        value.text = unescape(raw.mid(kStringPrefix.size()));
        return value;
    }
    bool ok = false;
    const qlonglong number = raw.toLongLong(&ok, 10);
    // The range check also lets unsigned double-words through: 4294967295 is stored in 32 bits and
    // reads back as -1.
    const bool plainDigits = !raw.isEmpty() && !raw.contains(QLatin1Char(' '));
    if (ok && plainDigits && number >= -2147483648LL && number <= 4294967295LL) {
        value.type = DataType::Integer;
        value.integer = static_cast<qint32>(static_cast<quint32>(number));
        return value;
    }
    value.type = DataType::String;
    value.text = raw;
    return value;
}

bool storeWritable()
{
    // The folder is created here, so a writable store has its folder even before anything is
    // written.
    const QString folder = configFolder() + QStringLiteral("/KAJ");
    if (!QDir().mkpath(folder))
        return false;
    const QFileInfo dir(folder);
    if (!dir.isDir() || !dir.isWritable())
        return false;
    const QFileInfo file(paths::resolve(storeFileName()));
    // An absent file counts as writable, because the INI engine makes it on the first write.
    return !file.exists() || (file.isFile() && file.isWritable());
}

} // namespace

QString configFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString folder = !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    // Trailing slashes are chopped, but a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString storeFileName()
{
    return configFolder() + QStringLiteral("/KAJ/registry.ini");
}

QString autostartFolder()
{
    return configFolder() + QStringLiteral("/autostart");
}

QString startupKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\Currentversion\\Run");
}

bool isStartupKey(const QString& keyPath)
{
    // Normalising first lets "\software\...\run\" match the start-up key.
    return normalizedKey(keyPath).compare(startupKey(), Qt::CaseInsensitive) == 0;
}

QString normalizedKey(const QString& keyPath)
{
    return keyParts(keyPath).join(kSeparator);
}

bool Registry::keyExists(const QString& keyPath) const
{
    // The start-up key and the root always exist; other keys exist only while some stored section
    // equals them or lies below them.
    if (isStartupKey(keyPath))
        return true;
    const QString section = sectionOf(keyPath);
    if (section.isEmpty())
        return true; // the root
    const QStringList sections = ini::IniFile(storeFileName()).readSections();
    for (const QString& stored : sections) {
        if (sectionIsKeyOrBelow(stored, section))
            return true;
    }
    return false;
}

bool Registry::openKey(const QString& keyPath, bool canCreate)
{
    // Closing first means that a failed open leaves no key open.
    closeKey();
    const QString path = normalizedKey(keyPath);
    if (path.isEmpty())
        return false;
    const bool startup = isStartupKey(path);
    // With canCreate only writability is checked; no section is written, so the key appears with
    // its first value.
    if (canCreate) {
        const bool writable =
            startup ? QDir().mkpath(autostartFolder()) && QFileInfo(autostartFolder()).isWritable() : storeWritable();
        if (!writable)
            return false;
    } else if (!keyExists(path)) {
        return false;
    }
    m_open = true;
    m_startup = startup;
    m_path = path;
    return true;
}

void Registry::closeKey()
{
    m_open = false;
    m_startup = false;
    m_path.clear();
}

bool Registry::valueExists(const QString& name) const
{
    return dataType(name) != DataType::None;
}

DataType Registry::dataType(const QString& name) const
{
    if (!m_open)
        return DataType::None;
    // Start-up entries are texts only, so they are never reported as integers.
    if (m_startup)
        return autostart::readEntry(name).present ? DataType::String : DataType::None;
    return decode(ini::IniFile(storeFileName()), sectionOf(m_path), escapeName(name)).type;
}

std::optional<qint32> Registry::readInteger(const QString& name) const
{
    if (!m_open || m_startup)
        return std::nullopt;
    const StoredValue value = decode(ini::IniFile(storeFileName()), sectionOf(m_path), escapeName(name));
    if (value.type != DataType::Integer)
        return std::nullopt;
    return value.integer;
}

QString Registry::readString(const QString& name) const
{
    if (!m_open)
        return {};
    if (m_startup)
        return autostart::readEntry(name).program;
    const StoredValue value = decode(ini::IniFile(storeFileName()), sectionOf(m_path), escapeName(name));
    return value.type == DataType::String ? value.text : QString();
}

QStringList Registry::valueNames() const
{
    QStringList names;
    if (!m_open)
        return names;
    // Files are listed in name order without their ".desktop" suffix, and only entries readEntry
    // reports as present are named.
    if (m_startup) {
        const QStringList files =
            QDir(autostartFolder()).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString name = file.chopped(int(qstrlen(".desktop")));
            if (autostart::readEntry(name).present)
                names << name;
        }
        return names;
    }
    const QStringList stored = ini::IniFile(storeFileName()).readSection(sectionOf(m_path));
    for (const QString& name : stored)
        names << unescapeName(name);
    return names;
}

void Registry::writeInteger(const QString& name, qint32 value)
{
    if (!m_open)
        throw Error(QStringLiteral("No registry key is open to write \"%1\"").arg(name));
    if (m_startup)
        throw Error(QStringLiteral("Only texts can be stored as start-up entries (\"%1\")").arg(name));
    // INI engine failures are rethrown as registry::Error, as the header promises.
    try {
        ini::IniFile(storeFileName()).writeString(sectionOf(m_path), escapeName(name), QString::number(value));
    } catch (const ini::Error& error) {
        throw Error(error.message());
    }
}

void Registry::writeString(const QString& name, const QString& value)
{
    if (!m_open)
        throw Error(QStringLiteral("No registry key is open to write \"%1\"").arg(name));
    if (m_startup) {
        autostart::writeEntry(name, value);
        return;
    }
    // Quoted, so that blanks at either end survive the engine's trimming.
    const QString stored =
        QLatin1Char('"') + kStringPrefix + escape(value, [](QChar) { return false; }) + QLatin1Char('"');
    try {
        ini::IniFile(storeFileName()).writeString(sectionOf(m_path), escapeName(name), stored);
    } catch (const ini::Error& error) {
        throw Error(error.message());
    }
}

bool Registry::deleteValue(const QString& name)
{
    if (!m_open)
        return false;
    if (m_startup) {
        // An invalid name is refused before any file path is built from it.
        if (!autostart::validEntryName(name))
            return false;
        const QString file = autostart::entryFile(name);
        return QFileInfo::exists(file) && QFile::remove(file);
    }
    ini::IniFile file(storeFileName());
    const QString section = sectionOf(m_path);
    const QString key = escapeName(name);
    // Checked first so that a missing value returns false rather than succeeding silently.
    if (!file.valueExists(section, key))
        return false;
    try {
        file.deleteKey(section, key);
    } catch (const ini::Error&) {
        return false;
    }
    return true;
}

bool Registry::deleteKey(const QString& keyPath)
{
    // The start-up key is the user's whole autostart list: never removed wholesale.
    const QString section = sectionOf(keyPath);
    // The root (empty section) is refused too, which would otherwise erase every key.
    if (section.isEmpty() || isStartupKey(keyPath))
        return false;
    ini::IniFile file(storeFileName());
    bool found = false;
    try {
        const QStringList sections = file.readSections();
        for (const QString& stored : sections) {
            // Every section that matches is erased, so one call removes the key together with all
            // of its sub-keys.
            if (sectionIsKeyOrBelow(stored, section)) {
                file.eraseSection(stored);
                found = true;
            }
        }
    } catch (const ini::Error&) {
        return false;
    }
    // The open key is closed when it lies inside the deleted tree, so later reads and writes do
    // not act on a key that no longer exists.
    if (found && m_open && sectionIsKeyOrBelow(sectionOf(m_path), section))
        closeKey();
    return found;
}

} // namespace registry
