/*
 * Implements the time picker: a column list of hours (24-hour or 12-hour labels) and one of 60
 * minutes, under a large label that shows the time being built. start seeds both lists' current
 * rows from a time. Any selection change in either list then recomputes SelectedTime, the label
 * and TimeChanged through computeSelection. hourOfItem and itemOfHour convert between a row of the
 * hour list and a clock hour, and differ from the identity only on the 12-hour clock.
 * ShowTimeDialog finds the QTimeEdit behind an attached button, runs the picker modally on its
 * time and writes the pick back only on OK.
 */
#include "console/time_picker.h"

#include "console/console_routines.h"
#include "console/time_field.h"
#include "platform/ui/ui.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// The height of every row; both the grid and each list's fixed height are computed from it.
constexpr int kRowHeight = 22;

// A list laid out in `columns` columns, filled column by column, with every item in view.
QListWidget* makeColumnList(const QStringList& items, int columns, int cellWidth, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Fixed);
    list->setMovement(QListView::Static);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setGridSize(QSize(cellWidth, kRowHeight));
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(cellWidth, kRowHeight));
    }
    // Rows is the ceiling of items over columns: 24 hours in 3 columns give 8 rows, 60 minutes in
    // 6 give 10. The fixed size holds exactly that grid plus the frame on both sides and 2 spare
    // pixels, so with scroll bars off every item stays in view and each column fills top to
    // bottom.
    const int rows = int((items.size() + columns - 1) / columns);
    const int frame = 2 * list->frameWidth();
    list->setFixedSize(columns * cellWidth + frame + 2, rows * kRowHeight + frame + 2);
    return list;
}

} // namespace

// On the 12-hour clock rows 0..11 are "1 am".."12 am" and rows 12..23 "1 pm".."12 pm". Row 0 gives
// 1, row 11 gives 0 (midnight), row 12 gives 12 + 1 = 13, row 22 gives 23, and row 23 gives 12 +
// 12 % 12 = 12 (noon).
int TfrmSelTimeForm::hourOfItem(int position, bool militaryTimeFormat)
{
    if (militaryTimeFormat)
        return position;
    if (position < 12)
        return (position + 1) % 12;
    return 12 + (position - 11) % 12;
}

// The inverse, for an hour 0..23: hour 0 gives 11 % 12 = row 11 ("12 am"), hour 1 gives row 0,
// hour 12 gives 23 % 12 + 12 = row 23 ("12 pm"), and hour 13 gives 0 + 12 = row 12 ("1 pm").
int TfrmSelTimeForm::itemOfHour(int hour, bool militaryTimeFormat)
{
    if (militaryTimeFormat)
        return hour;
    return (hour + 11) % 12 + (hour >= 12 ? 12 : 0);
}

