/*
 * Turns a Frame into bytes and back. encodeFrame writes the payload (version, kind, the four
 * 64-bit head fields, then a 32-bit name length plus the UTF-8 name, or a 16-bit number) and puts
 * its 32-bit little-endian length in front. decodeFrame reads the same layout from the front of a
 * receive buffer. A buffer shorter than the prefix or the announced length gives the default
 * NeedMore result, so the caller appends bytes and calls again, and after Complete drops
 * `consumed` bytes before the next frame.
 */
#include "platform/bus/wire_frame.h"

#include <QStringDecoder>
#include <QtEndian>

namespace bus::detail {

namespace {

constexpr quint8 frameVersion = 1;
constexpr quint8 kindNamed = 1;
constexpr quint8 kindNumbered = 2;
constexpr qsizetype prefixSize = 4;
// Version, kind, target, from, wParam and lParam: 34 bytes ahead of the name or number.
constexpr qsizetype headSize = 1 + 1 + 8 + 8 + 8 + 8;

template <typename T> void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads little-endian whatever the host order, and moves the read pointer past the value.
template <typename T> T take(const char*& at)
{
    const T value = qFromLittleEndian<T>(at);
    at += sizeof(T);
    return value;
}

Decoded invalid(const QString& why)
{
    Decoded result;
    result.status = DecodeStatus::Invalid;
    result.error = why;
    return result;
}

} // namespace

QByteArray encodeFrame(const Frame& frame)
{
    QByteArray payload;
    // One UTF-16 unit takes at most three UTF-8 bytes; the 4 is the name length field.
    payload.reserve(headSize + 4 + frame.name.size() * 3);
    put<quint8>(payload, frameVersion);
    // A non-empty name wins; the number is sent only when the name is empty, and it must lie
    // between 1 and firstRegisteredId - 1.
    const bool named = !frame.name.isEmpty();
    if (named) {
        if (frame.name.size() > maxMessageNameLength)
            return {};
    } else if (frame.number == 0 || frame.number >= firstRegisteredId) {
        return {};
    }
    put<quint8>(payload, named ? kindNamed : kindNumbered);
    put<quint64>(payload, frame.target);
    put<quint64>(payload, frame.from);
    put<qint64>(payload, frame.wParam);
    put<qint64>(payload, frame.lParam);
    if (named) {
        const QByteArray utf8 = frame.name.toUtf8();
        put<quint32>(payload, quint32(utf8.size()));
        payload.append(utf8);
    } else {
        put<quint16>(payload, frame.number);
    }

    QByteArray out;
    out.reserve(prefixSize + payload.size());
    put<quint32>(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

Decoded decodeFrame(QByteArrayView buffer, const TargetFilter& wanted)
{
    if (buffer.size() < prefixSize)
        return {};
    const quint32 length = qFromLittleEndian<quint32>(buffer.data());
    // 36 is the smallest payload (a numbered frame, 34 + 2 bytes). A length above maxFrameSize - 4
    // (32764) is refused at once instead of waiting for bytes.
    if (length < headSize + 2 || length > quint32(maxFrameSize - prefixSize))
        return invalid(QStringLiteral("frame length %1 out of range").arg(length));
    if (buffer.size() < prefixSize + qsizetype(length))
        return {};

    const char* at = buffer.data() + prefixSize;
    const char* const end = at + length;
    Decoded result;
    if (take<quint8>(at) != frameVersion)
        return invalid(QStringLiteral("unknown frame version"));
    const quint8 kind = take<quint8>(at);
    result.frame.target = take<quint64>(at);
    result.frame.from = take<quint64>(at);
    result.frame.wParam = take<qint64>(at);
    result.frame.lParam = take<qint64>(at);

    // Only known kinds are skipped, consuming the whole frame so that the caller moves on; an
    // unknown kind stays Invalid whatever its target.
    if ((kind == kindNamed || kind == kindNumbered) && wanted && !wanted(result.frame.target)) {
        result.status = DecodeStatus::Complete;
        result.consumed = prefixSize + length;
        result.skipped = true;
        return result;
    }
    if (kind == kindNamed) {
        if (end - at < 4)
            return invalid(QStringLiteral("truncated message name"));
        const quint32 nameBytes = take<quint32>(at);
        // The name must fill the rest of the frame exactly.
        if (nameBytes == 0 || nameBytes != quint32(end - at))
            return invalid(QStringLiteral("message name length does not fit the frame"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder(QByteArrayView(at, nameBytes));
        if (decoder.hasError())
            return invalid(QStringLiteral("message name is not UTF-8"));
        if (name.size() > maxMessageNameLength)
            return invalid(QStringLiteral("message name too long"));
        result.frame.name = name;
        at += nameBytes;
    } else if (kind == kindNumbered) {
        // For example, length 36 leaves exactly 36 - 34 = 2 bytes here.
        if (end - at != 2)
            return invalid(QStringLiteral("message number does not fit the frame"));
        result.frame.number = take<quint16>(at);
        if (result.frame.number == 0 || result.frame.number >= firstRegisteredId)
            return invalid(QStringLiteral("message number %1 out of range").arg(result.frame.number));
    } else {
        return invalid(QStringLiteral("unknown message kind %1").arg(kind));
    }

    result.status = DecodeStatus::Complete;
    result.consumed = prefixSize + length;
    return result;
}

} // namespace bus::detail
