#pragma once

#include "common/strings.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QDate;
class QDateTime;
class QTime;

// A date-time: days since 1899-12-30 00:00; the whole part is the day, the fraction the time of
// day. Before that day the fraction still counts forwards from midnight (-1.25 is 1899-12-29
// 06:00). The empty ("zero") date is -693594.0, the day before 0001-01-01.
using TDateTime = double;

// The routines live in files by topic: the calendar core in datetime.cpp, formatting in
// datetime_format.cpp, reading in datetime_parse.cpp, the minute and day routines in
// datetime_minutes.cpp. Writing a date into a table field is SetFieldDate (common/datasets.h).
//
// Decoding rounds to the nearest millisecond first (so 10:30 - 10:00 is 30 minutes, not
// 29:59.999...), and encoding validates every part. Formats and texts never follow the
// machine's locale: they use the program's own format settings (datetime::formatSettings()).

// ---- Calendar core --------------------------------------------------------------------------

bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month); // 0 for a month outside 1..12

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date); // year 1..9999
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// Throw EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

// Year, month and day are 0 for days before 0001-01-01, the zero date included.
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec);

int DayOfWeek(TDateTime Date);        // 1 Sunday .. 7 Saturday
TDateTime DateOf(TDateTime DateTime); // the whole-day part, cut towards zero
TDateTime TimeOf(TDateTime DateTime); // the fraction

// The clock of the program (datetime::setNowFunction replaces it); Date is today at 00:00,
// Time the time of day alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

TDateTime IncDay(TDateTime Value, int NumberOfDays = 1);
TDateTime IncHour(TDateTime Value, qint64 NumberOfHours = 1);
TDateTime IncMinute(TDateTime Value, qint64 NumberOfMinutes = 1);
TDateTime IncSecond(TDateTime Value, qint64 NumberOfSeconds = 1);
TDateTime IncMilliSecond(TDateTime Value, qint64 NumberOfMilliSeconds = 1);

// Whole units between two date-times, in either order (never negative).
qint64 DaysBetween(TDateTime ANow, TDateTime AThen);
qint64 HoursBetween(TDateTime ANow, TDateTime AThen);
qint64 MinutesBetween(TDateTime ANow, TDateTime AThen);
qint64 SecondsBetween(TDateTime ANow, TDateTime AThen);
qint64 MilliSecondsBetween(TDateTime ANow, TDateTime AThen);

// ---- Format settings, formatting and reading ------------------------------------------------

