#include "logging/line_index.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logging {

namespace {

// Bytes read around a place wanted for display: the lines of a screen, and the shown part of a
// long line, come from one read.
constexpr qint64 displayWindow = 256 * 1024;
// Blocks of lines kept expanded: the lines of a screen, and the blocks a scroll just left.
constexpr std::size_t keptBlocks = 8;

QString notRegularFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
}

} // namespace

bool LineIndex::open(const QString& path, Limits limits)
{
    close();
    m_limits = limits;
    m_limits.maxLines = std::max<qint64>(1, m_limits.maxLines);
    m_limits.maxMarks = std::max<qsizetype>(1, m_limits.maxMarks);
    // What the name stands for is looked at before it is opened, so that a device is not even
    // opened; the open never waits (a FIFO without a writer would), and what was opened is looked
    // at again, since the name may have been given to something else in between.
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_error = notRegularFile(st.st_mode);
        return false;
    }
    posix::FileDescriptor fd(posix::openFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid()) {
        m_error = posix::openErrorText(path, errno);
        return false;
    }
    if (::fstat(fd.get(), &st) != 0) {
        m_error = posix::errorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = notRegularFile(st.st_mode);
        return false;
    }
    m_fd = std::move(fd);
    m_fileSize = qint64(st.st_size);
    m_marks.push_back({0, 0});
    m_finished = false;
    if (m_fileSize == 0)
        finish({});
    return true;
}

bool LineIndex::open(const QString& path)
{
    return open(path, Limits{});
}

void LineIndex::close()
{
    m_fd.reset();
    m_error.clear();
    m_fileSize = 0;
    m_indexed = 0;
    m_lines = 0;
    m_trailingStart = 0;
    m_longest = 0;
    m_finished = true;
    m_stopReason.clear();
    m_marks = {};
    m_slice = QByteArray();
    m_blocks = {};
    m_window = QByteArray();
    m_windowStart = 0;
}

