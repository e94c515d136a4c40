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

AttachedButton::AttachedButton(QWidget* attached, QWidget* parent) : QToolButton(parent), m_attached(attached)
{
    setText(QStringLiteral("..."));
    setFocusPolicy(Qt::NoFocus);
    if (attached)
        setEnabled(attached->isEnabled());
}

} // namespace console
