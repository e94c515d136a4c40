// The log viewer on what is not an ordinary log: anything but a regular file is refused without
// waiting (an open of a FIFO would wait for a writer for ever), a file larger than the memory
// opens without being held, many short lines take memory within twice the file plus 64 MB, a
// file changed while it is shown shows no more than its place allows, and a file with more lines
// than the view indexes shows its first lines with a warning.
#include "logging/text_file_view.h"
#include "logging/view_log_form.h"

#include "common/waits.h"
#include "platform/ui/ui.h"
#include "tests/logging/process_memory.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testing_support::PrintTo;

constexpr qint64 kMb = 1024 * 1024;

// The bound on what the viewer may take for a file of `bytes`: twice the file and 64 MB.
qint64 memoryBoundKb(qint64 bytes)
{
    return (2 * bytes + 64 * kMb) / 1024;
}

// What stands at a name in a fresh folder.
struct NotAFile {
    const char* name;
    std::function<QString(const QString& folder)> make; // returns the path
    const char* reason;
};

void PrintTo(const NotAFile& item, std::ostream* out)
{
    *out << item.name;
}

QString makeFifo(const QString& folder)
{
    const QString path = folder + QStringLiteral("/CwHn_Normal.Log");
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

QString makeSocket(const QString& folder)
{
    const QString path = folder + QStringLiteral("/CwHn_Normal.Log");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    EXPECT_LT(std::size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), std::min(std::size_t(name.size()), sizeof(address.sun_path) - 1));
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    return path;
}

QString makeFolder(const QString& folder)
{
    const QString path = folder + QStringLiteral("/CwHn_Normal.Log");
    EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    return path;
}

// While it lives, anything that opens the FIFO at `path` for reading and waits for a writer is
// let go: a viewer that would wait for ever fails its test instead of hanging it.
class FifoWriterStandIn {
public:
    explicit FifoWriterStandIn(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                // Succeeds only while a reader has the FIFO open.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                ::usleep(2000);
            }
        });
    }
    ~FifoWriterStandIn()
    {
        m_stop.store(true);
        m_thread.join();
    }
    FifoWriterStandIn(const FifoWriterStandIn&) = delete;
    FifoWriterStandIn& operator=(const FifoWriterStandIn&) = delete;

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ViewerRefuses : public ::testing::TestWithParam<NotAFile> {};

// The window opens at once on what is not a regular file, holds no line, and says what it is.
TEST_P(ViewerRefuses, AnythingButARegularFileWithoutWaiting)
{
    const NotAFile& item = GetParam();
    const QString path = item.make(testing_support::makeTempDir());
    FifoWriterStandIn standIn(path);
    TZViewLogForm form;
    form.ViewerFileName = path;
    form.ViewerHdg1 = QStringLiteral("Normal Log");
    form.show();
    EXPECT_EQ(form.Viewer1->lineCount(), 0);
    EXPECT_FALSE(form.isLoading());
    EXPECT_EQ(form.Viewer1->placeholderText(), QStringLiteral("The file could not be read: ") + item.reason);
    EXPECT_FALSE(form.PrintBtn->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Viewer, ViewerRefuses,
                         ::testing::Values(NotAFile{"Fifo", makeFifo, "it is a named pipe (FIFO), not a regular file"},
                                           NotAFile{"Socket", makeSocket, "it is a socket, not a regular file"},
                                           NotAFile{"Folder", makeFolder, "it is a folder, not a regular file"}),
                         testing_support::caseName);

// A view of its own, shown at a fixed size.
struct BoundsView {
    BoundsView()
    {
        view.resize(800, 600);
        view.show();
        EXPECT_TRUE(waits::pumpUntil([this] { return view.work().paints > 0; }, 60000));
    }
    logging::TextFileView view;
};

// A file far larger than the memory (sparse: it takes no room on the disk) opens, shows its
// first screen and is read on between events, its memory bounded by the slices read, not by
// the file.
TEST(ViewerLargeFile, FortyGigabytesOpenWithoutBeingHeld)
{
    const qint64 size = qint64(40) * 1024 * kMb;
    const QString path = testing_support::makeTempDir() + QStringLiteral("/big.log");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (!file.resize(size))
            GTEST_SKIP() << "the temporary folder's file system holds no 40 GB file: "
                         << file.errorString().toStdString();
    }
    const bool peakKnown = process_memory::resetPeak();
    const qint64 before = process_memory::statusKb("VmRSS:");
    {
        BoundsView shown;
        logging::TextFileView& view = shown.view;
        ASSERT_TRUE(view.openFile(path)) << view.errorString().toStdString();
        EXPECT_TRUE(view.isLoading());
        // One line of NUL bytes, shown before its end is read.
        ASSERT_EQ(view.lineCount(), 1);
        EXPECT_TRUE(view.isLineCut(0));
        EXPECT_EQ(view.lineText(0), QString(logging::TextFileView::shownBytesLimit, QChar(0)));
        // A few slices more, painted.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        view.viewport()->repaint();
        EXPECT_TRUE(view.isLoading());
        EXPECT_GT(view.lineBytes(0), logging::TextFileView::shownBytesLimit);
    }
    if (!peakKnown || before < 0)
        GTEST_SKIP() << "this system does not let the process's peak memory be measured";
    EXPECT_LT(process_memory::statusKb("VmHWM:") - before, 64 * 1024) << "KB taken";
}

