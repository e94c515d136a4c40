#pragma once

#include "platform/error/error.h"

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

#include <stdexcept>

class QComboBox;

namespace tb {
class Field;
}

// Errors of the integer-coded enumerations; what() gives the UTF-8 of message().
class TuIntegerBaseTypeError : public errors::Error {
public:
    using errors::Error::Error;
};

// Base of the integer-coded enumerations: a code stored as a whole number whose display text is
// entry `code` (from 0) of an ordered list of texts. The codes are exactly 0 .. Count() - 1, and
// code 0 is the "unknown" entry, which IsValid never accepts. A derived class sets its class name
// (used in error texts) and appends its texts in code order.
class TuIntegerBaseType {
public:
    TuIntegerBaseType();
    virtual ~TuIntegerBaseType();
    TuIntegerBaseType(const TuIntegerBaseType&) = delete;
    TuIntegerBaseType& operator=(const TuIntegerBaseType&) = delete;

    bool OutOfBounds(qint32 Index) const; // negative, or not below Count
    bool IsValid(qint32 Index) const;     // within bounds and not 0
    // Raises "Index out of bounds :<Index>\rin rtn: <Rtn>" through Error when out of bounds.
    void CheckRecsBounds(qint32 Index, const QString& Rtn) const;
    // Raises TuIntegerBaseTypeError "in Class: <class name> Error:\r<Msg>".
    [[noreturn]] void Error(const QString& Msg) const;

    qint32 GetCount() const;
    QString GetItem(qint32 Index) const;           // out of bounds: "Unknown : <Index>"
    QString GetText(qint32 index) const;           // out of bounds: "<index>" + _zS("-not found")
    QString GetTextWithValue(qint32 AValue) const; // "<AValue> - <text>", unless not found
    // The code whose text equals the given one, blanks around it and letter case aside; -1 when none.
    qint32 IndexOf(const QString& IntegerBaseType) const;
    void GetTypeStrings(QStringList& iTstr) const; // appends every text, in code order

    // Fill a combo box in map-list mode (its dynamic property "mapList" set): the items are
    // cleared, then one item per code, in code order, whose map-list entry is the code's text,
    // a tab and the stored value ("Check In\t1", MapListItemRole). The box shows the text and
    // keeps the stored value as the item's data (text). With ShowZeroValue code 0 stores the
    // empty text, so an empty field shows the text of code 0 and choosing it stores nothing.
    // A box bound to a table field (see DataSetProperty) makes that field left-aligned, so that
    // grids show the code's text as text.
    // (Widget code: defined in common/int_base_ui.cpp, linked from common_ui.)
    void LoadMapList(QComboBox* MapListComboBox) const;
    void LoadMapListShowZeroValue(QComboBox* MapListComboBox) const;

    static constexpr int MapListItemRole = Qt::UserRole + 1;
    // A combo box edits a table field when it carries both dynamic properties: "dataSet", the
    // table (a tb::Table as QObject*), and "dataField", the field's name.
    static constexpr char DataSetProperty[] = "dataSet";
    static constexpr char DataFieldProperty[] = "dataField";

    // The text of a field's value read as a whole number: "Null Field" without a field (null
    // pointer); an empty value (a null date, a blank text) reads as 0. A text that is not a
    // whole number raises the table layer's error (tb::Error).
    QString GetFieldText(const tb::Field* AField) const;
    // The shape of a field's get-text handler: Text = GetFieldText(AField).
    void GetReptDisplayText(const tb::Field* AField, QString& Text, bool DisplayText) const;

    qint32 Count() const { return GetCount(); }
    QString Items(qint32 Index) const { return GetItem(Index); }
    const QStringList& TypesStringList() const { return FTypesStringList; }
    QString ChildModuleClassName() const { return FChildModuleClassName; }
    void SetChildModuleClassName(const QString& name) { FChildModuleClassName = name; }

protected:
    QStringList FTypesStringList;

private:
    void loadMapList(QComboBox* comboBox, bool showZeroValue) const;

    QString FChildModuleClassName;
};
