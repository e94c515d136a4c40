// The log viewer on long lines: a paint decodes and draws no more of a line than it shows,
// however long the line; a cut line shows its beginning and a mark, and copying still takes
// the file's text of the whole selection, up to the copy limit.
#include "logging/text_file_view.h"

#include "common/waits.h"
#include "platform/ui/ui.h"
#include "tests/logging/process_memory.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

using logging::TextFileView;
using Position = TextFileView::Position;

constexpr qint64 limit = TextFileView::shownBytesLimit;
// Characters a paint of the 800-pixel window may hand to the painter: a few hundred of any
// fixed-pitch font and the cut mark, whatever the length of the line.
constexpr qint64 drawnPerPaint = 1024;

QString writeBytes(const QByteArray& bytes)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/CwHn_Normal.Log");
    testing_support::writeFile(path, bytes);
    return path;
}

QByteArray logText(qint64 bytes)
{
    const QByteArray piece = "[Fri 15Mar2024 14:25:30] Get NUV Employee Data to Update ULEX: Emp ID [42] ";
    QByteArray text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    text.truncate(bytes);
    return text;
}

// A view of its own, shown at a fixed size.
struct ShownView {
    explicit ShownView(const QString& path)
    {
        view.resize(800, 600);
        view.show();
        EXPECT_TRUE(waits::pumpUntil([this] { return view.work().paints > 0; }, 60000));
        EXPECT_TRUE(view.openFile(path));
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&view, &press);
    }
    TextFileView view;
};

struct LineCase {
    const char* name;
    qint64 bytes;
};

void PrintTo(const LineCase& line, std::ostream* out)
{
    *out << line.name;
}

class LongLine : public ::testing::TestWithParam<LineCase> {};

