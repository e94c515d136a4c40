/*
 * Joins host-folder paths and the nuvsys.ini section name, and drives reading and writing through
 * the settings table. ReadIniToGlb walks settings::keys() in order and reads each row into its
 * global. Each writer finds the row bound to one global's address with keyOf and writes only that
 * key.
 */
#include "settings/global_settings.h"

#include "platform/paths/paths.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/settings_table.h"

namespace settings {

QString hostFile(const QString& fileName)
{
    return paths::withTrailingSlash(FirstCompanyDBPath) + fileName;
}

QString ulexSection()
{
    // The name follows the current GLbUrlWeb, so a different service address reads and writes a
    // different nuvsys.ini section.
    return QStringLiteral("ULEX=") + GLbUrlWeb;
}

} // namespace settings

void ReadIniToGlb()
{
    for (const settings::Key& key : settings::keys())
        settings::readIntoGlobal(key);
}

void WriteEmpSyncReStartLastDateToIni()
{
    // keyOf's result is dereferenced without a check, so the global must have a row in the table.
    settings::writeFromGlobal(*settings::keyOf(&GlbEmpSyncReStartLastDate));
}

void WriteUpdateTimeToIni()
{
    settings::writeFromGlobal(*settings::keyOf(&GlbLastUpdateTime));
}

void WriteClnUpdateTimeToIni()
{
    settings::writeFromGlobal(*settings::keyOf(&GlbClnUpdateTime));
}

void WriteSiteUpdateTimeToIni()
{
    settings::writeFromGlobal(*settings::keyOf(&GlbSitUpdateTime));
}

void WritePostUpdateTimeToIni()
{
    settings::writeFromGlobal(*settings::keyOf(&GlbPostUpdateTime));
}
