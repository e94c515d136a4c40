#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace startuptest {

// An installed program folder and a local data folder as the start-up expects them, with the
// file names in letter cases other than the ones the programs ask for.
struct Install {
    QString root;
    QString programDir; // trailing '/'
    QString dataDir;    // trailing '/'
    QString program;    // programDir + the program's name
};

// Creates the folders and files: MAVO.INI naming the data folder, Version.INI, MAVOSys.ini with
// branch 42 and the Temp folder. `programName` names the program; with `copyProbe` the built
// start-up probe is copied there under that name.
Install makeInstall(const QString& programName, bool copyProbe);

// Every file and folder below `root` with its bytes and modification time.
QMap<QString, QString> snapshot(const QString& root);

} // namespace startuptest