// Painting, scrolling to the line's end and back, the caret put there and a page down: each
// paint decodes the shown part of the line once at most and draws a window's worth of it; the
// memory the paints take does not grow with the line.
TEST_P(LongLine, PaintWorkIsBoundedWhateverTheLineLength)
{
    const qint64 bytes = GetParam().bytes;
    ShownView shown(writeBytes(logText(bytes) + "\r\n"));
    TextFileView& view = shown.view;
    // The line shows before it is all read.
    ASSERT_EQ(view.lineCount(), 1);
    EXPECT_TRUE(view.isLineCut(0));
    EXPECT_EQ(view.lineText(0), QString::fromLatin1(logText(limit)));
    view.finishLoading();
    ASSERT_EQ(view.lineCount(), 1);
    EXPECT_EQ(view.lineBytes(0), bytes);

    const qsizetype shownLength = view.lineText(0).size();
    const bool peakKnown = process_memory::resetPeak();
    const qint64 before = process_memory::statusKb("VmRSS:");
    view.resetWork();
    view.viewport()->repaint();
    EXPECT_EQ(view.work().paints, 1);
    EXPECT_LE(view.work().bytesDecoded, limit);
    EXPECT_GT(view.work().charactersDrawn, 0);
    EXPECT_LE(view.work().charactersDrawn, drawnPerPaint);

    QScrollBar* horizontal = view.horizontalScrollBar();
    horizontal->setValue(horizontal->maximum());
    view.viewport()->repaint();
    // The right end shows the mark: a click there puts the caret past it, at the line's end.
    const QPointF right(view.viewport()->width() - 2, 10);
    QMouseEvent press(QEvent::MouseButtonPress, right, view.viewport()->mapToGlobal(right), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(view.cursorPosition(), (Position{0, shownLength + 1}));
    horizontal->setValue(0);
    view.viewport()->repaint();
    shown.key(Qt::Key_End);
    shown.key(Qt::Key_Home);
    shown.key(Qt::Key_PageDown);
    view.viewport()->repaint();
    const TextFileView::Work work = view.work();
    EXPECT_GE(work.paints, 3);
    EXPECT_LE(work.bytesDecoded, limit);
    EXPECT_LE(work.charactersDrawn, work.paints * drawnPerPaint);
    EXPECT_LE(view.laidOutCharacters(), limit);
    if (peakKnown && before > 0) {
        EXPECT_LT(process_memory::statusKb("VmHWM:") - before, 64 * 1024) << "KB taken by the paints";
    }
}

INSTANTIATE_TEST_SUITE_P(Viewer, LongLine,
                         ::testing::Values(LineCase{"Line100KB", 100 * 1024}, LineCase{"Line20MB", 20 * 1024 * 1024}),
                         testing_support::caseName);

struct CutCase {
    const char* name;
    QByteArray line; // the long line's bytes
    QString text;    // its text
    QString shown;   // the part shown
};

CutCase utf8Case()
{
    // "é" is two bytes; one ASCII byte first puts the limit inside one.
    const QByteArray line = "x" + QString(limit, QChar(0xE9)).toUtf8();
    const QString text = QString::fromUtf8(line);
    return {"Utf8CutBetweenCharacters", line, text, text.left(limit / 2)};
}

CutCase latin1Case()
{
    QByteArray line(limit + 100, 'a');
    for (qsizetype i = 0; i < line.size(); i += 7)
        line[i] = char(0xE9);
    const QString text = QString::fromLatin1(line);
    return {"Latin1", line, text, text.left(limit)};
}

CutCase tabsCase()
{
    const QByteArray line = QByteArray(limit + 10, '\t') + "end";
    const QString text = QString::fromLatin1(line);
    return {"Tabs", line, text, text.left(limit)};
}

void PrintTo(const CutCase& cut, std::ostream* out)
{
    *out << cut.name;
}

class CutLine : public ::testing::TestWithParam<CutCase> {};

// A cut line shows its first part, whole characters only; the mark is one column standing for
// the rest; copying takes the file's text, the rest of the line included.
TEST_P(CutLine, ShowsItsBeginningAndCopiesAllOfIt)
{
    const CutCase& cut = GetParam();
    ShownView shown(writeBytes(cut.line + "\r\nnext line\r\n"));
    TextFileView& view = shown.view;
    view.finishLoading();
    ASSERT_EQ(view.lineCount(), 2);
    EXPECT_TRUE(view.isLineCut(0));
    EXPECT_FALSE(view.isLineCut(1));
    EXPECT_EQ(view.lineBytes(0), cut.line.size());
    EXPECT_EQ(view.lineText(0), cut.shown);
    EXPECT_EQ(view.lineText(1), QStringLiteral("next line"));

    view.setFocus();
    shown.key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.cursorPosition(), (Position{0, cut.shown.size() + 1}));
    EXPECT_EQ(view.selectedByteCount(), cut.line.size());
    EXPECT_EQ(view.selectedText(), cut.text);
    // From a column inside the part shown to the end of the next line.
    view.setSelection({0, 10}, {1, 4});
    EXPECT_EQ(view.selectedText(), cut.text.mid(10) + QStringLiteral("\nnext"));
    // Only the part shown, up to the mark.
    view.setSelection({0, 0}, {0, cut.shown.size()});
    EXPECT_EQ(view.selectedText(), cut.shown);
    shown.key(Qt::Key_A, Qt::ControlModifier);
    shown.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), cut.text + QStringLiteral("\nnext line"));
}

INSTANTIATE_TEST_SUITE_P(Viewer, CutLine, ::testing::Values(utf8Case(), latin1Case(), tabsCase()),
                         testing_support::caseName);

// A selection over the copy limit is not copied (nor its text made): a warning says so and the
// clipboard keeps what it held. Within the limit, it is copied.
TEST(ViewerCopyLimit, LargerSelectionIsRefusedWithAWarning)
{
    ShownView shown(writeBytes(logText(5000) + "\r\nshort\r\n"));
    TextFileView& view = shown.view;
    view.finishLoading();
    EXPECT_EQ(view.copyLimitBytes(), TextFileView::defaultCopyLimitBytes);
    view.setCopyLimitBytes(4000);
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    view.selectAll();
    ui::Script script;
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
    EXPECT_EQ(view.selectedText(), QString());
    ASSERT_EQ(script.texts().size(), 1);
    EXPECT_EQ(
        script.texts().at(0),
        QStringLiteral("The selection spans 5007 bytes of the file; at most 4000 bytes can be copied. Nothing was "
                       "copied."));

    view.setSelection({1, 0}, {1, 5});
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("short"));
    EXPECT_EQ(script.texts().size(), 1);
}

} // namespace
