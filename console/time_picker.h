#pragma once

#include "common/datetime.h"

#include <QDialog>

class QLabel;
class QListWidget;

// The time picker: sets the time of a time field by picking an hour and a minute from two
// lists, on the 24-hour clock ("00".."23") or the 12-hour one ("1 am".."12 am", "1 pm".."12 pm",
// where 12 am is midnight and 12 pm noon). Opened from a time field's attached button.
class TfrmSelTimeForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmSelTimeForm)
public:
    explicit TfrmSelTimeForm(bool militaryTimeFormat, QWidget* parent = nullptr);

    // Shows `time`'s hour and minute (its seconds dropped) as the selection.
    void start(TDateTime time);

    // The hour an item of the hour list stands for, and the item that shows an hour.
    static int hourOfItem(int position, bool militaryTimeFormat);
    static int itemOfHour(int hour, bool militaryTimeFormat);

    TDateTime SelectedTime = 0.0; // the time being built
    TDateTime OriginalTime = 0.0; // the field's time when the picker opened
    bool TimeChanged = false;     // SelectedTime differs from OriginalTime (informative)
    bool MilitaryTimeFormat = false;

    QLabel* TimeLb = nullptr;
    QListWidget* HrsLBx = nullptr;
    QListWidget* MinsLbx = nullptr;

private:
    void computeSelection();
};

// Opens the picker on the time field attached to `button` (a console::AttachedButton); on OK
// the field takes the picked time. Any other widget only gets the message "Invalid Request to
// display time dialog to set time". True when the field was set.
bool ShowTimeDialog(QWidget* button, bool militaryTimeFormat);
bool ShowTimeDialog24(QWidget* button);
bool ShowTimeDialogAmPm(QWidget* button);
