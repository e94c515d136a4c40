#pragma once

#include "common/datetime.h"

#include <QPointer>
#include <QTimeEdit>
#include <QToolButton>

// A masked time-of-day field ("hh:mm AM" on the 12-hour clock, or "hh:mm" on the 24-hour one)
// and the small button attached beside it that opens the time picker on it. The field is one
// stop of the Tab key (its parts are reached with the arrow keys, or by typing); the button is
// the next stop.
namespace console {

class TimeField final : public QTimeEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeField)
public:
    enum class Clock { AmPm, TwentyFourHour };
    explicit TimeField(Clock clock, QWidget* parent = nullptr);

    Clock clock() const { return m_clock; }
    // The time of day of a day-based date-time value (the date part is dropped).
    TDateTime timeValue() const;
    void setTimeValue(TDateTime value);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    Clock m_clock;
};

class AttachedButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttachedButton)
public:
    explicit AttachedButton(QWidget* attached, QWidget* parent = nullptr);
    QWidget* attached() const { return m_attached; }

private:
    QPointer<QWidget> m_attached;
};

} // namespace console
