/*
 * Writes the console's settings into the main ini file and the host test setup file, and runs the
 * start-up checks on the log folder, the development ini and the employee database folders. Both
 * WriteGlbToIni forms go through writeGlobals, which works in three passes. First it decides for
 * each key whether to write it. Then it checks every key it will write before writing any. Then it
 * writes those keys and runs each key's afterSave hook. SettingsBaseline::capture records values
 * in the same filtered key order that writeGlobals walks, so the two line up by position.
 */
#include "console/settings_writer.h"

#include "common/strings.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/settings_table.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

ini::IniFile mainIni()
{
    return ini::IniFile(MainIniName, ini::IniFile::Access::OwnerOnly);
}

bool savedByConsole(const settings::Key& key)
{
    return key.file == settings::File::MainIni && key.consoleWrites();
}

// The baseline entry for a key is found by position i, the count of console-written keys seen so
// far. Without a baseline, every key is written. A key is kept as stored only when its value still
// equals the baseline and the file already holds it, so a key missing from the file is always
// added.
void writeGlobals(const SettingsBaseline* unchangedSince, const QList<QVariant>& baseline)
{
    ini::IniFile file = mainIni();
    struct Saved {
        const settings::Key* key;
        bool written;
    };
    QList<Saved> saved;
    for (const settings::Key& key : settings::keys()) {
        if (!savedByConsole(key))
            continue;
        const qsizetype i = saved.size();
        // Times are always written, in the one form every reader takes ("hh:nn").
        const bool keep = unchangedSince && key.value.kind != settings::Kind::Time && i < baseline.size()
                          && settings::currentValue(key) == baseline.at(i)
                          && file.valueExists(QString::fromLatin1(key.section), QString::fromLatin1(key.name));
        saved.append({&key, !keep});
    }
    // A value the file cannot take (a text its 8-bit encoding has no characters for) stops the
    // save before any key is written.
    for (const Saved& s : saved)
        if (s.written)
            settings::checkWritable(file, *s.key);
    // afterSave runs for every console-written key, written or kept, in table order, right after
    // that key's own write.
    for (const Saved& s : saved) {
        if (s.written)
            settings::writeFromGlobal(file, *s.key);
        if (s.key->afterSave)
            s.key->afterSave();
    }
    WriteTestSetupToIni();
}

const QString kDatabaseMissing = QStringLiteral("Employee database not found, check settings in MAVO setup");

} // namespace

SettingsBaseline SettingsBaseline::capture()
{
    SettingsBaseline baseline;
    for (const settings::Key& key : settings::keys())
        if (savedByConsole(key))
            baseline.m_values.append(settings::currentValue(key));
    return baseline;
}

void WriteGlbToIni()
{
    writeGlobals(nullptr, {});
}

void WriteGlbToIni(const SettingsBaseline& unchangedSince)
{
    writeGlobals(&unchangedSince, unchangedSince.m_values);
}

QString logFolderProblem(const QString& folder)
{
    const QString path = paths::fromWindows(strings::trimControls(folder));
    if (path.isEmpty())
        return QStringLiteral("no folder is given");
    // Made part by part, so that the reason names the part that could not be made.
    QString made = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    // For example, "/a/b" becomes made "/a" and then "/a/b", while a relative "x/y" starts empty
    // and becomes "x" and then "x/y". Parts that already exist are skipped, so only the first
    // missing part and those below it are made.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!made.isEmpty() && !made.endsWith(QLatin1Char('/')))
            made += QLatin1Char('/');
        made += part;
        if (paths::dirExists(made))
            continue;
        const QString at = paths::resolve(made);
        if (QFileInfo::exists(at))
            return QStringLiteral("\"%1\" is a file, not a folder").arg(made);
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0) {
            // errno is saved at once, because the dirExists call that follows may change it.
            const int error = errno;
            if (!paths::dirExists(made)) // another program may have made it meanwhile
                return QStringLiteral("the folder \"%1\" cannot be made (%2)")
                    .arg(made, QString::fromLocal8Bit(std::strerror(error)));
        }
    }
    // QTemporaryFile removes the probe when it goes out of scope, and its random suffix keeps it
    // from clashing with a file already in the folder.
    QTemporaryFile probe(paths::withTrailingSlash(paths::resolve(path)) + QStringLiteral(".mavo-write-test-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("nothing can be written into the folder \"%1\" (%2)").arg(path, probe.errorString());
    return {};
}

void WriteTestSetupToIni()
{
    for (const settings::Key& key : settings::keys())
        if (key.file == settings::File::HostTestSetup && key.consoleWrites())
            settings::writeFromGlobal(key); // only into an existing file
}

void WriteLoginToIni()
{
    ini::IniFile file = mainIni();
    const auto login = [](const settings::Key& key) {
        return savedByConsole(key) && (qstrcmp(key.section, "URL") == 0 || qstrcmp(key.section, "User") == 0);
    };
    // All or none: a user name the file cannot hold stops it before the first key.
    for (const settings::Key& key : settings::keys())
        if (login(key))
            settings::checkWritable(file, key);
    for (const settings::Key& key : settings::keys())
        if (login(key))
            settings::writeFromGlobal(file, key);
}

void CreateMainIniInDevelopment()
{
    CreateMainIniInDevelopment(QStringLiteral(MAVO_DEVELOPMENT_FOLDER));
}

void CreateMainIniInDevelopment(const QString& developmentFolder)
{
    // Returns without effect when no development folder exists here or the main ini is already
    // present.
    if (strings::trimControls(developmentFolder).isEmpty() || !paths::dirExists(developmentFolder))
        return;
    if (paths::fileExists(MainIniName))
        return;
    ui::showWarning(QStringLiteral("File ") + MainIniName + QStringLiteral(" is not found. Creating ") + MainIniName);
    QFile file(paths::resolve(MainIniName));
    // NewOnly makes the open fail if the file appeared after the check, so an existing file is
    // never truncated; only a newly created file is set to owner-only.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void CheckEmployeeDatabaseFolders()
{
    if (!paths::dirExists(FirstCompanyDBPath) || strings::trimControls(FirstCompanyDBPath).isEmpty())
        ui::showWarning(kDatabaseMissing);
    if (GlbIsAltDatabaseEnabled
        && (!paths::dirExists(SecondCompanyDBPath) || strings::trimControls(SecondCompanyDBPath).isEmpty()))
        ui::showWarning(kDatabaseMissing);
}