TfrmSelTimeForm::TfrmSelTimeForm(bool militaryTimeFormat, QWidget* parent)
    : QDialog(parent)
    , MilitaryTimeFormat(militaryTimeFormat)
{
    setObjectName(QStringLiteral("frmSelTimeForm"));
    setWindowTitle(QStringLiteral("Select Times"));

    QStringList hours;
    // The 24-hour labels run "00".."23", so row and hour coincide.
    if (militaryTimeFormat) {
        for (int h = 0; h < 24; ++h)
            hours << RightPart(QStringLiteral("0") + QString::number(h), 2);
    } else {
        // The am block comes before the pm block, which is the row order hourOfItem and itemOfHour
        // assume.
        for (const char* half : {" am", " pm"})
            for (int n = 1; n <= 12; ++n)
                hours << QString::number(n) + QLatin1String(half);
    }
    QStringList minutes;
    for (int m = 0; m < 60; ++m)
        minutes << RightPart(QStringLiteral("0") + QString::number(m), 2);

    TimeLb = new QLabel(this);
    TimeLb->setObjectName(QStringLiteral("TimeLb"));
    TimeLb->setAlignment(Qt::AlignCenter);
    QFont big = TimeLb->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    TimeLb->setFont(big);
    TimeLb->setFrameShape(QFrame::Panel);
    TimeLb->setFrameShadow(QFrame::Sunken);
    TimeLb->setMinimumHeight(TimeLb->fontMetrics().height() + 12);

    // 12-hour labels such as "12 pm" need wider cells than two-digit ones.
    HrsLBx = makeColumnList(hours, 3, militaryTimeFormat ? 40 : 56, this);
    HrsLBx->setObjectName(QStringLiteral("HrsLBx"));
    MinsLbx = makeColumnList(minutes, 6, 36, this);
    MinsLbx->setObjectName(QStringLiteral("MinsLbx"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkBtn"));
    // As the default button, OK is what Enter triggers in the dialog.
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(TimeLb, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Hours"), this), 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("Minutes"), this), 1, 1);
    layout->addWidget(HrsLBx, 2, 0, Qt::AlignTop);
    layout->addWidget(MinsLbx, 2, 1, Qt::AlignTop);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // The dialog takes its layout's size and cannot be resized, matching the fixed-size lists.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected after the lists are filled; computeSelection does nothing until both lists have a
    // selection.
    connect(HrsLBx, &QListWidget::itemSelectionChanged, this, &TfrmSelTimeForm::computeSelection);
    connect(MinsLbx, &QListWidget::itemSelectionChanged, this, &TfrmSelTimeForm::computeSelection);
}

// OriginalTime is set first so that TimeChanged compares against it. For 14:37:20 on the 12-hour
// clock, hour row 13 ("2 pm") and minute row 37 are selected. Because the built time has no
// seconds, TimeChanged is true here even before any pick. The closing call covers rows whose
// selection did not change, since then no signal fires.
void TfrmSelTimeForm::start(TDateTime time)
{
    OriginalTime = time;
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(time, hour, minute, second, msec);
    HrsLBx->setCurrentRow(itemOfHour(hour, MilitaryTimeFormat));
    MinsLbx->setCurrentRow(minute);
    computeSelection();
}

// The hour row is converted to a clock hour and combined with the minute row into a time with zero
// seconds and milliseconds; the label shows it in the format of the dialog's clock.
void TfrmSelTimeForm::computeSelection()
{
    const QList<QListWidgetItem*> hour = HrsLBx->selectedItems();
    const QList<QListWidgetItem*> minute = MinsLbx->selectedItems();
    if (hour.isEmpty() || minute.isEmpty())
        return;
    SelectedTime =
        EncodeTime(hourOfItem(HrsLBx->row(hour.first()), MilitaryTimeFormat), MinsLbx->row(minute.first()), 0, 0);
    TimeLb->setText(
        FormatDateTime(MilitaryTimeFormat ? QStringLiteral("hh:nn") : QStringLiteral("h:nn am/pm"), SelectedTime));
    TimeChanged = SelectedTime != OriginalTime;
}

// qobject_cast yields null both for a widget of another type and for null, so a wrong button, a
// vanished field (the QPointer clears) or a field that is no QTimeEdit all end in the message.
bool ShowTimeDialog(QWidget* button, bool militaryTimeFormat)
{
    auto* attachedButton = qobject_cast<console::AttachedButton*>(button);
    auto* field = attachedButton ? qobject_cast<QTimeEdit*>(attachedButton->attached()) : nullptr;
    if (!field) {
        ui::showMessage(QStringLiteral("Invalid Request to display time dialog to set time"));
        return false;
    }

    // The dialog lives on the stack for its modal run; the field is left untouched unless OK is
    // pressed.
    TfrmSelTimeForm dialog(militaryTimeFormat);
    dialog.setWindowTitle(QStringLiteral("Select Time"));
    dialog.start(datetime::fromQTime(field->time()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    field->setTime(datetime::toQTime(dialog.SelectedTime));
    return true;
}

// Fixed-clock variants for buttons that take only the widget.
bool ShowTimeDialog24(QWidget* button)
{
    return ShowTimeDialog(button, true);
}

bool ShowTimeDialogAmPm(QWidget* button)
{
    return ShowTimeDialog(button, false);
}
