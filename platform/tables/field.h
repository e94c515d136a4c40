#pragma once

#include "platform/tables/catalogue.h"
#include "platform/tables/values.h"

#include <QString>
#include <QVariant>

namespace tb {

class Table;

// One field of a table. Field objects belong to their table and stay valid while its
// definition stays the same (closing and reopening keeps them), so references taken once
// can be used across calls. Reads show the row being edited or inserted, else the current
// row; writes need Edit or Insert state. Everything throws tb::Error(0) on misuse (closed
// table, no current row for a write, a lookup or read-only field, a value the field cannot
// take).
class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    Table* table() const { return m_table; }
    const FieldDef& def() const { return m_def; }
    QString fieldName() const { return m_def.name; }
    FieldKind kind() const { return m_def.kind; }
    int size() const { return m_def.size; }
    int index() const { return m_index; } // position among the table's fields
    bool isLookup() const { return m_def.lookup.has_value(); }
    bool isCalculated() const { return m_def.calculated; }

    // Grid and layout properties; start from the definition.
    QString displayLabel() const { return m_displayLabel; }
    void setDisplayLabel(const QString& label) { m_displayLabel = label; }
    int displayWidth() const { return m_displayWidth; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    // The horizontal alignment of the field's text in grids: numbers, dates and times start
    // right-aligned, text and Booleans left-aligned.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment & Qt::AlignHorizontal_Mask; }

    // The logical value (see values.h): QString, qint64, bool, double, or TDateTime (null when
    // empty). A row that is not there reads as the kind's empty value.
    QVariant value() const;
    bool isNull() const; // an empty date, time or date-time
    QString asString() const;
    int asInteger() const; // floats are rounded; text must be a whole number
    double asFloat() const;
    TDateTime asDateTime() const; // 0 when empty
    bool asBoolean() const;

    void setValue(const QVariant& value);
    void setAsString(const QString& value); // "" clears a date or time field
    void setAsInteger(qint64 value);
    void setAsFloat(double value);
    void setAsDateTime(TDateTime value); // the empty date clears the field
    void setAsBoolean(bool value);
    void clear(); // '' / 0 / False / empty date

    // The text of a logical value of this field, as asString would show it.
    QString textOf(const QVariant& value) const;

private:
    friend class Table;
    Field(Table* table, int index, const FieldDef& def);
    // The stored value of this field in the row shown, read in place; null for a lookup or a
    // calculated field, or when no row is shown (value() then gives the field's empty value).
    const QVariant* storedInPlace() const;

    Table* m_table;
    int m_index;
    FieldDef m_def;
    QString m_displayLabel;
    int m_displayWidth;
    bool m_visible;
    Qt::Alignment m_alignment;
};

} // namespace tb