struct ShortLines {
    const char* name;
    QByteArray line;
    qint64 count;
    const char* text; // of each line
};

void PrintTo(const ShortLines& item, std::ostream* out)
{
    *out << item.name;
}

class ViewerMemory : public ::testing::TestWithParam<ShortLines> {};

// Reading a file of 20 MB of short lines to its end takes less than twice the file and 64 MB:
// where each line's place was kept, an empty line took 8 bytes and more.
TEST_P(ViewerMemory, ManyShortLinesStayWithinTwiceTheFilePlus64MB)
{
    const ShortLines& item = GetParam();
    const QString path = testing_support::makeTempDir() + QStringLiteral("/CwHn_Normal.Log");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = item.line.repeated(64 * 1024);
        for (qint64 written = 0; written < item.count; written += 64 * 1024)
            ASSERT_EQ(file.write(block), block.size());
    }
    const qint64 size = QFileInfo(path).size();
    if (!process_memory::resetPeak())
        GTEST_SKIP() << "this system does not let the process's peak memory be measured";
    const qint64 before = process_memory::statusKb("VmRSS:");
    BoundsView shown;
    logging::TextFileView& view = shown.view;
    ASSERT_TRUE(view.openFile(path));
    view.finishLoading();
    view.viewport()->repaint();
    const qint64 peak = process_memory::statusKb("VmHWM:") - before;
    EXPECT_EQ(view.lineCount(), item.count);
    EXPECT_EQ(view.lineText(item.count - 1), QString::fromLatin1(item.text));
    EXPECT_LT(peak, memoryBoundKb(size)) << "KB taken for " << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Viewer, ViewerMemory,
                         ::testing::Values(ShortLines{"EmptyLinesLf", "\n", 20 * kMb, ""},
                                           ShortLines{"EmptyLinesCrLf", "\r\n", 10 * kMb, ""},
                                           ShortLines{"OneCharacterLines", "x\n", 10 * kMb, "x"}),
                         testing_support::caseName);

// A file cut short or rewritten in place while it is shown (it was never held): its lines show
// what the file holds now, within the places read before, and copying goes on; nothing fails.
TEST(ViewerChangedFile, ShowsNoMoreThanItsPlaceAllows)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/CwHn_Normal.Log");
    testing_support::writeFile(path, "first line\r\nsecond line\r\nthird line\r\n");
    BoundsView shown;
    logging::TextFileView& view = shown.view;
    ASSERT_TRUE(view.openFile(path));
    ASSERT_EQ(view.lineCount(), 3);
    testing_support::writeFile(path, "1st\r\n");
    for (qsizetype line = 0; line < view.lineCount(); ++line)
        EXPECT_LE(view.lineText(line).size(), view.lineBytes(line)) << line;
    EXPECT_EQ(view.lineText(2), QString());
    view.selectAll();
    EXPECT_LE(view.selectedText().size(), view.selectedByteCount());
    view.viewport()->repaint();
}

// Lines past what the view indexes are not shown, and the window says so.
TEST(ViewerIndexLimit, FirstLinesAreShownAndAWarningSaysWhy)
{
    QByteArray content;
    for (int i = 0; i < 20; ++i)
        content += "line " + QByteArray::number(i) + "\r\n";
    const QString path = testing_support::makeTempDir() + QStringLiteral("/CwHn_Normal.Log");
    testing_support::writeFile(path, content);
    ui::Script script;
    TZViewLogForm form;
    form.ViewerFileName = path;
    form.ViewerHdg1 = QStringLiteral("Normal Log");
    logging::LineIndex::Limits limits;
    limits.maxLines = 5;
    form.Viewer1->setIndexLimits(limits);
    form.show();
    ASSERT_TRUE(waits::pumpUntil([&] { return !form.isLoading(); }, 60000));
    EXPECT_EQ(form.Viewer1->lineCount(), 5);
    EXPECT_EQ(form.Viewer1->lineText(4), QStringLiteral("line 4"));
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("Only the first 5 lines of the file \"") + path
                                          + QStringLiteral("\" are shown: it holds more than 5 lines.")});
}

} // namespace
