/*
 * Holds the call-in engine's settings as inline globals, so every unit that includes this header
 * shares one instance of each. Nothing here reads or checks them: ReadIniToGlb overwrites them
 * from the settings table, and until it runs they keep the zero and false values below. The
 * check-in (Ins) and check-out (Outs) groups match each other key for key, in the same order.
 */
#pragma once

// MAVO.INI [Call Processing], as ReadIniToGlb leaves it: the call-in engine's rules. How each
// key is read and written (clamps, the text-message switch that always reads as on):
// settings/settings_table.cpp.

inline bool GlbEnableSendSMS = false;
// Plain whole numbers here; any clamping is done by the settings table's reader, so code that
// assigns these directly bypasses those limits.
inline int GlbInsEarlyBeforeStartTime = 0;
inline int GlbInsLateAfterstartTime = 0;
inline int GlbInsEarlyBeforeGraceTime = 0;
inline int GlbInsLateAfterGraceTime = 0;
inline bool GlbInsSchOnTimeEnabled = false;
inline bool GlbInsSchEarlyEnabled = false;
inline bool GlbInsSchLateEnabled = false;
inline bool GlbInsSchEarlyUpdPayEnabled = false;
inline bool GlbInsSchEarlyUpdOnlyEnabled = false;
inline bool GlbInsSchEarlyRoundedEnabled = false;
inline bool GlbInsSchEarlyUpdTimeEnabled = false;
inline bool GlbInsSchEarlyUpdBillEnabled = false;
// Kept as a separate key from GlbInsSchEarlyRoundedEnabled, so the number keeps its value while
// rounding is switched off.
inline int GlbInsSchEarlyRoundedToTime = 0;
inline bool GlbInsSchLateUpdPayEnabled = false;
inline bool GlbInsSchLateUpdOnlyEnabled = false;
inline bool GlbInsSchLateRoundedEnabled = false;
inline bool GlbInsSchLateUpdTimeEnabled = false;
inline bool GlbInsSchLateUpdBillEnabled = false;
inline int GlbInsSchLateRoundedToTime = 0;
inline bool GlbInsSndTxtEarlyEnabled = false;
inline bool GlbInsSndTxtLateEnabled = false;
inline bool GlbSendNotCalledinAdmin = false;
inline bool GlbSendNotCalledinEmp = false;
inline int GlbSendNotInsGraceTime = 0;
inline int GlbSendNotInsUpToTime = 0;
// Check-out counterpart of the group that starts at GlbInsEarlyBeforeStartTime; the following keys
// repeat the check-in group's pattern one for one.
inline int GlbOutsEarlyBeforeEndTime = 0;
inline int GlbOutsLateAfterEndTime = 0;
inline int GlbOutsEarlyBeforeGraceTime = 0;
inline int GlbOutsLateAfterGraceTime = 0;
inline bool GlbOutsSchOnTimeEnabled = false;
inline bool GlbOutsSchEarlyEnabled = false;
inline bool GlbOutsSchLateEnabled = false;
inline bool GlbOutsSchEarlyUpdPayEnabled = false;
inline bool GlbOutsSchEarlyUpdOnlyEnabled = false;
inline bool GlbOutsSchEarlyRoundedEnabled = false;
inline bool GlbOutsSchEarlyUpdTimeEnabled = false;
inline bool GlbOutsSchEarlyUpdBillEnabled = false;
inline int GlbOutsSchEarlyRoundedToTime = 0;
inline bool GlbOutsSchLateUpdPayEnabled = false;
inline bool GlbOutsSchLateUpdOnlyEnabled = false;
inline bool GlbOutsSchLateRoundedEnabled = false;
inline bool GlbOutsSchLateUpdTimeEnabled = false;
inline bool GlbOutsSchLateUpdBillEnabled = false;
inline int GlbOutsSchLateRoundedToTime = 0;
inline bool GlbOutssndTxtEarlyEnabled = false;
inline bool GlbOutsSndTxtLateEnabled = false;
inline bool GlbSendNotCalledOutAdmin = false;
inline bool GlbSendNotCalledOutEmp = false;
inline int GlbSendNotOutsGraceTime = 0;
inline int GlbSendNotOutsUpToTime = 0;
inline bool GlbNotUpdSchNonAutNum = false;
inline bool GlbSndMsgNonAutNum = false;
// Six review switches; like every key in this file they stay false until the first ReadIniToGlb.
inline bool GlbCheckinAutoDispatchReview = false;
inline bool GlbCheckinManualDispatchReview = false;
inline bool GlbCheckOutAutoDispatchReview = false;
inline bool GlbCheckOutManualDispatchReview = false;
inline bool GlbPatrolManualDispatchReview = false;
inline bool GlbOtherDispatchReview = false;
