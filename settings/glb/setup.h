/*
 * Holds the [Setup] keys as inline globals shared by every unit that includes the header. Times of
 * day are TDateTime day fractions and dates are whole days, all 0.0 until ReadIniToGlb fills them.
 */
#pragma once

#include "common/datetime.h"

// MAVO.INI [Setup], as ReadIniToGlb leaves it. How each key is read and written (clamps, the
// form of times and dates): settings/settings_table.cpp.

inline int GlbMaximumLogKiloBytes = 0;
inline bool GlbAutoChangeLogWhenOverLoad = false;
inline int GlbMaxLogFilesToKeep = 0;
inline bool GlbUlexWebHandlerReStart = false;
// A time of day as a day fraction, for example 0.125 for 03:00.
inline TDateTime GlbUlexWebHandlerReStartTime = 0.0;
inline bool GlbNuvActyHandlerReStart = false;
inline TDateTime GlbNuvActyHandlerReStartTime = 0.0;
inline bool GlbEmpSyncReStart = false;
inline TDateTime GlbEmpSyncReStartTime = 0.0;
inline bool GlbAutoUpdatesEnabled = false;
inline TDateTime GlbCanAutoUpdateStartTime = 0.0;
inline TDateTime GlbCanAutoUpdateEndTime = 0.0;
inline TDateTime GlbfCheckForUpdatesPeriod = 0.0;
inline bool GlbUlHnMemLogging = false;
inline bool GlbAvHnMemLogging = false;
inline bool GlbCwHnMemLogging = false;
inline int GlbUlHnMemLogRestartLimit = 0;
inline int GlbAvHnMemLogRestartLimit = 0;
inline int GlbCwHnMemLogRestartLimit = 0;
// GlbEmpSyncReStartLastDate is written back by WriteEmpSyncReStartLastDateToIni; the other two
// last dates are only read here.
inline TDateTime GlbUlexWebHandlerReStartLastDate = 0.0;
inline TDateTime GlbNuvActyHandlerReStartLastDate = 0.0;
inline TDateTime GlbEmpSyncReStartLastDate = 0.0;
inline bool GlbAutoRunHandlersEnabled = false;
inline bool GlbAutoUpdateClientData = false;