QByteArray LineIndex::readFromFile(qint64 from, qint64 count) const
{
    if (!m_fd.isValid() || from < 0 || count <= 0)
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(m_fd.get(), bytes.data() + got, size_t(count - got), off_t(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

QByteArray LineIndex::read(qint64 from, qint64 count) const
{
    if (from < 0 || count <= 0)
        return {};
    if (from >= m_windowStart && from + count <= m_windowStart + m_window.size())
        return m_window.sliced(from - m_windowStart, count);
    if (count > displayWindow / 2)
        return readFromFile(from, count);
    // A little before the place too, for the lines above it (a scroll up).
    m_windowStart = std::max<qint64>(0, from - displayWindow / 4);
    m_window = readFromFile(m_windowStart, displayWindow);
    const qint64 at = from - m_windowStart;
    if (at >= m_window.size())
        return {};
    return m_window.sliced(at, std::min<qint64>(count, m_window.size() - at));
}

void LineIndex::noteLineBegin(qint64 offset)
{
    const Mark& last = m_marks.back();
    if (m_lines - last.line < markLines && offset - last.offset <= markSpan)
        return;
    if (qsizetype(m_marks.size()) >= m_limits.maxMarks) {
        finish(QStringLiteral("its index would hold more than %L1 marks").arg(m_limits.maxMarks));
        return;
    }
    m_marks.push_back({m_lines, offset});
}

void LineIndex::indexMore(qint64 bytes)
{
    if (m_finished)
        return;
    const std::size_t lastMark = m_marks.size() - 1;
    const qint64 wanted = std::min(bytes, m_fileSize - m_indexed);
    qint64 got = 0;
    int error = 0;
    if (wanted > 0) {
        m_slice.resize(wanted);
        while (got < wanted) {
            const ssize_t n = ::pread(m_fd.get(), m_slice.data() + got, size_t(wanted - got), off_t(m_indexed + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            got += n;
        }
    }
    const char* data = m_slice.constData();
    qint64 at = 0;
    while (at < got && !m_finished) {
        const void* found = std::memchr(data + at, '\n', size_t(got - at));
        if (!found)
            break;
        const qint64 lf = m_indexed + (static_cast<const char*>(found) - data);
        m_longest = std::max(m_longest, lf - m_trailingStart);
        ++m_lines;
        m_trailingStart = lf + 1;
        at = lf + 1 - m_indexed;
        if (m_lines >= m_limits.maxLines) {
            m_indexed = m_trailingStart;
            finish(QStringLiteral("it holds more than %L1 lines").arg(m_limits.maxLines));
        } else {
            noteLineBegin(m_trailingStart);
            if (m_finished) // no room for the mark the next line needs: it is left out
                m_indexed = m_trailingStart;
        }
    }
    if (!m_finished) {
        m_indexed += got;
        if (error != 0)
            finish(QStringLiteral("reading it failed after %L1 bytes: %2").arg(m_indexed).arg(posix::errorText(error)));
        else if (got < wanted || m_indexed >= m_fileSize)
            finish({}); // at its end (sooner when the file has become shorter)
    }
    // The last block before this slice may have gained lines or ended.
    std::erase_if(m_blocks, [lastMark](const Block& kept) { return kept.mark >= lastMark; });
}

void LineIndex::finish(const QString& reason)
{
    m_finished = true;
    m_stopReason = reason;
    m_slice = QByteArray();
    // A last line without a line end; its end is where indexing got to.
    if (m_trailingStart < m_indexed) {
        m_longest = std::max(m_longest, m_indexed - m_trailingStart);
        ++m_lines;
        m_trailingStart = m_indexed + 1;
    }
    const std::size_t lastMark = m_marks.size() - 1;
    std::erase_if(m_blocks, [lastMark](const Block& kept) { return kept.mark >= lastMark; });
}

LineIndex::Block LineIndex::expand(std::size_t mark) const
{
    Block block;
    block.mark = mark;
    block.first = m_marks[mark].line;
    const qint64 begin = m_marks[mark].offset;
    const bool last = mark + 1 == m_marks.size();
    const qint64 nextFirst = last ? m_lines : m_marks[mark + 1].line;
    const qint64 nextBegin = last ? m_trailingStart : m_marks[mark + 1].offset;
    const qint64 count = std::max<qint64>(0, nextFirst - block.first);
    if (count == 0)
        return block;
    block.begins.resize(std::size_t(count));
    block.ends.resize(std::size_t(count));
    // Every line of the block but the first begins within markSpan bytes of the mark.
    const QByteArray window = readFromFile(begin, std::min(nextBegin, begin + markSpan + 1) - begin);
    const char* data = window.constData();
    qint64 at = 0;
    block.begins[0] = begin;
    for (std::size_t j = 1; j < block.begins.size(); ++j) {
        const void* found = at < window.size() ? std::memchr(data + at, '\n', size_t(window.size() - at)) : nullptr;
        if (found) {
            at = static_cast<const char*>(found) - data + 1;
            block.begins[j] = begin + at;
        } else {
            // The file has changed since it was indexed: the rest of the block shows empty.
            at = window.size();
            block.begins[j] = std::max(nextBegin, block.begins[j - 1]);
        }
    }
    for (std::size_t j = 0; j < block.begins.size(); ++j) {
        const qint64 lineFeed = (j + 1 < block.begins.size() ? block.begins[j + 1] : nextBegin) - 1;
        qint64 end = lineFeed;
        if (end > block.begins[j]) {
            const qint64 before = end - 1 - begin;
            const QByteArray byte = before < window.size() ? window.sliced(before, 1) : readFromFile(end - 1, 1);
            if (byte == "\r")
                --end;
        }
        block.ends[j] = std::max(block.begins[j], end);
    }
    return block;
}

const LineIndex::Block& LineIndex::block(qint64 line) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), line,
                                        [](qint64 wanted, const Mark& mark) { return wanted < mark.line; });
    const std::size_t mark = std::size_t(after - m_marks.begin()) - 1;
    const auto kept = std::find_if(m_blocks.begin(), m_blocks.end(), [mark](const Block& b) { return b.mark == mark; });
    if (kept != m_blocks.end()) {
        std::rotate(m_blocks.begin(), kept, kept + 1);
        return m_blocks.front();
    }
    m_blocks.insert(m_blocks.begin(), expand(mark));
    if (m_blocks.size() > keptBlocks)
        m_blocks.pop_back();
    return m_blocks.front();
}

qint64 LineIndex::lineBegin(qint64 line) const
{
    if (line < 0 || m_marks.empty())
        return 0;
    if (line >= m_lines)
        return m_trailingStart;
    const Block& found = block(line);
    return found.begins[std::size_t(line - found.first)];
}

qint64 LineIndex::lineEnd(qint64 line) const
{
    if (line < 0 || m_marks.empty())
        return 0;
    if (line >= m_lines)
        return std::max(m_indexed, m_trailingStart);
    const Block& found = block(line);
    return found.ends[std::size_t(line - found.first)];
}

qint64 LineIndex::heldBytes() const
{
    qint64 held = qint64(m_marks.capacity() * sizeof(Mark)) + m_slice.capacity() + m_window.capacity();
    for (const Block& kept : m_blocks)
        held += qint64((kept.begins.capacity() + kept.ends.capacity()) * sizeof(qint64));
    return held;
}

} // namespace logging
