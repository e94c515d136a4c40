/*
 * Tests TfrmSelTimeForm, the modal hour and minute picker, and the ShowTimeDialog24 and
 * ShowTimeDialogAmPm entry points that open it from an AttachedButton on a TimeField. The
 * parameterised HourItems suite pins the mapping between hour-list positions and hours for both
 * clocks, and a round trip over all 24 hours checks hourOfItem against itemOfHour. Because the
 * dialogs run their own modal loop, whenPickerShows queues an action that runs inside that loop
 * against the active modal widget. The remaining tests cover picking items, accepting and
 * cancelling, and callers that are not a button attached to a TimeField.
 */
#include "console/time_field.h"
#include "console/time_picker.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <ostream>

using console::AttachedButton;
using console::TimeField;

namespace {

// One row of the hour list: its position, the clock, the label shown there and the hour from 0 to
// 23 it stands for.
struct HourCase {
    int position;
    bool military;
    QString item;
    int hour;
};

// Lets gtest print a readable case, such as the clock, position and label, when an assertion
// fails.
void PrintTo(const HourCase& c, std::ostream* os)
{
    *os << (c.military ? "military" : "am/pm") << " item " << c.position << " \"" << c.item.toStdString() << '"';
}

class HourItems : public ::testing::TestWithParam<HourCase> {};

TEST_P(HourItems, EachItemIsTheHourItsLabelNames)
{
    const HourCase& c = GetParam();
    TfrmSelTimeForm dialog(c.military);
    ASSERT_EQ(dialog.HrsLBx->count(), 24);
    EXPECT_EQ(dialog.HrsLBx->item(c.position)->text(), c.item);
    EXPECT_EQ(TfrmSelTimeForm::hourOfItem(c.position, c.military), c.hour);
    EXPECT_EQ(TfrmSelTimeForm::itemOfHour(c.hour, c.military), c.position);
}

// The am/pm list starts at "1 am". Position 11, "12 am", maps to hour 0, and position 23, "12 pm",
// maps to hour 12, so midnight and noon close each half. In the military list each position equals
// its hour.
INSTANTIATE_TEST_SUITE_P(
    Console, HourItems,
    ::testing::Values(HourCase{0, false, QStringLiteral("1 am"), 1}, HourCase{10, false, QStringLiteral("11 am"), 11},
                      HourCase{11, false, QStringLiteral("12 am"), 0}, HourCase{12, false, QStringLiteral("1 pm"), 13},
                      HourCase{22, false, QStringLiteral("11 pm"), 23},
                      HourCase{23, false, QStringLiteral("12 pm"), 12}, HourCase{0, true, QStringLiteral("00"), 0},
                      HourCase{9, true, QStringLiteral("09"), 9}, HourCase{12, true, QStringLiteral("12"), 12},
                      HourCase{23, true, QStringLiteral("23"), 23}),
    [](const auto& info) {
        // Names the instances from the parameter, for example AmPm11 or Military23.
        return (info.param.military ? std::string("Military") : std::string("AmPm"))
               + std::to_string(info.param.position);
    });

// Runs `act` on the picker once it is shown modally.
void whenPickerShows(std::function<void(TfrmSelTimeForm&)> act)
{
    // A zero-delay timer only fires once the event loop runs, which here is the modal loop the
    // dialog enters. By then activeModalWidget() returns the picker.
    QTimer::singleShot(0, qApp, [act] {
        auto* picker = qobject_cast<TfrmSelTimeForm*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        act(*picker);
    });
}

int rowOf(const QListWidget* list, const QString& text)
{
    // Returns -1 when no item has exactly this text; setCurrentRow(-1) then leaves no row
    // selected.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? -1 : list->row(found.first());
}

} // namespace

TEST(TimePicker, EveryHourShowsAtItsItemAndBack)
{
    for (const bool military : {false, true}) {
        for (int hour = 0; hour < 24; ++hour) {
            SCOPED_TRACE(hour);
            EXPECT_EQ(TfrmSelTimeForm::hourOfItem(TfrmSelTimeForm::itemOfHour(hour, military), military), hour);
        }
    }
    TfrmSelTimeForm dialog(false);
    ASSERT_EQ(dialog.MinsLbx->count(), 60);
    EXPECT_EQ(dialog.MinsLbx->item(0)->text(), QStringLiteral("00"));
    EXPECT_EQ(dialog.MinsLbx->item(59)->text(), QStringLiteral("59"));
}

