/*
 * Shows short rich-text notices over a parent window. The constructor styles the label, lets mouse
 * events pass through it and ties a single-shot timer to hide(). Each showMessage sets the text,
 * sizes and places the label, and restarts that timer, so a new notice replaces the old one and
 * gets its full period.
 */
#include "console/floating_notice.h"

#include <QTimer>

namespace console {

FloatingNotice::FloatingNotice(QWidget* parent) : QLabel(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("floatingNotice"));
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-family: Tahoma, 'DejaVu Sans', sans-serif;"
        " font-weight: bold; padding: 6px 18px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(104,159,242), stop:1 rgb(0,45,150));"
        " border: 1px solid rgb(0,45,150); border-radius: 6px; }"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void FloatingNotice::showMessage(const QString& html, int milliseconds)
{
    setText(html);
    adjustSize();
    const QWidget* host = parentWidget();
    // The label is at least 260 by 34 pixels, and it needs a parent widget because the parent's
    // size decides where it goes.
    const int width = qMax(sizeHint().width(), 260);
    resize(width, qMax(sizeHint().height(), 34));
    move((host->width() - width) / 2, host->height() / 3);
    raise();
    show();
    m_timer->start(milliseconds);
}

} // namespace console
