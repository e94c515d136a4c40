#pragma once

#include <QString>

// MAVO.INI [Database Setup], as ReadIniToGlb leaves it: the host data folders.

inline bool GlbIsAltDatabaseEnabled = false;
inline QString FirstCompanyDBPath; // the host folder, where nuvsys.ini and MavoTestSetup.ini lie
inline QString SecondCompanyDBPath;
