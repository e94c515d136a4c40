#pragma once

#include <QAbstractSpinBox>

// A number field with up and down arrows whose text is free: what is typed is kept as typed
// and converted only when the dialog saves (a text that is not a number then gets the
// setting's fallback). The arrows step the number the text holds (a text that is not a number
// counts as 0) by one, within the 32-bit range, and report a step down so that the dialog can
// apply the field's floor.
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
};

// The whole number a field's text holds (blanks around it allowed, decimal, 32-bit); `ok` false
// when it holds none.
int textToInt(const QString& text, bool* ok);

} // namespace console
