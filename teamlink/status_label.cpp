#include "teamlink/status_label.h"

#include <QPainter>
#include <QTextLayout>

namespace teamlink {

namespace {

constexpr int innerMargin = 2;

// The text as it fits `lines` lines of `width`: wrapped at word boundaries and at its own line
// ends, the last line cut with "..." when more follows.
QStringList fitted(const QString& text, const QFont& font, int width, int lines)
{
    const QFontMetrics metrics(font);
    if (lines == 1)
        return {metrics.elidedText(QString(text).remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                   Qt::ElideRight, width)};
    QStringList shown;
    const QStringList paragraphs = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (shown.size() == lines - 1) {
                // The last line takes the rest of the text, cut to the width.
                QString rest = paragraph.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs.at(q);
                shown << metrics.elidedText(rest, Qt::ElideRight, width);
                layout.endLayout();
                return shown;
            }
            shown << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return shown;
}

} // namespace

StatusLabel::StatusLabel(int lines, QWidget* parent) : QFrame(parent), m_lines(qMax(1, lines))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Opaque, as a display field: a new text repaints the label alone, not the group boxes and
    // tabs behind it.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_frameEnd.setSingleShot(true);
    connect(&m_frameEnd, &QTimer::timeout, this, [this] { drawSoon(); });
}

void StatusLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_shownValid = false;
    // A drawing already due shows this text too.
    if (m_frameEnd.isActive())
        return;
    const qint64 since = m_lastPaint.isValid() ? m_lastPaint.elapsed() : qint64(kFrameMs);
    if (since >= kFrameMs)
        drawSoon();
    else
        m_frameEnd.start(int(kFrameMs - since));
}

void StatusLabel::setTextAndDraw(const QString& text)
{
    const bool due = !m_frameEnd.isActive() && (!m_lastPaint.isValid() || m_lastPaint.elapsed() >= kFrameMs);
    setText(text);
    if (due && isVisible())
        repaint();
}

void StatusLabel::drawSoon()
{
    // The frame starts with the request: texts that come before the drawing is done are drawn
    // by it or by the next frame, never each by a drawing of its own.
    m_lastPaint.start();
    update();
}

void StatusLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize StatusLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.averageCharWidth() * 40 + 2 * (frameWidth() + innerMargin),
            metrics.lineSpacing() * m_lines + 2 * (frameWidth() + innerMargin)};
}

QSize StatusLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 8, sizeHint().height()};
}

void StatusLabel::paintEvent(QPaintEvent* event)
{
    m_lastPaint.start();
    QFrame::paintEvent(event);
    if (m_text.isEmpty())
        return;
    const QRect area = contentsRect().adjusted(innerMargin, innerMargin, -innerMargin, -innerMargin);
    if (!m_shownValid) {
        m_shown.clear();
        for (const QString& line : fitted(m_text, font(), area.width(), m_lines)) {
            QStaticText shown(line);
            shown.setTextFormat(Qt::PlainText);
            shown.prepare(QTransform(), font());
            m_shown << shown;
        }
        m_shownValid = true;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int lineHeight = fontMetrics().lineSpacing();
    const int height = lineHeight * int(m_shown.size());
    int top = area.top();
    if (m_alignment & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top += area.height() - height;
    for (const QStaticText& line : std::as_const(m_shown)) {
        const int width = int(line.size().width());
        int left = area.left();
        if (m_alignment & Qt::AlignHCenter)
            left += (area.width() - width) / 2;
        else if (m_alignment & Qt::AlignRight)
            left += area.width() - width;
        painter.drawStaticText(left, top + (lineHeight - int(line.size().height())) / 2, line);
        top += lineHeight;
    }
}

void StatusLabel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_shownValid = false;
}

void StatusLabel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_shownValid = false;
        // A new font or style changes the height of the lines: that one change lays the window out.
        updateGeometry();
    }
}

} // namespace teamlink
