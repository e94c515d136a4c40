/*
 * Reads and writes single INI values by opening an ini::IniFile on each call: a const file for
 * reading and a writable one for SetIniStr. Section and key names go through strings::trimControls
 * first; a written value does not. GetIniInt asks readInteger for 0 as its default, and
 * GetIniBoolean builds on GetIniInt.
 */
#include "common/ini_access.h"

#include "common/strings.h"
#include "platform/ini/ini.h"

QString GetIniStr(const QString& IniName, const QString& GroupName, const QString& ValueName)
{
    const ini::IniFile file(IniName);
    return file.readString(strings::trimControls(GroupName), strings::trimControls(ValueName));
}

int GetIniInt(const QString& IniName, const QString& GroupName, const QString& ValueName)
{
    const ini::IniFile file(IniName);
    return file.readInteger(strings::trimControls(GroupName), strings::trimControls(ValueName), 0);
}

void SetIniStr(const QString& IniName, const QString& GroupName, const QString& ValueName, const QString& StrValue)
{
    ini::IniFile file(IniName);
    file.writeString(strings::trimControls(GroupName), strings::trimControls(ValueName), StrValue);
}

bool GetIniBoolean(const QString& IniName, const QString& GroupName, const QString& ValueName)
{
    // A stored Boolean is an integer; only 1 is true (Y, true, 2 and text are all false).
    return GetIniInt(IniName, GroupName, ValueName) == 1;
}
