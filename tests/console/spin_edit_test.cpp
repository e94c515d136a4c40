/*
 * Tests the SpinEdit widget and the free parsers console::textToInt and console::readFieldNumber.
 * The type and key helpers build synthetic key events and deliver them with
 * QApplication::sendEvent, so each widget reaction has happened by the next line. The widget tests
 * check that typed text survives focus loss and Return, and that Up and Down step the number, stop
 * at the field's range and emit upClicked or downClicked. The parser tests are tables of input
 * strings with their expected success flag, value and verdict.
 */
#include "console/spin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

using console::SpinEdit;

namespace {

// Each character goes out as a press and release pair with key code 0 and the character as the
// event text, so the widget gets plain text input rather than a named key.
void type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Sends a named key such as an arrow or Return with no event text, so only the key code can drive
// the widget.
void key(QWidget* target, int code)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST(SpinEdit, TypedTextStaysAsTypedThroughEditingAndFocusLoss)
{
    SpinEdit edit;
    edit.show();
    // Clearing first makes the typed characters the whole content, whatever text the widget starts
    // with.
    edit.setText(QString());
    type(&edit, QStringLiteral("1x 2"));
    EXPECT_EQ(edit.text(), QStringLiteral("1x 2"));
    // Focus loss and Return are the points where a spin field could reformat or replace its text;
    // the expectation after them shows the text still reads exactly as typed.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &out);
    key(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QStringLiteral("1x 2"));
    // ok starts true so that the false expected below proves number() wrote it for the unparsable
    // "1x 2".
    bool ok = true;
    edit.number(&ok);
    EXPECT_FALSE(ok);
}

TEST(SpinEdit, ArrowKeysStepTheNumberAndReportAStepDown)
{
    SpinEdit edit;
    edit.show();
    int downs = 0, ups = 0;
    QObject::connect(&edit, &SpinEdit::downClicked, &edit, [&downs] { ++downs; });
    QObject::connect(&edit, &SpinEdit::upClicked, &edit, [&ups] { ++ups; });

    edit.setText(QStringLiteral("abc"));
    key(&edit, Qt::Key_Up); // a text that is not a number counts as 0
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    // Surrounding spaces are accepted: " 120 " reads as 120, so Down gives "119".
    edit.setText(QStringLiteral(" 120 "));
    key(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), QStringLiteral("119"));
    // At the lowest int value Down leaves the text as it is instead of wrapping, yet still emits
    // downClicked: downs reaches 2 from this press and the one above, while ups is 1 from the
    // first press.
    edit.setText(QStringLiteral("-2147483648"));
    key(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), QStringLiteral("-2147483648"));
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 2);

    // A read-only field ignores the arrows entirely: neither the text nor the downClicked count
    // changes.
    edit.setReadOnly(true);
    edit.setText(QStringLiteral("5"));
    key(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    EXPECT_EQ(downs, 2);
}

