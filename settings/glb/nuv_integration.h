#pragma once

// MAVO.INI [Nuv Integration], as ReadIniToGlb leaves it: the suite runs without the host
// database.

inline bool GlbNotIntegratedWithNUVMode = false;
