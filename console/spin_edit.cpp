#include "console/spin_edit.h"

#include "common/strings.h"

#include <QLineEdit>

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

void SpinEdit::stepBy(int steps)
{
    if (steps == 0)
        return;
    const qint64 next = qBound(qint64(std::numeric_limits<int>::min()), qint64(numberOrZero()) + steps,
                               qint64(std::numeric_limits<int>::max()));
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
