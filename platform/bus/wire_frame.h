#pragma once

#include "platform/bus/bus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// One message on the wire between two programs: a little-endian length prefix, then a
// fixed head and either the message name (UTF-8) or a plain message number. Names travel
// instead of ids because every program numbers names on its own.
namespace bus::detail {

struct Frame {
    WindowHandle target = 0; // 0: every window of the receiving program
    WindowHandle from = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    QString name;       // a registered message, or
    quint16 number = 0; // a plain message number (below 0xC000) when name is empty
};

// Upper bound of a whole frame, length prefix included; larger prefixes are refused.
constexpr qsizetype maxFrameSize = 32 * 1024;

// Empty when the frame cannot be carried (no message, or an out-of-range name or number).
QByteArray encodeFrame(const Frame& frame);

enum class DecodeStatus { Complete, NeedMore, Invalid };

struct Decoded {
    DecodeStatus status = DecodeStatus::NeedMore;
    Frame frame;
    qsizetype consumed = 0; // bytes of the buffer the complete frame took
    QString error;          // why the bytes are not a frame (Invalid)
    bool skipped = false;   // Complete, but for a target the caller does not want: no name read
};

// Whether the receiver has the target window (0: every window) of a frame.
using TargetFilter = std::function<bool(WindowHandle target)>;

// Looks at the front of `buffer`: one complete frame, more bytes needed, or bytes that can
// never become a valid frame (the sender is then dropped). A frame whose target `wanted`
// refuses is passed over without its name being decoded.
Decoded decodeFrame(QByteArrayView buffer, const TargetFilter& wanted = {});

} // namespace bus::detail
