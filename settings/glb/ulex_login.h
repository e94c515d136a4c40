#pragma once

#include <QString>

// MAVO.INI [URL] and [User], as ReadIniToGlb leaves them: the ULEX service and its login.

inline QString GLbUrlWeb; // [URL] IP
inline QString GlbUserName;
inline QString GlbPassword; // unscrambled; never logged or shown
inline bool GlbRemember = false;
inline QString GlbTencyName;
