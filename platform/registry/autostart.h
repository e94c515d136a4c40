#pragma once

#include <QString>

// The entries of the registry's start-up key, one desktop entry file each in the autostart
// folder (registry::autostartFolder()). Used by the registry alone.
namespace registry::autostart {

// A name that can be a file name: not empty, not "." or "..", no control character or '/'.
bool validEntryName(const QString& name);
// <autostart folder>/<name>.desktop, resolved as an existing file is.
QString entryFile(const QString& name);

struct AutostartEntry {
    bool present = false; // a file with a command that is not hidden
    QString program;      // the program path (a command of one argument), else the command
};

// The entry of `name`; not present for an invalid name or a file that cannot be read.
AutostartEntry readEntry(const QString& name);
// Writes the entry that starts `program`, replacing the file at once; registry::Error for an
// invalid name, a program path with control characters, or a file that cannot be written.
void writeEntry(const QString& name, const QString& program);

} // namespace registry::autostart
