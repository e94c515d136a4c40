/*
 * Converts field values between what callers pass and what a table file stores, per FieldKind.
 * toStored checks and normalizes each value through integerFrom, floatFrom, boolFrom, dateTimeFrom
 * and fitText, and any rejection throws through badValue; fromStored and storedToText go the other
 * way. TDateTime values are turned into Qt dates through a fixed Julian-day offset, and into whole
 * days plus milliseconds through splitDateTime and joinDateTime. One process-wide formatter slot,
 * filled by setDateTimeFormatter, decides how formatDateTime writes dates.
 */
#include "platform/tables/values.h"

#include "platform/tables/error.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <limits>
#include <optional>

namespace tb {

namespace {

// Julian day of 1899-12-30, day 0 of TDateTime.
constexpr qint64 julianDayOfZero = 2415019;

DateTimeFormatter& formatterSlot()
{
    // A function-local static, built on first use. While it holds an empty function,
    // formatDateTime uses its built-in formats.
    static DateTimeFormatter formatter;
    return formatter;
}

[[noreturn]] void badValue(const FieldDef& field, const QVariant& value, const QString& why)
{
    // Every rejected value throws StatusMisuse, with the value's text, the field name and the
    // reason.
    throw Error(StatusMisuse,
                QStringLiteral("'%1' is not a valid value for field %2: %3").arg(value.toString(), field.name, why));
}

QString fitText(const FieldDef& field, const QString& text)
{
    QString result = text;
    // A size of zero or less means no limit. The size counts UTF-16 units, so with size 3, text
    // "ab" followed by a surrogate pair is cut at 2, giving "ab".
    if (field.size > 0 && result.size() > field.size) {
        qsizetype cut = field.size;
        // Never leave half of a surrogate pair behind.
        if (result.at(cut - 1).isHighSurrogate())
            --cut;
        result.truncate(cut);
    }
    // Blanks are dropped after cutting, so "ab  c" in a field of size 4 becomes "ab  " and then
    // "ab".
    return dropTrailingBlanks(result);
}

qint64 integerFrom(const FieldDef& field, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The 9e18 bound keeps llround inside the qint64 range. llround rounds halves away from
        // zero, so 2.5 gives 3 and -2.5 gives -3.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            badValue(field, value, QStringLiteral("not a whole number in range"));
        return std::llround(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        // Text must parse as a whole integer after trimming, so " 12 " is accepted but "12.0" is
        // rejected.
        const qint64 result = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            badValue(field, value, QStringLiteral("not a whole number"));
        return result;
    }
    default: {
        bool ok = false;
        const qint64 result = value.toLongLong(&ok);
        if (!ok)
            badValue(field, value, QStringLiteral("not a whole number"));
        return result;
    }
    }
}

double floatFrom(const FieldDef& field, const QVariant& value)
{
    bool ok = false;
    const double result =
        value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
    if (!ok || !std::isfinite(result))
        badValue(field, value, QStringLiteral("not a finite number"));
    return result;
}

bool boolFrom(const FieldDef& field, const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Text accepts true and false in any case, 1, 0, and empty (false). Any other type goes
        // through integerFrom, so 0.4 rounds to 0 and reads as false.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")
            || text.isEmpty())
            return false;
        badValue(field, value, QStringLiteral("not True or False"));
    }
    return integerFrom(field, value) != 0;
}

// The TDateTime a caller's value means, or nullopt for an empty value.
std::optional<TDateTime> dateTimeFrom(const FieldDef& field, const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QDate:
        return toDateTime(value.toDate());
    case QMetaType::QTime:
        return toDateTime(value.toTime());
    case QMetaType::QDateTime:
        return toDateTime(value.toDateTime());
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // A Time field accepts only time text such as "08:30:00". Other kinds try a plain date,
        // then an ISO date-time, then "yyyy-MM-dd hh:mm:ss".
        if (field.kind == FieldKind::Time) {
            const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
            if (time.isValid())
                return toDateTime(time);
        } else {
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (date.isValid())
                return toDateTime(date);
            QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!dateTime.isValid())
                dateTime = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (dateTime.isValid())
                return toDateTime(dateTime);
        }
        // badValue never returns, so control cannot fall into the default branch.
        badValue(field, value, QStringLiteral("not a date or time"));
    }
    default: {
        // Any other type is taken as a TDateTime number; the empty date itself means no value.
        const double d = floatFrom(field, value);
        if (d == emptyDate)
            return std::nullopt;
        // Beyond year 9999 (and before year 1) no date exists.
        if (d < -693593.0 || d >= 2958466.0)
            badValue(field, value, QStringLiteral("date out of range"));
        return d;
    }
    }
}

} // namespace

QString dropTrailingBlanks(QString text)
{
    // Only U+0020 is removed, so a trailing tab stays. Text made only of blanks becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    if (end < text.size())
        text.truncate(end);
    return text;
}

DayAndTime splitDateTime(TDateTime value)
{
    // The value is rounded to whole milliseconds first. The day is then cut toward zero, and the
    // milliseconds are the remainder without its sign. For example, -1.25 gives a total of
    // -108000000, which splits into day -1 and 21600000 ms (06:00).
    const qint64 total = std::llround(value * double(msPerDay));
    return {total / msPerDay, std::llabs(total) % msPerDay};
}

TDateTime joinDateTime(qint64 day, qint64 ms)
{
    const double fraction = double(ms) / double(msPerDay);
    // For a negative day the fraction is subtracted, which undoes splitDateTime: day -1 with
    // 21600000 ms gives -1.25.
    return day >= 0 ? double(day) + fraction : double(day) - fraction;
}

