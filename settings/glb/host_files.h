#pragma once

#include <QString>

// The settings kept in the host folder (FirstCompanyDBPath), as ReadIniToGlb leaves them.

// nuvsys.ini, section "ULEX=" + GLbUrlWeb: the upload watermarks (written by Teamlink's upload
// walks) and the last ids. ReadIniToGlb reads only the employee time and the two ids.
inline QString GlbLastUpdateTime;
inline QString GlbClnUpdateTime;
inline QString GlbSitUpdateTime;
inline QString GlbPostUpdateTime;
inline QString GlbLandLineCallId;
inline QString GlbGpsPatrolId;

// MavoTestSetup.ini: its presence is the test mode.
inline bool GlbTestMode = false;
inline int GlbTestSiteId = 0;
