#pragma once

#include <QString>

// The names of the settings files, set by the start-up before the first ReadIniToGlb.

inline QString GlbExePath;     // program folder, trailing '/'
inline QString MainIniName;    // GlbExePath + "MAVO.INI"
inline QString VersionIniName; // GlbExePath + "Version.INI"
