#pragma once

#include <QString>

// Small text, INI, path and date routines of the console that the updater uses too. They keep
// no state and raise nothing of their own (the INI writers pass on ini::Error). "Trimmed" means
// every leading and trailing character of code 32 or less removed; texts compare by character
// code, one by one, unless said otherwise.

// ---- Text ----------------------------------------------------------------------------------

// The last `count` characters; the whole text when `count` is not less than its length.
QString RightPart(const QString& s, quint16 count);
// UTrim (trimmed, a..z upper-cased) of the first compared with UTrim of the second.
bool UTrimGT(const QString& S1, const QString& S2);
bool UTrimLT(const QString& S1, const QString& S2);
bool UTrimGE(const QString& S1, const QString& S2);
// Empty, or blanks and control characters only.
bool IsUTrimBlank(const QString& S);
// The end of `xSource` equals `xEndStr` exactly (case counts, nothing trimmed); true for an
// empty ending.
bool StrEndBy(const QString& xSource, const QString& xEndStr);
// Position (from 1) of the first `SubStr` in `S`, 0 when absent (an empty `SubStr` is never
// found); the same value is stored in `Position`.
qint32 VarPos(const QString& SubStr, const QString& S, qint32& Position);
QString BoolToTrueFalse(bool Value); // "True" or "False"
// The first dotted part of a web address's host: the scheme and leading slashes go, and of
// the rest only what stands before the first '.'. A text without a dot keeps everything after
// the scheme (port and path included); a text none of that applies to comes back untrimmed.
QString GetFirstUrlSeg(const QString& S);

// ---- INI (the file is opened for the one write; names trimmed; file, section and key
// created as needed) -------------------------------------------------------------------------

void SetIniInt(const QString& IniName, const QString& GroupName, const QString& ValueName, qint32 Value);
// 1 for true, 0 for false: the form GetIniBoolean reads back.
void SetIniBool(const QString& IniName, const QString& GroupName, const QString& ValueName, bool Value);

// ---- Paths ('/' is the separator) ------------------------------------------------------------

// Trimmed, then one trailing '/' removed; the root "/" stays as it is.
QString ExclTrailingBackslash(const QString& Folder);
// Trimmed, then '/' appended unless it ends with one already; an empty folder gives "/".
QString InclTrailingBackslash(const QString& Folder);
// InclTrailingBackslash(Folder) followed by the file name as given. The name is not checked:
// callers that join names from outside (archive entries) check them first.
QString JoinDirFileName(const QString& Folder, const QString& FileName);

// ---- Dates -----------------------------------------------------------------------------------

// "01".."12" for "JAN".."DEC" (the text upper-cased, not trimmed, compared whole); otherwise
// the empty text.
QString ShortMonthToMM(const QString& MonthAbbrev);
// "DDMMMYYYY" to year, month number and day joined: 8 characters, or 6 when the month is not
// known. Non-digits of the year and day become '1'; nothing is checked against the calendar.
QString DDMMMYYYYToYYYYMMDD(const QString& S);
