#pragma once

#include <QLabel>

class QTimer;

// A short notice that floats over its window and goes by itself: a rounded blue
// box with white text, shown without taking the focus.
namespace console {

class FloatingNotice final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatingNotice)
public:
    explicit FloatingNotice(QWidget* parent);
    // Shows `html` (a rich-text paragraph) for `milliseconds`, centred across the parent.
    void showMessage(const QString& html, int milliseconds);

private:
    QTimer* m_timer;
};

} // namespace console
