#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The console's writers of the shared settings files and its two start-up checks.
//
// Which keys are written, in which order and in which form, is the table of
// settings/settings_table.h: the rows the console writes, in their order. Every write opens the
// file, writes one key (section and key names trimmed) and closes it.
// MAVO.INI carries the scrambled ULEX password, so every write to it leaves the file readable
// by its owner only. A value the file cannot take (a text its 8-bit encoding cannot hold) is
// found before any key is written: it throws ini::Error naming the file and the key, and the
// file is left as it was. Any other key that cannot be written throws ini::Error, which ends
// the writer at that key (the keys before it stay written); the writers show and log nothing
// themselves.

// The settings WriteGlbToIni writes, as they stood at one moment (when the configuration dialog
// loaded its controls).
class SettingsBaseline {
public:
    static SettingsBaseline capture();

private:
    friend void WriteGlbToIni(const SettingsBaseline& unchangedSince);
    QList<QVariant> m_values; // one per key, in writing order
};

// Writes every setting the console edits to MAVO.INI, in the file's key order (a file that
// lacks them gets the sections and keys in that order), then WriteTestSetupToIni. Creates the
// log folder when it is missing. Keys the console does not edit (the handlers' restart dates,
// [Global] IniFileName and TraceViewFileName, [DATA], the splash key) are left alone. The
// password is written only while "Remember Password" is on; otherwise the stored one stays.
void WriteGlbToIni();
// The same, except that a key the file holds whose setting still has its baseline value is left
// as stored, byte for byte: a save changes only what was changed. That keeps what the program
// reads differently from what is stored (a value it corrects or clamps on reading, a password
// it cannot decode, a log folder missing for the moment). Times are always written ("hh:nn").
void WriteGlbToIni(const SettingsBaseline& unchangedSince);

// Why the log folder `folder` (a setting's text: blanks around it and Windows separators allowed)
// cannot take the programs' log files, or an empty text when it can. A missing folder is made,
// with its parents, as the programs would make it; then a file is made in it and removed. The
// reason names the part of the path that failed and the system's reason ("Permission denied").
QString logFolderProblem(const QString& folder);

// [TestData] TestSiteId of MavoTestSetup.ini in the host folder, only when that file exists
// (it is never created: its presence is what switches test mode on).
void WriteTestSetupToIni();

// [URL] IP and the [User] keys; the password only while "Remember Password" is on.
void WriteLoginToIni();

// When the build's development folder exists on this machine and MAVO.INI does not, warns
// "File <path> is not found. Creating <path>" and creates it empty. An empty development
// folder (the default build) never does anything.
void CreateMainIniInDevelopment();
void CreateMainIniInDevelopment(const QString& developmentFolder);

// Warns "Employee database not found, check settings in MAVO setup" when the first company's
// folder is missing (an empty path counts as missing), and once more for the second company's
// folder when the alternate database is enabled and that folder is missing.
void CheckEmployeeDatabaseFolders();
