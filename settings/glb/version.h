#pragma once

#include <QString>

// Version.INI [Version] in the program folder, as ReadIniToGlb leaves it.

inline QString VersionNo;
inline QString UpdVersionNo;
