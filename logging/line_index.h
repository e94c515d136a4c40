#pragma once

#include "platform/posix/posix_file.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace logging {

// Where the lines of a text file on disk begin and end, found without holding the file: the
// file is read in slices that are indexed and let go, and the bytes of a line are read again
// from the file when they are wanted (through a small window of the bytes read last). Lines end
// at LF; a CR before the LF belongs to the line end.
//
// The index is sparse: a mark (16 bytes) holds where one line begins, at the first line, then
// at the first line that begins more than `markSpan` bytes after the last mark or `markLines`
// lines after it. A line between marks is found by reading from its mark, at most `markSpan`
// bytes; the lines of the few blocks last looked at are kept. So the index takes at most 16 bytes
// for every 1,024 lines or 64 KB of the file, whatever the lines' length, and nothing else grows
// with the file.
//
// Only a regular file is opened (a FIFO, a device or a socket would block or never end); the
// open itself never blocks. Indexing stops, with the reason in stopReason(), after `maxLines`
// lines or `maxMarks` marks (the lines before are shown), or at a read error; a file that
// shrinks while it is read ends where it ends. Bytes read for display come from the file as it
// is then: if the file changed meanwhile, a line may show other text or less of it, never more
// than its place in the index allows.
class LineIndex {
public:
    struct Limits {
        qint64 maxLines = 1000 * 1000 * 1000;
        qsizetype maxMarks = 2 * 1000 * 1000;
    };

    static constexpr qint64 markSpan = 64 * 1024;
    static constexpr qint64 markLines = 1024;

    LineIndex() = default;
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // Opens `path` for reading (nothing read yet). False when it cannot be opened or is not a
    // regular file; errorString() then says why ("it is a named pipe (FIFO), not a regular
    // file").
    bool open(const QString& path, Limits limits);
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_fd.isValid(); }
    QString errorString() const { return m_error; }

    // Reads and indexes up to `bytes` more of the file. Once all is indexed (the file's size when
    // it was opened), or indexing stopped, finished() is true and a last line without a line end
    // counts as a whole line.
    void indexMore(qint64 bytes);
    bool finished() const { return m_finished; }
    // Why indexing stopped before the end of the file; empty when it did not.
    QString stopReason() const { return m_stopReason; }

    qint64 fileSize() const { return m_fileSize; }
    qint64 indexedBytes() const { return m_indexed; }
    // Lines read whole so far (ended by LF, or by the end of the file once finished).
    qint64 completeLines() const { return m_lines; }
    // Where the line after the last whole one begins (past the end once finished).
    qint64 trailingStart() const { return m_trailingStart; }
    // Bytes of the longest whole line, without its line end.
    qint64 longestLine() const { return m_longest; }

    // Where line `line` (0 to completeLines()) begins; where a whole line ends, before its line
    // end; the line after the last whole one ends where indexing has got to.
    qint64 lineBegin(qint64 line) const;
    qint64 lineEnd(qint64 line) const;

    // `count` bytes of the file from `from`; fewer at its end or on a read error.
    QByteArray read(qint64 from, qint64 count) const;

    // Bytes the index holds (marks and kept blocks), for tests and measurements.
    qint64 heldBytes() const;

private:
    struct Mark {
        qint64 line;
        qint64 offset;
    };
    struct Block {
        std::size_t mark = 0;
        qint64 first = 0;           // its first line
        std::vector<qint64> begins; // of its lines
        std::vector<qint64> ends;   // before each line's line end
    };

    // Line completeLines() begins at `offset`: marked when the rules above say so; with no
    // room left for the mark, indexing stops before it.
    void noteLineBegin(qint64 offset);
    void finish(const QString& reason);
    const Block& block(qint64 line) const;
    Block expand(std::size_t mark) const;
    QByteArray readFromFile(qint64 from, qint64 count) const;

    posix::FileDescriptor m_fd;
    QString m_error;
    Limits m_limits;
    qint64 m_fileSize = 0;
    qint64 m_indexed = 0;
    qint64 m_lines = 0;
    qint64 m_trailingStart = 0;
    qint64 m_longest = 0;
    bool m_finished = true;
    QString m_stopReason;
    std::vector<Mark> m_marks;
    QByteArray m_slice; // reused for indexing

    mutable std::vector<Block> m_blocks; // the most recently used first
    mutable QByteArray m_window;         // the bytes read last for display
    mutable qint64 m_windowStart = 0;
};

} // namespace logging
