#pragma once

#include "platform/tables/catalogue.h"

#include <QString>
#include <QVariant>

#include <functional>

class QDate;
class QDateTime;
class QTime;

// How field values look to callers ("logical" values) and how they are stored in a table file.
//
//   kind                      logical value                      stored value
//   Text                      QString                            TEXT, trailing blanks dropped, cut to size
//   Int16, Int32, AutoInc     qint64                             INTEGER (range-checked on write)
//   Boolean                   bool                               INTEGER 0/1
//   Float                     double                             REAL
//   Date                      TDateTime, null when empty         INTEGER day number, NULL when empty
//   Time                      TDateTime (time of day), null      INTEGER ms since midnight, NULL when empty
//   DateTime                  TDateTime, null when empty         REAL, NULL when empty
//
// The empty date (-693594.0) written to a date, time or date-time field stores NULL.
namespace tb {

// Days since 1899-12-30; the fraction is the time of day (for negative values, too: -1.25 is
// 1899-12-29 06:00).
using TDateTime = double;
inline constexpr TDateTime emptyDate = -693594.0;
inline constexpr qint64 msPerDay = 86400000;

// The day and the milliseconds of the day of a value, rounded to the millisecond.
struct DayAndTime {
    qint64 day = 0;
    qint64 ms = 0;
};
DayAndTime splitDateTime(TDateTime value);
TDateTime joinDateTime(qint64 day, qint64 ms);

TDateTime toDateTime(const QDate& date);
TDateTime toDateTime(const QTime& time);
TDateTime toDateTime(const QDateTime& dateTime); // the clock reading, no time zone applied
QDateTime toQDateTime(TDateTime value);          // invalid for the empty date

bool isNullable(FieldKind kind); // date, time, date-time

// A value given by a caller (logical, or a QDate/QTime/QDateTime/text the kind can take) made
// into what the file stores for `field`. Throws tb::Error(0) for a value the field cannot take
// (text that is not a number, a number out of range, not a finite number, ...).
QVariant toStored(const FieldDef& field, const QVariant& value);
// What a stored value reads as (see the table above). A NULL of a non-nullable kind reads as
// the kind's empty value.
QVariant fromStored(const FieldDef& field, const QVariant& stored);
// The stored value of an empty field of this kind ('' / 0 / NULL).
QVariant emptyStored(FieldKind kind);

// Text without the blanks at its end, as text fields store and show it.
QString dropTrailingBlanks(QString text);

// The text of a stored value: decimal integers, "True"/"False", floats in their shortest
// exact form, dates and times through the formatter (empty for NULL).
QString storedToText(const FieldDef& field, const QVariant& stored);

// How date, time and date-time values read as text. The default gives "yyyy-MM-dd",
// "hh:mm:ss" and "yyyy-MM-dd hh:mm:ss" (the time left out at midnight exactly); a program sets
// its own formats at start-up. An empty function restores the default.
using DateTimeFormatter = std::function<QString(FieldKind kind, TDateTime value)>;
void setDateTimeFormatter(DateTimeFormatter formatter);
QString formatDateTime(FieldKind kind, TDateTime value);

} // namespace tb
