#pragma once

#include <QAbstractSpinBox>

#include <limits>

// A number field with up and down arrows whose text is free: what is typed is kept as typed,
// never corrected, and judged only when the dialog saves (a text that is no whole number within
// the field's range is then refused, naming the field). The arrows step the number the text
// holds (a text that is not a number counts as 0) by one and stop at the field's range (the
// 32-bit range unless set): a value outside it is brought to its nearer end. Each step is
// reported, down or up.
namespace console {

class SpinEdit final : public QAbstractSpinBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinEdit)
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The text as a whole number; `ok` false when it is not one.
    int number(bool* ok = nullptr) const;
    // The text as a whole number, 0 when it is not one (the arrows' reading).
    int numberOrZero() const;

    // The values the field takes (its arrows stop there, the dialog refuses others); lowest
    // no higher than highest.
    void setRange(int lowest, int highest);
    int minimum() const { return m_lowest; }
    int maximum() const { return m_highest; }

    void stepBy(int steps) override;
    // Wide enough for this many digits (4 unless set); a longer number scrolls in the field.
    void setShownDigits(int digits);
    QSize sizeHint() const override;

signals:
    void downClicked();
    void upClicked();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    int m_shownDigits = 4;
    int m_lowest = std::numeric_limits<int>::min();
    int m_highest = std::numeric_limits<int>::max();
};

// The whole number a field's text holds (blanks around it allowed, decimal, 32-bit); `ok` false
// when it holds none.
int textToInt(const QString& text, bool* ok);

// What a field's text is against the range `lowest` to `highest`: a whole number within it
// (Number, with `value`), nothing (Empty), no whole number at all (NotANumber: letters, a
// fraction, a hexadecimal or non-ASCII digit), or a whole number outside it (OutOfRange; also one
// too large or too small for 32 bits, whose `value` is then 0).
struct FieldNumber {
    enum class Verdict { Number, Empty, NotANumber, OutOfRange };
    Verdict verdict;
    int value = 0;
    bool fits = false; // a 32-bit number (Number, and OutOfRange within the 32-bit range)
};
FieldNumber readFieldNumber(const QString& text, int lowest, int highest);

} // namespace console
