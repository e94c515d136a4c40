#pragma once

#include <QString>

// Single values of INI files. Section and key names are trimmed (every leading and trailing
// character of code 32 or less) before use; the file is opened for each access and released
// afterwards, so nothing is cached between calls and other programs' writes are seen at once.
// `IniName` is used as given, normally a full path.

// The value, or the empty text when the file, section or key is missing.
QString GetIniStr(const QString& IniName, const QString& GroupName, const QString& ValueName);

// The value read as a whole number; 0 when missing or not a number.
int GetIniInt(const QString& IniName, const QString& GroupName, const QString& ValueName);

// Writes `StrValue` as given (not trimmed), creating the file, section and key as needed.
// Throws ini::Error when the file cannot be written.
void SetIniStr(const QString& IniName, const QString& GroupName, const QString& ValueName, const QString& StrValue);

// True only when the value reads as the whole number 1.
bool GetIniBoolean(const QString& IniName, const QString& GroupName, const QString& ValueName);