TEST(TimePicker, PickingItemsBuildsTheTimeAndItsLabel)
{
    struct Case {
        bool military;
        QString hourItem;
        QString minuteItem;
        int hour;
        int minute;
        QString label;
    };
    const Case cases[] = {
        {false, QStringLiteral("12 pm"), QStringLiteral("30"), 12, 30, QStringLiteral("12:30 pm")},
        {false, QStringLiteral("12 am"), QStringLiteral("05"), 0, 5, QStringLiteral("12:05 am")},
        {false, QStringLiteral("11 pm"), QStringLiteral("59"), 23, 59, QStringLiteral("11:59 pm")},
        {true, QStringLiteral("00"), QStringLiteral("00"), 0, 0, QStringLiteral("00:00")},
        {true, QStringLiteral("17"), QStringLiteral("08"), 17, 8, QStringLiteral("17:08")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        TfrmSelTimeForm dialog(c.military);
        // Starting at 6:10 leaves TimeChanged false. Only choosing list items below changes the
        // selected time, its label and the flag.
        dialog.start(EncodeTime(6, 10, 0, 0));
        EXPECT_FALSE(dialog.TimeChanged);
        dialog.HrsLBx->setCurrentRow(rowOf(dialog.HrsLBx, c.hourItem));
        dialog.MinsLbx->setCurrentRow(rowOf(dialog.MinsLbx, c.minuteItem));
        // The seconds of the built time are always 0.
        EXPECT_EQ(dialog.SelectedTime, EncodeTime(c.hour, c.minute, 0, 0));
        EXPECT_EQ(dialog.TimeLb->text(), c.label);
        EXPECT_TRUE(dialog.TimeChanged);
    }
}

TEST(TimePicker, OpensOnTheFieldsTimeAndOkStoresItWithoutSeconds)
{
    struct Case {
        bool military;
        QTime fieldTime;
        QString hourItem;
        QString minuteItem;
    };
    const Case cases[] = {
        {false, QTime(0, 0), QStringLiteral("12 am"), QStringLiteral("00")},
        {true, QTime(0, 0), QStringLiteral("00"), QStringLiteral("00")},
        {false, QTime(7, 45, 30), QStringLiteral("7 am"), QStringLiteral("45")},
        {true, QTime(7, 45, 30), QStringLiteral("07"), QStringLiteral("45")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hourItem.toStdString());
        // The field's clock decides which entry point the case calls, so the list opened matches
        // the field's format.
        TimeField field(c.military ? TimeField::Clock::TwentyFourHour : TimeField::Clock::AmPm);
        field.setTime(c.fieldTime);
        AttachedButton button(&field);
        int changes = 0;
        QObject::connect(&field, &QTimeEdit::timeChanged, &field, [&changes] { ++changes; });
        QString shownHour, shownMinute, caption;
        whenPickerShows([&](TfrmSelTimeForm& picker) {
            shownHour = picker.HrsLBx->currentItem()->text();
            shownMinute = picker.MinsLbx->currentItem()->text();
            caption = picker.windowTitle();
            picker.accept();
        });
        // Accepting without picking returns true and stores the field's hour and minute with the
        // seconds dropped. timeChanged therefore fires only when the field had nonzero seconds:
        // 7:45:30 becomes 7:45 with one change, while 0:00 gives none.
        EXPECT_TRUE(c.military ? ShowTimeDialog24(&button) : ShowTimeDialogAmPm(&button));
        EXPECT_EQ(shownHour, c.hourItem);
        EXPECT_EQ(shownMinute, c.minuteItem);
        EXPECT_EQ(caption, QStringLiteral("Select Time"));
        EXPECT_EQ(field.time(), QTime(c.fieldTime.hour(), c.fieldTime.minute()));
        EXPECT_EQ(changes, c.fieldTime.second() == 0 ? 0 : 1);
    }
}

TEST(TimePicker, OkAfterPickingSetsTheFieldAndCancelLeavesIt)
{
    TimeField field(TimeField::Clock::AmPm);
    field.setTime(QTime(9, 15));
    AttachedButton button(&field);

    whenPickerShows([](TfrmSelTimeForm& picker) {
        picker.HrsLBx->setCurrentRow(rowOf(picker.HrsLBx, QStringLiteral("3 pm")));
        picker.MinsLbx->setCurrentRow(40);
        // Rejecting after picking returns false and leaves both the time and the "09:15 AM" text
        // untouched.
        picker.reject();
    });
    EXPECT_FALSE(ShowTimeDialogAmPm(&button));
    EXPECT_EQ(field.time(), QTime(9, 15));
    EXPECT_EQ(field.text(), QStringLiteral("09:15 AM"));

    whenPickerShows([](TfrmSelTimeForm& picker) {
        picker.HrsLBx->setCurrentRow(rowOf(picker.HrsLBx, QStringLiteral("3 pm")));
        picker.MinsLbx->setCurrentRow(40);
        // Pressing the button found by the object name "OkBtn" commits the picked 3 pm and 40
        // minutes as 15:40.
        picker.findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    });
    EXPECT_TRUE(ShowTimeDialogAmPm(&button));
    EXPECT_EQ(field.time(), QTime(15, 40));
}

TEST(TimePicker, OnlyAnAttachedButtonOfATimeFieldOpensIt)
{
    // dialogs records the texts of the message boxes shown while it is in scope.
    ui::Script dialogs;
    QPushButton plain;
    QLineEdit notATime;
    AttachedButton onText(&notATime);
    AttachedButton onNothing(nullptr);
    // The four callers are a plain button, a button attached to a line edit, a button attached to
    // nothing and a null pointer. Each is refused, shows the same message, and leaves no modal
    // widget open.
    for (QWidget* button : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&onText),
                            static_cast<QWidget*>(&onNothing), static_cast<QWidget*>(nullptr)})
        EXPECT_FALSE(ShowTimeDialog24(button));
    EXPECT_EQ(dialogs.texts(), QStringList(4, QStringLiteral("Invalid Request to display time dialog to set time")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
