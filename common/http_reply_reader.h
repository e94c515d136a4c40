#pragma once

// Reads an HTTP/1.x reply from the bytes a connection brings, within bounds: at most
// `maxHeaderLines` header lines and `maxHeaderBytes` of status line and header (interim 1xx
// replies and a chunked body's trailer count in), and a body of at most `maxBodyBytes` once
// decoded. The body comes with a length, in chunks, or until the connection closes; nothing is
// decompressed (no coding is ever asked for). The reader fails at the first byte that breaks a
// bound or the syntax, so a reply that floods its header ends at once, never later.
//
// It holds what it has read and nothing of an earlier reply: one reader per reply.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

namespace net {

class ReplyReader {
public:
    enum class State {
        Reading,   // more bytes are wanted
        Complete,  // the reply is whole; bytes after it are not taken
        TooLarge,  // the body is over its cap (as announced, or as it came)
        BadHeader, // the header is over a cap, or the bytes are no HTTP reply
    };
    enum class HeaderFault {
        None,
        TooManyLines, // more than maxHeaderLines lines
        TooLong,      // more than maxHeaderBytes of header
        NotHttp,      // no HTTP status line, a line that is no header, a broken chunk
    };

    ReplyReader(int maxHeaderLines, qint64 maxHeaderBytes, qint64 maxBodyBytes);

    // Takes bytes as they come. Returns the state after them; once it is not Reading, further
    // bytes are ignored. `taken` gets how many of these bytes belong to the reply.
    State feed(const char* data, qint64 size, qint64* taken = nullptr);
    State feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // The connection closed: a body read until the close is whole then; anything else is cut.
    State closed();

    State state() const { return m_state; }
    HeaderFault headerFault() const { return m_headerFault; }
    // True once any byte of a reply came.
    bool started() const { return m_started; }
    // True once the status line and header of the final (non-1xx) reply are in.
    bool headerComplete() const { return m_headerDone; }

    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    // The first value of the header named `name` (letter case ignored); empty when none.
    QByteArray header(const QByteArray& name) const;
    const QByteArray& body() const { return m_body; }
    // The body length the reply announced (-1: none); what TooLarge was judged on, if so.
    qint64 announcedLength() const { return m_announced; }
    // The connection may carry another request: HTTP/1.1, no "Connection: close", and a body
    // whose end was known without the connection closing.
    bool keepsConnection() const { return m_state == State::Complete && m_keepAlive; }

private:
    enum class Part { StatusLine, HeaderLines, LengthBody, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose };

    State lineDone(QByteArray line);
    State headerEnd();
    State fail(State state, HeaderFault fault = HeaderFault::None);
    bool takeBody(const char* data, qint64 size);

    int m_maxHeaderLines;
    qint64 m_maxHeaderBytes;
    qint64 m_maxBodyBytes;

    State m_state = State::Reading;
    HeaderFault m_headerFault = HeaderFault::None;
    Part m_part = Part::StatusLine;
    QByteArray m_line;        // the line being read
    qint64 m_headerBytes = 0; // header bytes taken so far, lines done
    int m_headerLines = 0;
    bool m_started = false;
    bool m_headerDone = false;
    bool m_http11 = false;
    bool m_keepAlive = false;

    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_announced = -1;
    qint64 m_left = 0; // of the announced body, or of the current chunk
};

} // namespace net