namespace datetime {

// The program's date and time format settings. The defaults are fixed (never the machine's
// locale) and equal to what the upload handler sets for itself, so every program writes and
// reads the same texts unless it changes them.
struct FormatSettings {
    QString shortDateFormat = QStringLiteral("yyyy-mm-dd");
    QString longDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QChar dateSeparator = QLatin1Char('-');    // written for '/' in a format; QChar() writes nothing
    QChar timeSeparator = QLatin1Char(':');    // written for ':' in a format
    QChar decimalSeparator = QLatin1Char('.'); // between seconds and milliseconds when reading
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");
    QStringList shortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                   QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                   QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                   QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    QStringList longMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                                  QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                                  QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                                  QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    QStringList shortDayNames = { // Sunday first
        QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    QStringList longDayNames = {QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                                QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                QStringLiteral("Saturday")};
    // A two-digit year read from a text lies within this many years before the current year
    // and the years after it up to a century; 0 puts it in the current century.
    int twoDigitYearCenturyWindow = 50;
};

// The program-wide settings used by the routines below that take none.
FormatSettings& formatSettings();

// Replaces the clock behind Now(), Date() and Time() (tests, fixed-clock logs).
void setNowFunction(std::function<TDateTime()> now);
void resetNowFunction(); // back to the machine's local wall clock

// Milliseconds since 1899-12-30 00:00 on a straight time line, and back.
qint64 toMilliseconds(TDateTime value);
TDateTime fromMilliseconds(qint64 milliseconds);

// Wall-clock conversions (no time-zone arithmetic). The zero date gives an invalid QDate,
// QDateTime; an invalid Qt value gives the zero date (or 0 for a time).
TDateTime fromQDate(const QDate& date);
TDateTime fromQTime(const QTime& time);
TDateTime fromQDateTime(const QDateTime& dateTime);
QDate toQDate(TDateTime value);
QTime toQTime(TDateTime value);
QDateTime toQDateTime(TDateTime value);

} // namespace datetime

// Format patterns (letters in either case): y/yy two-digit year, yyy/yyyy four digits;
// m/mm month, mmm/mmmm short/long month name; d/dd day, ddd/dddd short/long day name,
// ddddd/dddddd the short/long date format; h/hh hour; n/nn minute, and m/mm directly after an
// h are minutes too; s/ss seconds; z/zzz milliseconds; t/tt the short/long time format;
// c the short date format and, unless the time is 00:00:00, a blank and the long time format;
// am/pm, a/p (12-hour clock, the letters' case kept) and ampm (the AM/PM strings);
// '/' and ':' the separators; text in '...' or "..." is copied; anything else is copied.
QString FormatDateTime(const QString& Format, TDateTime DateTime);
QString FormatDateTime(const QString& Format, TDateTime DateTime, const datetime::FormatSettings& Settings);

QString DateTimeToStr(TDateTime DateTime); // "c": the time left out at midnight exactly
QString DateTimeToStr(TDateTime DateTime, const datetime::FormatSettings& Settings);
QString DateToStr(TDateTime Date); // the short date format
QString DateToStr(TDateTime Date, const datetime::FormatSettings& Settings);
QString TimeToStr(TDateTime Time); // the long time format
QString TimeToStr(TDateTime Time, const datetime::FormatSettings& Settings);

// Reading: numbers in the order of the short date format's first of y, m, d, separated by the
// date separator (two numbers: the current year); time as hours[:minutes[:seconds[.ms]]] with
// an optional AM/PM before or after. Blanks around the parts are allowed; nothing else may
// follow. A date-time text without a date is read as a time alone.
bool TryStrToDate(const QString& S, TDateTime& Value);
bool TryStrToDate(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings);
bool TryStrToTime(const QString& S, TDateTime& Value);
bool TryStrToTime(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings);
bool TryStrToDateTime(const QString& S, TDateTime& Value);
bool TryStrToDateTime(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings);
// Throw EConvertError "'<text>' is not a valid date" / "... valid time" / "... valid date and time".
TDateTime StrToDate(const QString& S);
TDateTime StrToTime(const QString& S);
TDateTime StrToDateTime(const QString& S);
TDateTime StrToDateDef(const QString& S, TDateTime Default);
TDateTime StrToTimeDef(const QString& S, TDateTime Default);
TDateTime StrToDateTimeDef(const QString& S, TDateTime Default);

// ---- The suite's date and time routines ------------------------------------------------------

// 1 "SUN" .. 7 "SAT" (Thursday is "THR"); EConvertError "Invalid Day (<n>) in DOWtoShortDay"
// for any other number.
QString DOWtoShortDay(qint16 dow);

// Whole minutes since 1899-12-30 00:00 (seconds dropped). EConvertError when the count does not
// fit 32 bits (dates after the year 5983).
qint32 DateTimeToMins(TDateTime xdt);
// The date-time of a minute count; a negative count whose time part is invalid raises the
// time-encoding EConvertError.
TDateTime MinsToDateTime(qint32 xmin);
// ToDateTime is not earlier than FromDateTime and the span holds at least Mins whole minutes.
bool DiffInMinsGE(TDateTime FromDateTime, TDateTime ToDateTime, qint32 Mins);

// Comparisons at minute resolution (seconds and milliseconds never count); the first argument
// is the one the name speaks of. Same minute gives AndEq.
bool IsMinsGTRtn(TDateTime DateTime1, TDateTime DateTime2, bool AndEq);
bool IsMinsLTRtn(TDateTime DateTime1, TDateTime DateTime2, bool AndEq);
bool IsDtMinsLT(TDateTime DateTime1, TDateTime DateTime2);
bool IsDtMinsLE(TDateTime DateTime1, TDateTime DateTime2);
bool IsDtMinsGE(TDateTime DateTime1, TDateTime DateTime2);
bool IsMinsGE(TDateTime DateTime1, TDateTime DateTime2);
bool IsMinsLE(TDateTime DateTime1, TDateTime DateTime2);

// The settings date text "yyyy.mm.dd" (full stops whatever the settings say).
QString DateTimeToStdDateStr(TDateTime xdt);
// Reads "yyyy.mm.dd" leniently: blanks around are dropped, characters 5 and 8 and anything
// after the tenth are ignored, non-digits read as 1; the zero date for a short text or a date
// that does not exist. No time part.
TDateTime GetDateTimeFromStdDateStr(const QString& AStddateStr);

TDateTime ZeroDate();
bool IsZeroDate(TDateTime ADate); // exactly -693594.0
