#pragma once

#include <QString>

// MAVO.INI [Global], as ReadIniToGlb leaves it. How each key is read and written (clamps, the
// log folder's fallback): settings/settings_table.cpp.

inline QString GlbIniFileName;
inline QString GlbTraceViewFileName;
inline QString GlbIDHandle;
inline int GlbNuvActyHandlerIdlTime = 0;
inline int GlbUlexWebHandlerIdlTime = 0;
inline int GlbEmpSyncIdlTime = 0;
inline QString GlbLogFilePath;
