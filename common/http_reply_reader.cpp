/*
 * Parses an HTTP/1.x reply as it arrives, as a state machine driven by m_part. feed splits
 * incoming bytes into lines for the status line, header, chunk sizes, chunk ends and trailer, and
 * copies body bytes straight through for a length, chunked or until-close body. Each whole line
 * goes to lineDone, which moves m_part on; the empty line that ends a header goes to headerEnd,
 * which picks how the body is framed and whether the connection may be kept. fail sets the final
 * state and fault, after which feed takes no more bytes. Only closed() can complete an until-close
 * body, so it must be called when the connection ends.
 */
#include "common/http_reply_reader.h"

#include <cstring>

namespace net {

namespace {

// A chunk's size line ("1a2b", perhaps with extensions after ";") is short; a longer one is no
// HTTP a client needs to take.
constexpr qint64 maxChunkLineBytes = 1024;
// At most this many hex digits: the size then fits in a qint64.
constexpr int maxChunkSizeDigits = 15;
// At most this many decimal digits in a Content-Length.
constexpr int maxLengthDigits = 18;

// Removes one "\n" and then one "\r", so lines ending in CRLF and in a bare LF are both accepted;
// a line with neither comes back unchanged.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// An empty name fails, which also rejects a header line with no colon or one that starts with a
// colon.
bool isToken(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
    }
    return true;
}

// The comma-separated values of every header named `name`, trimmed and in lower case.
QList<QByteArray> listValues(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    QList<QByteArray> values;
    // Values of repeated headers are joined in their order, so "Connection: Keep-Alive, Close"
    // gives "keep-alive" and then "close".
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            for (const QByteArray& part : value.split(','))
                values << part.trimmed().toLower();
    return values;
}

} // namespace

ReplyReader::ReplyReader(int maxHeaderLines, qint64 maxHeaderBytes, qint64 maxBodyBytes)
    : m_maxHeaderLines(maxHeaderLines)
    , m_maxHeaderBytes(maxHeaderBytes)
    , m_maxBodyBytes(maxBodyBytes)
{
}