TEST(SpinEdit, TextToIntTakesWholeDecimalNumbersOnly)
{
    struct Case {
        QString text;
        bool ok;
        int value;
    };
    // Leading and trailing whitespace and a leading sign are accepted, and the largest int parses.
    // One past it, hex, a decimal point, empty text, an inner space and a digit outside ASCII are
    // all refused, and a refusal returns 0.
    const Case cases[] = {
        {QStringLiteral("42"), true, 42},         {QStringLiteral(" -7\t"), true, -7},
        {QStringLiteral("+3"), true, 3},          {QStringLiteral("2147483647"), true, 2147483647},
        {QStringLiteral("2147483648"), false, 0}, {QStringLiteral("0x10"), false, 0},
        {QStringLiteral("1.0"), false, 0},        {QStringLiteral(""), false, 0},
        {QStringLiteral("1 2"), false, 0},        {QStringLiteral("\u0661"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // ok is seeded with the opposite of the expected flag, so the check proves textToInt set
        // it in each case.
        bool ok = !c.ok;
        EXPECT_EQ(console::textToInt(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(SpinEdit, ArrowsStopAtTheFieldsRangeAndBringAValueOutsideItToTheNearerEnd)
{
    struct Case {
        const char* name;
        QString text;
        int key;
        QString after;
    };
    // With the range 10 to 512, a value at an end stays put and a value outside jumps to the
    // nearer end: 99999 with Down gives 512 and -20 with Up gives 10. Text that is not an int
    // counts as 0, which is below 10, so either key gives 10.
    const Case cases[] = {
        {"down at the least", QStringLiteral("10"), Qt::Key_Down, QStringLiteral("10")},
        {"down inside", QStringLiteral("11"), Qt::Key_Down, QStringLiteral("10")},
        {"up at the most", QStringLiteral("512"), Qt::Key_Up, QStringLiteral("512")},
        {"down from above", QStringLiteral("99999"), Qt::Key_Down, QStringLiteral("512")},
        {"up from below", QStringLiteral("-20"), Qt::Key_Up, QStringLiteral("10")},
        {"not a number counts as 0", QStringLiteral("abc"), Qt::Key_Down, QStringLiteral("10")},
        {"beyond 32 bits counts as 0", QStringLiteral("99999999999"), Qt::Key_Up, QStringLiteral("10")},
    };
    // One widget serves all cases because setText replaces the whole value before each key press.
    SpinEdit edit;
    edit.setRange(10, 512);
    edit.show();
    EXPECT_EQ(edit.minimum(), 10);
    EXPECT_EQ(edit.maximum(), 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit.setText(c.text);
        key(&edit, c.key);
        EXPECT_EQ(edit.text(), c.after);
    }
}

TEST(SpinEdit, AFieldsTextIsAWholeNumberWithinItsRangeOrSaysWhyNot)
{
    using Verdict = console::FieldNumber::Verdict;
    struct Case {
        QString text;
        Verdict verdict;
        int value;
        bool fits;
    };
    // Read against the range 0 to 100. A parsed value outside the range keeps its number with fits
    // true, but text too large for an int gives value 0 and fits false. Blank or whitespace-only
    // text is Empty, and a bare sign is NotANumber.
    const Case cases[] = {
        {QStringLiteral("42"), Verdict::Number, 42, true},
        {QStringLiteral(" +7\t"), Verdict::Number, 7, true},
        {QStringLiteral("0"), Verdict::Number, 0, true},
        {QStringLiteral("100"), Verdict::Number, 100, true},
        {QStringLiteral(""), Verdict::Empty, 0, false},
        {QStringLiteral(" \t "), Verdict::Empty, 0, false},
        {QStringLiteral("abc"), Verdict::NotANumber, 0, false},
        {QStringLiteral("-"), Verdict::NotANumber, 0, false},
        {QStringLiteral("+"), Verdict::NotANumber, 0, false},
        {QStringLiteral("1.5"), Verdict::NotANumber, 0, false},
        {QStringLiteral("1 2"), Verdict::NotANumber, 0, false},
        {QStringLiteral("0x10"), Verdict::NotANumber, 0, false},
        {QStringLiteral("\u0661"), Verdict::NotANumber, 0, false},
        {QStringLiteral("-1"), Verdict::OutOfRange, -1, true},
        {QStringLiteral("101"), Verdict::OutOfRange, 101, true},
        {QStringLiteral("2147483647"), Verdict::OutOfRange, 2147483647, true},
        {QStringLiteral("-2147483648"), Verdict::OutOfRange, -2147483648, true},
        {QStringLiteral("2147483648"), Verdict::OutOfRange, 0, false},
        {QStringLiteral("99999999999"), Verdict::OutOfRange, 0, false},
        {QStringLiteral("-99999999999999999999999"), Verdict::OutOfRange, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const console::FieldNumber read = console::readFieldNumber(c.text, 0, 100);
        EXPECT_EQ(read.verdict, c.verdict);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.fits, c.fits);
    }
}
