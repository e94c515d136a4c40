#include "console/time_field.h"

namespace console {

TimeField::TimeField(Clock clock, QWidget* parent) : QTimeEdit(parent), m_clock(clock)
{
    setDisplayFormat(clock == Clock::AmPm ? QStringLiteral("hh:mm AP") : QStringLiteral("hh:mm"));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setWrapping(true);
}

TDateTime TimeField::timeValue() const
{
    return datetime::fromQTime(time());
}

void TimeField::setTimeValue(TDateTime value)
{
    setTime(datetime::toQTime(TimeOf(value)));
}

bool TimeField::focusNextPrevChild(bool next)
{
    // A time edit moves between its hours, minutes and AM/PM on Tab; here Tab leaves the field.
    return QWidget::focusNextPrevChild(next);
}

AttachedButton::AttachedButton(QWidget* attached, QWidget* parent) : QToolButton(parent), m_attached(attached)
{
    setText(QStringLiteral("..."));
    setFocusPolicy(Qt::StrongFocus); // reached by Tab like any button
    if (attached)
        setEnabled(attached->isEnabled());
}

} // namespace console
