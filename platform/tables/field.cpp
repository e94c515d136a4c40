/*
 * Field reads and writes one column of its table through the table's private part. Reads take
 * either the stored value in place or the logical value, then convert it to the type asked for.
 * Writes hand a QVariant to writeValue. A tb::Error raised on the way is rethrown through
 * withContext. Text is converted by borrowing a copy of the definition with another kind and
 * passing it to toStored, so text parses by the same rules as a field of that kind.
 */
#include "platform/tables/field.h"

#include "platform/tables/error.h"
#include "platform/tables/table.h"
#include "platform/tables/table_p.h"

#include <cmath>
#include <limits>

namespace tb {

// The display width falls back to the text size, else 10: a Text field of size 30 with no width is
// 30 wide, and an Int32 field is 10. Only Text and Boolean fields start left-aligned.
Field::Field(Table* table, int index, const FieldDef& def)
    : m_table(table)
    , m_index(index)
    , m_def(def)
    , m_displayLabel(def.displayLabel.isEmpty() ? def.name : def.displayLabel)
    , m_displayWidth(def.displayWidth > 0 ? def.displayWidth
                                          : (def.kind == FieldKind::Text && def.size > 0 ? def.size : 10))
    , m_visible(def.visible)
    , m_alignment(def.kind == FieldKind::Text || def.kind == FieldKind::Boolean ? Qt::AlignLeft : Qt::AlignRight)
{
}

QVariant Field::value() const
{
    try {
        return m_table->d->logicalValue(m_index);
    } catch (const Error& e) {
        // The caught tb::Error is replaced by what withContext returns, so callers see this
        // table's context. Exceptions of other types pass through untouched.
        throw m_table->d->withContext(e);
    }
}

const QVariant* Field::storedInPlace() const
{
    try {
        return m_table->d->storedAt(m_index);
    } catch (const Error& e) {
        throw m_table->d->withContext(e);
    }
}

bool Field::isNull() const
{
    return value().isNull();
}

QString Field::asString() const
{
    // Text shows as stored (less any blanks another program left at its end).
    if (m_def.kind == FieldKind::Text && !m_def.lookup) {
        // Reading in place skips building the logical value. A null stored text shows as an empty
        // string.
        if (const QVariant* stored = storedInPlace())
            return stored->isNull() ? QString() : dropTrailingBlanks(stored->toString());
        return dropTrailingBlanks(value().toString());
    }
    return textOf(value());
}

int Field::asInteger() const
{
    // A whole-number field of the row, as stored: no logical value to make first.
    const bool wholeNumber =
        m_def.kind == FieldKind::Int16 || m_def.kind == FieldKind::Int32 || m_def.kind == FieldKind::AutoInc;
    // Int16, Int32 and AutoInc fields use the stored number directly, and null reads as 0. A
    // number outside the int range is reported as status 0 instead of being cast.
    if (const QVariant* stored = wholeNumber ? storedInPlace() : nullptr) {
        const qint64 number = stored->isNull() ? 0 : stored->toLongLong();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            m_table->d->fail(StatusMisuse,
                             QStringLiteral("Value of field %1 is out of the integer range").arg(m_def.name));
        return int(number);
    }
    const QVariant v = value();
    if (v.isNull())
        return 0;
    double number = 0.0;
    // Text must parse as a whole number after trimming: " 42 " gives 42, but "4.5" fails. Other
    // kinds are rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3.
    if (m_def.kind == FieldKind::Text) {
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            m_table->d->fail(
                StatusMisuse,
                QStringLiteral("'%1' is not a valid integer value (field %2)").arg(v.toString(), m_def.name));
        number = double(parsed);
    } else {
        number = std::round(v.toDouble());
    }
    if (number < double(std::numeric_limits<int>::min()) || number > double(std::numeric_limits<int>::max()))
        m_table->d->fail(StatusMisuse, QStringLiteral("Value of field %1 is out of the integer range").arg(m_def.name));
    return int(number);
}

double Field::asFloat() const
{
    if (const QVariant* stored = m_def.kind == FieldKind::Float ? storedInPlace() : nullptr)
        return stored->isNull() ? 0.0 : stored->toDouble();
    const QVariant v = value();
    if (v.isNull())
        return 0.0;
    if (m_def.kind == FieldKind::Text) {
        bool ok = false;
        const double parsed = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            m_table->d->fail(
                StatusMisuse,
                QStringLiteral("'%1' is not a valid floating point value (field %2)").arg(v.toString(), m_def.name));
        return parsed;
    }
    return v.toDouble();
}

TDateTime Field::asDateTime() const
{
    // A date, time or date-time of the row, as stored: a day, milliseconds, a day-based value.
    const bool dateOrTime =
        m_def.kind == FieldKind::Date || m_def.kind == FieldKind::Time || m_def.kind == FieldKind::DateTime;
    // Dates are stored as a day count, times as milliseconds, and date-times as a day-based
    // double. So a Time stored as half of msPerDay reads as 0.5.
    if (const QVariant* stored = dateOrTime ? storedInPlace() : nullptr) {
        if (stored->isNull())
            return 0.0;
        if (m_def.kind == FieldKind::Date)
            return double(stored->toLongLong());
        if (m_def.kind == FieldKind::Time)
            return double(stored->toLongLong()) / double(msPerDay);
        return stored->toDouble();
    }
    const QVariant v = value();
    if (v.isNull())
        return 0.0;
    if (m_def.kind == FieldKind::Text) {
        // Text reads as a date-time only when it is one in the stored forms.
        FieldDef asDateTimeField = m_def;
        asDateTimeField.kind = FieldKind::DateTime;
        const QVariant stored = toStored(asDateTimeField, v);
        return stored.isNull() ? 0.0 : stored.toDouble();
    }
    return v.toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.isNull())
        return false;
    if (m_def.kind == FieldKind::Text) {
        FieldDef asBooleanField = m_def;
        asBooleanField.kind = FieldKind::Boolean;
        // Text is converted as a Boolean field would store it, and any nonzero stored number reads
        // as true.
        return toStored(asBooleanField, v).toLongLong() != 0;
    }
    return v.toDouble() != 0.0;
}

void Field::setValue(const QVariant& value)
{
    try {
        m_table->d->writeValue(m_index, value);
    } catch (const Error& e) {
        throw m_table->d->withContext(e);
    }
}

void Field::setAsString(const QString& value)
{
    setValue(value);
}

void Field::setAsInteger(qint64 value)
{
    setValue(value);
}

void Field::setAsFloat(double value)
{
    setValue(value);
}

void Field::setAsDateTime(TDateTime value)
{
    // On a Text field the value is written as formatted DateTime text, and the empty date as an
    // empty string. On other kinds, only those isNullable accepts, plus Float, take a date-time;
    // the rest fail with status 0.
    if (m_def.kind == FieldKind::Text) {
        setValue(value == emptyDate ? QString() : formatDateTime(FieldKind::DateTime, value));
        return;
    }
    if (!isNullable(m_def.kind) && m_def.kind != FieldKind::Float)
        m_table->d->fail(StatusMisuse, QStringLiteral("Field %1 does not hold a date or time").arg(m_def.name));
    setValue(value);
}

void Field::setAsBoolean(bool value)
{
    setValue(value);
}

void Field::clear()
{
    setValue(QVariant());
}

QString Field::textOf(const QVariant& value) const
{
    FieldDef shown = m_def;
    shown.size = 0; // show what is there, uncut
    try {
        return storedToText(shown, toStored(shown, value));
    } catch (const Error&) {
        return value.toString();
    }
}

} // namespace tb
