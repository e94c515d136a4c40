#pragma once

#include <QString>

// Reading the settings of MAVO.INI (and of Version.INI, the host's nuvsys.ini and
// MavoTestSetup.ini) into the program-wide globals, and the handlers' writers of single keys.
// The globals are declared by file and section in settings/glb/ (include the ones a unit
// uses); every key, with how it is read and written, is a row of settings/settings_table.cpp.

// Reads every key the table marks as read, in the table's order, into its global: at start-up
// and again by the console's configuration dialog. A missing file reads as the defaults with
// their limits applied; a missing log folder is replaced by the program's Logs folder after a
// message. The globals keep their last values between reads.
void ReadIniToGlb();

// Writers. An INI write error (ini::Error) is passed on to the caller.
void WriteEmpSyncReStartLastDateToIni(); // MAVO.INI [Setup] EmpSyncReStartLastDate, "yyyy.mm.dd"
// The upload times go to the host's nuvsys.ini, and only when that file exists.
void WriteUpdateTimeToIni();
void WriteClnUpdateTimeToIni();
void WriteSiteUpdateTimeToIni();
void WritePostUpdateTimeToIni();

namespace settings {
// A file of the host folder: FirstCompanyDBPath with a trailing '/' and the name.
QString hostFile(const QString& fileName);
// The nuvsys.ini section that holds this ULEX service's watermarks.
QString ulexSection();
} // namespace settings