TDateTime toDateTime(const QDate& date)
{
    if (!date.isValid())
        return emptyDate;
    // Day 0 is 1899-12-30, so 1899-12-31 gives 1.0.
    return double(date.toJulianDay() - julianDayOfZero);
}

TDateTime toDateTime(const QTime& time)
{
    if (!time.isValid())
        return 0.0;
    // 06:00 is 21600000 ms, which gives 0.25.
    return double(time.msecsSinceStartOfDay()) / double(msPerDay);
}

TDateTime toDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return emptyDate;
    return joinDateTime(dateTime.date().toJulianDay() - julianDayOfZero, dateTime.time().msecsSinceStartOfDay());
}

QDateTime toQDateTime(TDateTime value)
{
    if (value == emptyDate || !std::isfinite(value))
        return {};
    const DayAndTime parts = splitDateTime(value);
    // The day is moved back onto the Julian scale by the same offset toDateTime subtracts.
    return QDateTime(QDate::fromJulianDay(parts.day + julianDayOfZero), QTime::fromMSecsSinceStartOfDay(int(parts.ms)));
}

bool isNullable(FieldKind kind)
{
    return kind == FieldKind::Date || kind == FieldKind::Time || kind == FieldKind::DateTime;
}

QVariant emptyStored(FieldKind kind)
{
    // These values match the column defaults the builder declares, so an omitted field and an
    // empty field store the same value.
    switch (kind) {
    case FieldKind::Text:
        return QString();
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc:
    case FieldKind::Boolean:
        return qint64(0);
    case FieldKind::Float:
        return 0.0;
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime:
        break;
    }
    return {};
}

QVariant toStored(const FieldDef& field, const QVariant& value)
{
    switch (field.kind) {
    case FieldKind::Text:
        return fitText(field, value.isNull() ? QString() : value.toString());
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc: {
        // For these kinds a null value stores 0 and is not range-checked.
        if (value.isNull())
            return qint64(0);
        const qint64 v = integerFrom(field, value);
        // Int16 accepts -32768 to 32767. Int32 and AutoInc accept the 32-bit signed range.
        const qint64 low =
            field.kind == FieldKind::Int16 ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
        const qint64 high =
            field.kind == FieldKind::Int16 ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
        if (v < low || v > high)
            badValue(field, value, QStringLiteral("out of range"));
        return v;
    }
    case FieldKind::Boolean:
        return qint64(value.isNull() ? 0 : (boolFrom(field, value) ? 1 : 0));
    case FieldKind::Float:
        return value.isNull() ? 0.0 : floatFrom(field, value);
    case FieldKind::Date: {
        const auto d = dateTimeFrom(field, value);
        if (!d)
            return {};
        // Only the day is kept, after rounding to the millisecond, so 45000.75 stores 45000 and
        // 45000.9999999999 stores 45001.
        return splitDateTime(*d).day;
    }
    case FieldKind::Time: {
        const auto d = dateTimeFrom(field, value);
        if (!d)
            return {};
        // Only the time of day is kept, so 0.5 stores 43200000 and 3.5 stores the same.
        return splitDateTime(*d).ms;
    }
    case FieldKind::DateTime: {
        const auto d = dateTimeFrom(field, value);
        if (!d)
            return {};
        const DayAndTime parts = splitDateTime(*d);
        // Joining the split value stores it rounded to whole milliseconds.
        return joinDateTime(parts.day, parts.ms);
    }
    }
    return {};
}

QVariant fromStored(const FieldDef& field, const QVariant& stored)
{
    switch (field.kind) {
    case FieldKind::Text:
        return stored.isNull() ? QString() : stored.toString();
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc:
        return stored.isNull() ? qint64(0) : stored.toLongLong();
    case FieldKind::Boolean:
        return !stored.isNull() && stored.toLongLong() != 0;
    case FieldKind::Float:
        return stored.isNull() ? 0.0 : stored.toDouble();
    case FieldKind::Date:
        if (stored.isNull())
            return {};
        return double(stored.toLongLong());
    case FieldKind::Time:
        if (stored.isNull())
            return {};
        // Milliseconds become a fraction of a day again, so 43200000 reads as 0.5.
        return double(stored.toLongLong()) / double(msPerDay);
    case FieldKind::DateTime:
        if (stored.isNull())
            return {};
        return stored.toDouble();
    }
    return {};
}

QString storedToText(const FieldDef& field, const QVariant& stored)
{
    // Going through fromStored makes a NULL in a non-nullable kind print as that kind's empty
    // value, such as "0" or "False".
    const QVariant value = fromStored(field, stored);
    switch (field.kind) {
    case FieldKind::Text:
        return value.toString();
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc:
        return QString::number(value.toLongLong());
    case FieldKind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Float:
        // The shortest form that reads back as the same double, so 0.1 prints as "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime:
        if (value.isNull())
            return {};
        return formatDateTime(field.kind, value.toDouble());
    }
    return {};
}

void setDateTimeFormatter(DateTimeFormatter formatter)
{
    formatterSlot() = std::move(formatter);
}

QString formatDateTime(FieldKind kind, TDateTime value)
{
    // A custom formatter gets every value, with no check for the empty date.
    if (const DateTimeFormatter& custom = formatterSlot())
        return custom(kind, value);
    const QDateTime dt = toQDateTime(value);
    if (!dt.isValid())
        return {};
    switch (kind) {
    case FieldKind::Date:
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time:
        return dt.time().toString(QStringLiteral("hh:mm:ss"));
    default:
        // A date-time at exactly midnight prints as a date only: 45000.0 shows just the date,
        // while 45000.5 adds 12:00:00. The default branch also handles kinds other than date and
        // time.
        if (dt.time().msecsSinceStartOfDay() == 0)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
}

} // namespace tb
