// Teamlink's display fields for texts that change with every record: drawn at screen speed,
// never behind their newest text for longer than a frame.
#include "teamlink/status_label.h"

#include "common/waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Counts the label's drawings and the text it had at the last one.
class Paints : public QObject {
public:
    explicit Paints(teamlink::StatusLabel& label) : m_label(label) { label.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            lastText = m_label.text();
        }
        return false;
    }
    int count = 0;
    QString lastText;

private:
    teamlink::StatusLabel& m_label;
};

class StatusLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_label = new teamlink::StatusLabel(1, &m_window);
        layout->addWidget(m_label);
        m_window.resize(400, 80);
        m_window.show();
        waits::pumpUntil([] { return false; }, 100, 10);
    }
    static void pumpFor(int ms) { waits::pumpUntil([] { return false; }, ms, 5); }

    QWidget m_window;
    teamlink::StatusLabel* m_label = nullptr;
};

// A text after a quiet spell is drawn at the next event, without waiting for a frame.
TEST_F(StatusLabelTest, ATextAfterAQuietSpellIsDrawnAtTheNextEvent)
{
    Paints paints(*m_label);
    for (const QString& text : {QStringLiteral("Last1, First1"), QStringLiteral("Last2, First2")}) {
        pumpFor(2 * teamlink::StatusLabel::kFrameMs);
        const int before = paints.count;
        m_label->setText(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count, before + 1);
        EXPECT_EQ(paints.lastText, text);
    }
}

// Thousands of texts a second, with events handled after each as the upload walk does: the
// label is drawn about once a frame, text() is always the newest, and the last text is drawn
// within a frame of the end; repaint() draws at once.
TEST_F(StatusLabelTest, TextsFasterThanTheScreenAreDrawnOnceAFrameAndTheLastOneIsShown)
{
    Paints paints(*m_label);
    QElapsedTimer clock;
    clock.start();
    int texts = 0;
    QString last;
    while (clock.elapsed() < 400) {
        last = QStringLiteral("Last%1, First%1").arg(++texts);
        m_label->setText(last);
        EXPECT_EQ(m_label->text(), last);
        QCoreApplication::processEvents();
    }
    const qint64 spent = clock.elapsed();
    ASSERT_GT(texts, 100);
    EXPECT_GE(paints.count, 2);
    EXPECT_LE(paints.count, spent / teamlink::StatusLabel::kFrameMs + 2) << texts << " texts";

    ASSERT_TRUE(waits::pumpUntil([&] { return paints.lastText == last; }, 5000, 5));

    const int before = paints.count;
    m_label->setText(QStringLiteral("Get NUV Employee Data to Update ULEX: Emp ID [7] Last7, First7"));
    m_label->repaint();
    EXPECT_EQ(paints.count, before + 1);
    EXPECT_EQ(paints.lastText, m_label->text());
}

// The status line: a text after a quiet spell is on the screen before setTextAndDraw returns
// (no event handled in between), and drawn once; texts for every record are still drawn about
// once a frame, the last one within a frame of the end.
TEST_F(StatusLabelTest, TheStatusLineIsDrawnAtOnceAfterAQuietSpellAndOnceAFrameWhenBusy)
{
    Paints paints(*m_label);
    for (const QString& text : {QStringLiteral("Process started... connecting to: https://ulex.example.com"),
                                QStringLiteral("Process ended... waiting for the next Process")}) {
        pumpFor(2 * teamlink::StatusLabel::kFrameMs);
        const int before = paints.count;
        m_label->setTextAndDraw(text);
        EXPECT_EQ(paints.count, before + 1);
        EXPECT_EQ(paints.lastText, text);
        pumpFor(2 * teamlink::StatusLabel::kFrameMs);
        EXPECT_EQ(paints.count, before + 1);
    }

    QElapsedTimer clock;
    clock.start();
    const int before = paints.count;
    int texts = 0;
    QString last;
    while (clock.elapsed() < 400) {
        last = QStringLiteral("Get NUV Employee Data to Update ULEX: Emp ID [%1] Last%1, First%1").arg(++texts);
        m_label->setTextAndDraw(last);
        EXPECT_EQ(m_label->text(), last);
        QCoreApplication::processEvents();
    }
    const qint64 spent = clock.elapsed();
    ASSERT_GT(texts, 100);
    EXPECT_LE(paints.count - before, spent / teamlink::StatusLabel::kFrameMs + 2) << texts << " texts";
    ASSERT_TRUE(waits::pumpUntil([&] { return paints.lastText == last; }, 5000, 5));
}

} // namespace