// Only the first match is returned; later values of a repeated header are reached through
// headers().
QByteArray ReplyReader::header(const QByteArray& name) const
{
    for (const auto& [key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Clearing m_line drops a half-read line. Any state but Reading stops feed's loop, and later feeds
// return it unchanged. TooLarge passes no fault, so the fault stays None.
ReplyReader::State ReplyReader::fail(State state, HeaderFault fault)
{
    m_state = state;
    m_headerFault = fault;
    m_line.clear();
    return m_state;
}

bool ReplyReader::takeBody(const char* data, qint64 size)
{
    // Compares against the room left rather than adding sizes, so the sum cannot overflow. With a
    // cap of 65536 and 65000 bytes held, a 600-byte piece is refused and nothing is appended.
    if (size > m_maxBodyBytes - m_body.size()) {
        fail(State::TooLarge);
        return false;
    }
    m_body.append(data, size);
    return true;
}

ReplyReader::State ReplyReader::feed(const char* data, qint64 size, qint64* taken)
{
    // `at` counts the bytes taken. The loop ends when all are taken or the state leaves Reading,
    // so after Complete the rest, such as a following reply, is left and `taken` says where this
    // reply ended.
    qint64 at = 0;
    if (size > 0 && m_state == State::Reading)
        m_started = true;
    while (at < size && m_state == State::Reading) {
        switch (m_part) {
        case Part::StatusLine:
        case Part::HeaderLines:
        case Part::Trailer:
        case Part::ChunkSize:
        case Part::ChunkEnd: {
            // Without a newline the rest of the bytes are kept in m_line until a later feed brings
            // the line's end.
            const void* newline = std::memchr(data + at, '\n', size_t(size - at));
            const qint64 end = newline ? static_cast<const char*>(newline) - data + 1 : size;
            const bool chunkLine = m_part == Part::ChunkSize || m_part == Part::ChunkEnd;
            // Status, header, interim and trailer lines share one budget: m_headerBytes counts
            // finished lines and m_line the partial one. Each chunk line gets its own 1024 bytes.
            // With maxHeaderBytes 65536 and 65500 taken, the room is 36, so a 40-byte line fails
            // as TooLong before it is stored.
            const qint64 room = chunkLine ? maxChunkLineBytes : m_maxHeaderBytes - m_headerBytes;
            if (m_line.size() + (end - at) > room) {
                fail(State::BadHeader, chunkLine ? HeaderFault::NotHttp : HeaderFault::TooLong);
                break;
            }
            m_line.append(data + at, end - at);
            at = end;
            if (newline) {
                QByteArray line = std::move(m_line);
                m_line = QByteArray();
                // Chunk lines are kept out of the header byte count.
                if (!chunkLine)
                    m_headerBytes += line.size();
                lineDone(withoutLineEnd(std::move(line)));
            }
            break;
        }
        case Part::LengthBody:
        case Part::ChunkData: {
            // Takes no more than what is left of the body or chunk, so a following chunk line or
            // reply stays for the next round of the loop.
            const qint64 n = qMin(m_left, size - at);
            if (!takeBody(data + at, n))
                break;
            at += n;
            m_left -= n;
            // A length body ends the reply here. A chunk instead ends with its own line end, which
            // ChunkEnd reads as an empty line.
            if (m_left == 0) {
                if (m_part == Part::LengthBody)
                    m_state = State::Complete;
                else
                    m_part = Part::ChunkEnd;
            }
            break;
        }
        case Part::UntilClose:
            // An until-close body takes everything up to the cap; only closed() ends it.
            if (!takeBody(data + at, size - at))
                break;
            at = size;
            break;
        }
    }
    if (taken)
        *taken = at;
    return m_state;
}

ReplyReader::State ReplyReader::closed()
{
    // Only an until-close body becomes whole when the connection closes, and that connection
    // cannot be kept. A reply still Reading in any other part is returned as Reading, which means
    // it was cut.
    if (m_state == State::Reading && m_part == Part::UntilClose) {
        m_keepAlive = false;
        m_state = State::Complete;
    }
    return m_state;
}

ReplyReader::State ReplyReader::lineDone(QByteArray line)
{
    switch (m_part) {
    case Part::StatusLine: {
        // "HTTP/1.1 200 OK": the version, a blank, three digits, and a reason that may be empty.
        const bool http1 = line.startsWith("HTTP/1.") && line.size() >= 12 && line.at(8) == ' '
                           && (line.at(7) == '0' || line.at(7) == '1');
        bool number = false;
        const int status = http1 ? line.mid(9, 3).toInt(&number) : 0;
        if (!http1 || !number || status < 100 || status > 599 || (line.size() > 12 && line.at(12) != ' '))
            return fail(State::BadHeader, HeaderFault::NotHttp);
        m_http11 = line.at(7) == '1';
        m_status = status;
        m_reason = line.mid(13).trimmed();
        // Drops the header lines of an earlier interim reply; the line and byte counts are not
        // reset.
        m_headers.clear();
        m_part = Part::HeaderLines;
        return m_state;
    }
    case Part::HeaderLines: {
        if (line.isEmpty())
            return headerEnd();
        // The count is raised before the line is parsed, so the first line past the cap fails.
        if (++m_headerLines > m_maxHeaderLines)
            return fail(State::BadHeader, HeaderFault::TooManyLines);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An old-style continuation of the line before.
            if (m_headers.isEmpty())
                return fail(State::BadHeader, HeaderFault::NotHttp);
            // "X-A: one" followed by "  two" gives the value "one two".
            m_headers.last().second += ' ' + line.trimmed();
            return m_state;
        }
        const qsizetype colon = line.indexOf(':');
        // No colon (-1) or a colon at 0 leaves the name empty, and isToken rejects it; so does a
        // blank before the colon.
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (!isToken(name))
            return fail(State::BadHeader, HeaderFault::NotHttp);
        m_headers.append({name, line.mid(colon + 1).trimmed()});
        return m_state;
    }
    case Part::Trailer:
        // Trailer lines count against the line cap but are not kept; the empty line that ends them
        // completes the reply.
        if (line.isEmpty()) {
            m_state = State::Complete;
            return m_state;
        }
        if (++m_headerLines > m_maxHeaderLines)
            return fail(State::BadHeader, HeaderFault::TooManyLines);
        return m_state;
    case Part::ChunkSize: {
        const qsizetype extension = line.indexOf(';');
        // Extensions after ';' are ignored: "1a;name=x" gives the digits "1a" and a chunk of 26
        // bytes.
        const QByteArray digits = (extension >= 0 ? line.left(extension) : line).trimmed();
        bool number = false;
        // At most 15 hex digits are parsed, so the largest size, 2^60-1, fits. The sign check
        // rejects "-1a" and "+1a", which toLongLong would otherwise take.
        const qint64 chunk = digits.size() <= maxChunkSizeDigits ? digits.toLongLong(&number, 16) : -1;
        if (!number || chunk < 0 || digits.startsWith('-') || digits.startsWith('+'))
            return fail(State::BadHeader, HeaderFault::NotHttp);
        if (chunk == 0) {
            m_part = Part::Trailer;
            return m_state;
        }
        // The same overflow-free test as takeBody, made before any byte of the chunk is read.
        if (chunk > m_maxBodyBytes - m_body.size())
            return fail(State::TooLarge);
        m_left = chunk;
        m_part = Part::ChunkData;
        return m_state;
    }
    case Part::ChunkEnd:
        // After a chunk's data only a bare line end may come.
        if (!line.isEmpty())
            return fail(State::BadHeader, HeaderFault::NotHttp);
        m_part = Part::ChunkSize;
        return m_state;
    case Part::LengthBody:
    case Part::ChunkData:
    case Part::UntilClose:
        // These parts never gather lines, so they never reach lineDone.
        break;
    }
    return m_state;
}

ReplyReader::State ReplyReader::headerEnd()
{
    // The framing is chosen in order: a 1xx returns to the status line, then 204 and 304 have no
    // body, then Transfer-Encoding, then Content-Length, and otherwise the body runs until the
    // close.
    if (m_status < 200) {
        // An interim reply ("100 Continue"): the real one follows. Nothing here asks to switch
        // protocols, so a 101 is no reply this reader takes.
        if (m_status == 101)
            return fail(State::BadHeader, HeaderFault::NotHttp);
        m_part = Part::StatusLine;
        return m_state;
    }
    m_headerDone = true;
    // An HTTP/1.0 reply never keeps its connection, even with "Connection: keep-alive".
    m_keepAlive = m_http11 && !listValues(m_headers, "connection").contains("close");
    // A 204 or 304 has no body, whatever length header it carries.
    if (m_status == 204 || m_status == 304) {
        m_state = State::Complete;
        return m_state;
    }
    const QList<QByteArray> codings = listValues(m_headers, "transfer-encoding");
    // When chunks are announced, any Content-Length is ignored.
    if (!codings.isEmpty()) {
        // Only chunks: no other coding is ever asked for.
        for (const QByteArray& coding : codings)
            if (coding != "chunked")
                return fail(State::BadHeader, HeaderFault::NotHttp);
        m_part = Part::ChunkSize;
        return m_state;
    }
    const QList<QByteArray> lengths = listValues(m_headers, "content-length");
    if (lengths.isEmpty()) {
        // Without a length or chunks only the close ends the body, so the connection cannot carry
        // another request.
        m_keepAlive = false;
        m_part = Part::UntilClose;
        return m_state;
    }
    for (const QByteArray& length : lengths) {
        // Repeats must all be equal: "10, 10" is taken and "10, 12" fails. Only digits, at most 18
        // of them, so the value fits in a qint64.
        if (length != lengths.first() || length.isEmpty() || length.size() > maxLengthDigits)
            return fail(State::BadHeader, HeaderFault::NotHttp);
        for (const char c : length)
            if (c < '0' || c > '9')
                return fail(State::BadHeader, HeaderFault::NotHttp);
    }
    m_announced = lengths.first().toLongLong();
    // An announced length over the cap fails before any body byte is read, and announcedLength
    // keeps the figure it was judged on.
    if (m_announced > m_maxBodyBytes)
        return fail(State::TooLarge);
    if (m_announced == 0) {
        m_state = State::Complete;
        return m_state;
    }
    m_left = m_announced;
    m_part = Part::LengthBody;
    return m_state;
}

} // namespace net
