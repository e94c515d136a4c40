/*
 * Reads numbers typed into fields and provides SpinEdit, a spin box that keeps its text exactly as
 * typed. validate accepts any input, and the number is read from the line edit only when asked
 * for. readFieldNumber sorts a field into empty, not a number, out of range or a number. Stepping
 * reads the current text, moves the value within the set range and writes the result back.
 */
#include "console/spin_edit.h"

#include "common/strings.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace console {

int textToInt(const QString& text, bool* ok)
{
    bool converted = false;
    const int value = strings::trimControls(text).toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

FieldNumber readFieldNumber(const QString& text, int lowest, int highest)
{
    const QString trimmed = strings::trimControls(text);
    if (trimmed.isEmpty())
        return {FieldNumber::Verdict::Empty};
    // One leading sign is allowed, so "-" or "+" on its own has no digits and counts as not a
    // number.
    const qsizetype firstDigit = (trimmed.front() == QLatin1Char('+') || trimmed.front() == QLatin1Char('-')) ? 1 : 0;
    if (firstDigit == trimmed.size())
        return {FieldNumber::Verdict::NotANumber};
    for (qsizetype i = firstDigit; i < trimmed.size(); ++i)
        if (trimmed.at(i) < QLatin1Char('0') || trimmed.at(i) > QLatin1Char('9'))
            return {FieldNumber::Verdict::NotANumber};
    bool ok = false;
    const int value = textToInt(trimmed, &ok);
    if (!ok)
        return {FieldNumber::Verdict::OutOfRange}; // digits beyond the 32-bit range
    // A value outside the range still comes back with its flag set, so a caller can show it: "120"
    // with range 0..99 gives OutOfRange and 120.
    if (value < lowest || value > highest)
        return {FieldNumber::Verdict::OutOfRange, value, true};
    return {FieldNumber::Verdict::Number, value, true};
}

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString SpinEdit::text() const
{
    return lineEdit()->text();
}

void SpinEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
}

int SpinEdit::number(bool* ok) const
{
    return textToInt(text(), ok);
}

int SpinEdit::numberOrZero() const
{
    return textToInt(text(), nullptr);
}

void SpinEdit::setRange(int lowest, int highest)
{
    m_lowest = lowest;
    // A reversed range collapses to its lowest value: setRange(5, 2) keeps 5..5.
    m_highest = std::max(lowest, highest);
}

void SpinEdit::stepBy(int steps)
{
    if (steps == 0)
        return;
    // The sum is done in 64 bits, so adding steps near the int limits cannot overflow before
    // clamping. Text that is not a number counts as 0, so stepping up from "abc" with range 1..10
    // gives 1.
    const qint64 next = qBound(qint64(m_lowest), qint64(numberOrZero()) + steps, qint64(m_highest));
    setText(QString::number(next));
    if (steps < 0)
        emit downClicked();
    else
        emit upClicked();
}

void SpinEdit::setShownDigits(int digits)
{
    m_shownDigits = qMax(digits, 1);
    updateGeometry();
}

QSize SpinEdit::sizeHint() const
{
    QSize size = QAbstractSpinBox::sizeHint();
    // Wide enough for m_shownDigits zeros plus 28 pixels, and never narrower than the base size
    // hint.
    size.setWidth(qMax(size.width(), fontMetrics().horizontalAdvance(QString(m_shownDigits, QLatin1Char('0'))) + 28));
    return size;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinEdit::validate(QString& input, int& pos) const
{
    Q_UNUSED(input);
    Q_UNUSED(pos);
    return QValidator::Acceptable;
}

} // namespace console
