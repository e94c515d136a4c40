// Autostart entries: the registry's start-up key as desktop entry files
// (<XDG config>/autostart/<name>.desktop), read and written by the rules of the Desktop Entry
// format: a value's backslash escapes, Exec quoting and "%%" for a percent sign. An entry that
// is hidden or has no command counts as missing.
#include "platform/registry/autostart.h"

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace registry::autostart {

namespace {

// Desktop Entry quoting: inside double quotes '"', '`', '$' and '\' take a backslash; '%'
// doubles (field codes); then the string value escapes each backslash once more.
QString execLine(const QString& program)
{
    // Example: a"b% becomes a\"b% in the loop, a\"b%% after the percent doubling, and a\\"b%%
    // after the value escaping, written as "a\\"b%%". unescapeDesktopValue and then execArguments
    // turn this back into a"b%.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Runs last so that the backslashes added in the loop are escaped too; readEntry removes this
    // level first, through unescapeDesktopValue.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString unescapeDesktopValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += next;
            break; // "\\" and anything unknown
        }
    }
    return out;
}

// Splits an Exec command (already value-unescaped) into its arguments.
QStringList execArguments(const QString& command)
{
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    // Inside quotes, a backslash takes the next character literally; outside quotes, a backslash
    // is an ordinary character.
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < command.size()) {
                current += command.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            // Setting inArg here makes an empty quoted pair "" count as one empty argument.
            quoted = true;
            inArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Runs of blanks yield no empty arguments, because inArg is false after the first
            // blank.
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current;
    // %% is turned back into % only after splitting, in quoted and unquoted text alike; a single %
    // is left as it is.
    for (QString& arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

} // namespace

bool validEntryName(const QString& name)
{
    // Rejecting '/', "." and ".." keeps the file inside the autostart folder. Control characters
    // are refused because a newline in the name would break the Name line that writeEntry writes.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/'))
            return false;
    }
    return true;
}

QString entryFile(const QString& name)
{
    // Resolved so that an existing entry whose file name differs in case is the one read and
    // overwritten, rather than a second file being made beside it.
    return paths::resolve(autostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop"));
}

AutostartEntry readEntry(const QString& name)
{
    AutostartEntry entry;
    if (!validEntryName(name))
        return entry;
    QFile file(entryFile(name));
    // A missing or unreadable file returns the entry untouched, as a hidden one does.
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inMainGroup = false;
    bool hidden = false;
    QString exec;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Any line starting with '[' switches groups; only keys under [Desktop Entry] are read.
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq < 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeDesktopValue(line.mid(eq + 1).trimmed());
        // The first Exec in the group wins, while the last Hidden line decides.
        if (key == QLatin1String("Exec") && exec.isNull())
            exec = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // An Exec made only of blanks counts as no command.
    if (hidden || exec.trimmed().isEmpty())
        return entry;
    const QStringList args = execArguments(exec);
    entry.present = true;
    // A command that splits into one argument is stored unquoted (for example, "/opt/a b/x" gives
    // /opt/a b/x). Otherwise the whole unescaped Exec text is kept, quotes and %% included.
    entry.program = args.size() == 1 ? args.first() : exec;
    return entry;
}

void writeEntry(const QString& name, const QString& program)
{
    if (!validEntryName(name))
        throw Error(QStringLiteral("Not a valid start-up entry name: \"%1\"").arg(name));
    for (const QChar c : program) {
        // A newline would end the Exec line, and the rest would be read as further keys.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw Error(QStringLiteral("A start-up program path may not hold control characters: %1").arg(name));
    }
    if (!QDir().mkpath(autostartFolder()))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(autostartFolder()));
    const QString target = entryFile(name);
    QString nameValue = name;
    // Only backslashes need escaping in the Name value, since control characters were refused
    // above.
    nameValue.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    const QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(nameValue, execLine(program));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
}

} // namespace registry::autostart
