#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QTimer>

// Widget code (teamlink_ui).
namespace teamlink {

// A label for a text that changes all the time (the record in hand, the status line, the idle
// countdown), drawn as a display field. Its size does not follow its text: a new text repaints
// the label and nothing else, where a QLabel would have the whole window laid out again at the
// next event. The text is wrapped into the label's lines at word boundaries (and at line ends
// in it); what does not fit is cut with "...".
//
// A new text is drawn at the next event, unless the label was drawn less than a frame
// (kFrameMs) ago: then it is drawn once that frame is over, with the text it has by then. A text
// that changes with every record (thousands a second) is drawn at screen speed rather than at
// record speed; text() always gives the newest text, and repaint() still draws at once.
// setTextAndDraw draws a text after a quiet spell at once, and otherwise at the frame's end.
class StatusLabel final : public QFrame {
    Q_OBJECT
public:
    explicit StatusLabel(int lines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // As setText, but a text after a quiet spell is drawn before this returns, for a line that
    // must be on the screen at once even when no event is handled for a while after it. Within
    // a frame of the last drawing the text waits for that frame's end like any other, so that a
    // line set for every record still costs one drawing a frame.
    void setTextAndDraw(const QString& text);
    void clear() { setText(QString()); }
    void setAlignment(Qt::Alignment alignment);

    // The shortest time between two drawings caused by new texts.
    static constexpr int kFrameMs = 40;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSoon();

    int m_lines;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_text;
    // The text as drawn, worked out again only when the text, the width or the font changes.
    QList<QStaticText> m_shown;
    bool m_shownValid = false;
    QElapsedTimer m_lastPaint; // since the last drawing, or the last request for one
    QTimer m_frameEnd;         // draws a text that came within a frame of the last drawing
};

} // namespace teamlink
