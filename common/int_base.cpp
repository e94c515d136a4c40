/*
 * Maps small integer codes to texts held in FTypesStringList, where a code is the text's index in
 * the list. Lookups check the code against the list size: GetItem and GetText return a marker text
 * for a code out of range, while CheckRecsBounds throws through Error, which puts
 * FChildModuleClassName in front of the message. IndexOf maps a text back to its code, and
 * GetFieldText reads a table field's integer and looks it up, with a null or blank field taken as
 * code 0.
 */
#include "common/int_base.h"

#include "common/strings.h"
#include "common/translation.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

TuIntegerBaseType::TuIntegerBaseType() : FChildModuleClassName(QStringLiteral("TuIntegerBaseType"))
{
}

TuIntegerBaseType::~TuIntegerBaseType() = default;

bool TuIntegerBaseType::OutOfBounds(qint32 Index) const
{
    // Negative codes and codes at or past the count are out of bounds.
    return Index < 0 || Index >= GetCount();
}

bool TuIntegerBaseType::IsValid(qint32 Index) const
{
    // Code 0 is in range but not valid: with three texts only codes 1 and 2 are valid.
    return !OutOfBounds(Index) && Index != 0;
}

void TuIntegerBaseType::CheckRecsBounds(qint32 Index, const QString& Rtn) const
{
    if (OutOfBounds(Index))
        Error(QStringLiteral("Index out of bounds :") + QString::number(Index) + QLatin1Char('\r')
              + QStringLiteral("in rtn: ") + Rtn);
}

void TuIntegerBaseType::Error(const QString& Msg) const
{
    throw TuIntegerBaseTypeError(QStringLiteral("in Class: ") + FChildModuleClassName + QStringLiteral(" Error:")
                                 + QLatin1Char('\r') + Msg);
}

qint32 TuIntegerBaseType::GetCount() const
{
    return qint32(FTypesStringList.size());
}

QString TuIntegerBaseType::GetItem(qint32 Index) const
{
    if (OutOfBounds(Index))
        return QStringLiteral("Unknown : ") + QString::number(Index);
    return FTypesStringList.at(Index);
}

QString TuIntegerBaseType::GetText(qint32 index) const
{
    if (OutOfBounds(index))
        return QString::number(index) + _zS(QStringLiteral("-not found"));
    return FTypesStringList.at(index);
}

QString TuIntegerBaseType::GetTextWithValue(qint32 AValue) const
{
    const QString text = GetText(AValue);
    // An out-of-range code, such as 9, is returned as the not-found text with no number in front.
    // A code in range, such as 2 with the text "Open", gives "2 - Open".
    if (text.contains(_zS(QStringLiteral("-not found"))))
        return text;
    return QString::number(AValue) + QStringLiteral(" - ") + text;
}

qint32 TuIntegerBaseType::IndexOf(const QString& IntegerBaseType) const
{
    // The first pass compares with UTrimEq; the second compares the trimmed text without regard to
    // letter case. -1 when neither pass finds a match.
    for (qint32 code = 0; code < GetCount(); ++code) {
        if (UTrimEq(FTypesStringList.at(code), IntegerBaseType))
            return code;
    }
    // The list's own case-insensitive comparison also folds letters beyond a..z.
    const QString wanted = UTrim(IntegerBaseType);
    for (qint32 code = 0; code < GetCount(); ++code) {
        if (FTypesStringList.at(code).compare(wanted, Qt::CaseInsensitive) == 0)
            return code;
    }
    return -1;
}

void TuIntegerBaseType::GetTypeStrings(QStringList& iTstr) const
{
    // Appends to `iTstr`; what it already holds is kept.
    iTstr += FTypesStringList;
}

QString TuIntegerBaseType::GetFieldText(const tb::Field* AField) const
{
    if (!AField)
        return QStringLiteral("Null Field");
    // A null field, or a text field holding only blanks, gives the text of code 0.
    if (AField->isNull() || (AField->kind() == tb::FieldKind::Text && AField->asString().trimmed().isEmpty()))
        return GetText(0);
    return GetText(AField->asInteger());
}

void TuIntegerBaseType::GetReptDisplayText(const tb::Field* AField, QString& Text, bool DisplayText) const
{
    // DisplayText has no effect; the same text is returned either way.
    Q_UNUSED(DisplayText);
    Text = GetFieldText(AField);
}
