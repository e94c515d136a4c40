/*
 * Tests encodeFrame and decodeFrame, which carry one bus message as a length-prefixed byte frame.
 * A frame holds a target, a sender, wParam and lParam, and either a message name or a plain number
 * below 0xC000. The tests round-trip both kinds and check that a partial buffer asks for more
 * bytes. They also check that frames that cannot be carried encode to nothing, and that each kind
 * of malformed bytes is reported as Invalid with an error text.
 */
#include "platform/bus/wire_frame.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <limits>

using namespace bus::detail;

namespace {

// Fills the fields with values whose bytes all differ, and with the qint64 extremes, so that a
// swapped or narrowed field shows up in the comparisons.
Frame namedFrame(const QString& name)
{
    Frame frame;
    frame.target = 0x0123456789ABCDEFull;
    frame.from = 0xFEDCBA9876543210ull;
    frame.wParam = std::numeric_limits<qint64>::min();
    frame.lParam = std::numeric_limits<qint64>::max();
    frame.name = name;
    return frame;
}

// Rewrites the length prefix of an encoded frame.
QByteArray withLength(QByteArray bytes, quint32 length)
{
    // The prefix is the first four bytes, written little-endian; the rest of the frame is left as
    // encoded.
    qToLittleEndian(length, bytes.data());
    return bytes;
}

} // namespace

TEST(WireFrame, NamedAndNumberedFramesComeBackWhole)
{
    const Frame named = namedFrame(QStringLiteral("KAJ VYN ShowWindow /opt/mavo/Grüße/MAVO"));
    Frame numbered;
    numbered.target = 7;
    numbered.wParam = -1;
    numbered.lParam = 1;
    numbered.number = 1129;

    // Each frame is decoded with unrelated bytes appended, so consumed must stop at the frame's
    // own end rather than at the buffer's end.
    for (const Frame& frame : {named, numbered}) {
        SCOPED_TRACE(frame.name.isEmpty() ? std::string("numbered") : frame.name.toStdString());
        const QByteArray bytes = encodeFrame(frame);
        ASSERT_FALSE(bytes.isEmpty());
        const Decoded decoded = decodeFrame(bytes + "next frame's bytes");
        ASSERT_EQ(decoded.status, DecodeStatus::Complete) << decoded.error.toStdString();
        EXPECT_EQ(decoded.consumed, bytes.size());
        EXPECT_EQ(decoded.frame.target, frame.target);
        EXPECT_EQ(decoded.frame.from, frame.from);
        EXPECT_EQ(decoded.frame.wParam, frame.wParam);
        EXPECT_EQ(decoded.frame.lParam, frame.lParam);
        EXPECT_EQ(decoded.frame.name, frame.name);
        EXPECT_EQ(decoded.frame.number, frame.number);
    }
}

TEST(WireFrame, EveryShorterPrefixAsksForMoreBytes)
{
    const QByteArray bytes = encodeFrame(namedFrame(QStringLiteral("KAJ_MAVO_End_Connection_Now")));
    // Every cut, from zero bytes up to one short of the whole frame, must give NeedMore, including
    // cuts inside the length prefix.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(decodeFrame(bytes.left(size)).status, DecodeStatus::NeedMore);
    }
}

TEST(WireFrame, FramesThatCannotBeCarriedAreNotEncoded)
{
    Frame none;
    // A default Frame has neither a name nor a number, so there is nothing to carry.
    EXPECT_TRUE(encodeFrame(none).isEmpty());
    Frame registeredNumber;
    registeredNumber.number = 0xC001; // registered ids travel by name only
    EXPECT_TRUE(encodeFrame(registeredNumber).isEmpty());
    EXPECT_TRUE(encodeFrame(namedFrame(QString(bus::maxMessageNameLength + 1, QLatin1Char('n')))).isEmpty());
    // The longest name, all in three-byte characters, still fits the frame limit.
    const QByteArray longest = encodeFrame(namedFrame(QString(bus::maxMessageNameLength, QChar(0x20AC))));
    ASSERT_FALSE(longest.isEmpty());
    // U+20AC takes three UTF-8 bytes, so this is the largest name in bytes, and its frame must
    // still stay within maxFrameSize.
    EXPECT_LE(longest.size(), maxFrameSize);
    EXPECT_EQ(decodeFrame(longest).status, DecodeStatus::Complete);
}

TEST(WireFrame, MalformedBytesAreRefusedNotGuessed)
{
    const QByteArray good = encodeFrame(namedFrame(QStringLiteral("Abc")));
    Frame numberedFrame;
    numberedFrame.number = 5;
    const QByteArray numbered = encodeFrame(numberedFrame);
    // The offsets assume this layout: a 4-byte little-endian length counting the bytes after it, a
    // version byte at 4, a kind byte at 5, and a fixed head of 34 bytes. Then, at 38, come the
    // name's 4-byte length and its UTF-8 bytes, or a 2-byte number in a numbered frame.
    const qsizetype kindAt = 5;            // after the prefix and the version byte
    const qsizetype nameLengthAt = 4 + 34; // after the prefix and the fixed head

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray badVersion = good;
    badVersion[4] = 9;
    QByteArray badKind = good;
    badKind[kindAt] = 7;
    QByteArray nameTooLong = good;
    // A name length of 4 for the 3 bytes of "Abc" makes the name run one byte past the frame's
    // end.
    qToLittleEndian<quint32>(4, nameTooLong.data() + nameLengthAt);
    // Cuts the frame right after the head and adds a zero name length; the prefix is set to 34 + 4
    // to match the shorter frame.
    QByteArray nameEmpty = withLength(good.left(nameLengthAt) + QByteArray(4, '\0'), quint32(34 + 4));
    QByteArray notUtf8 = good;
    // 0xC3 replaces 'A', and the 'b' after it is not a continuation byte.
    notUtf8[nameLengthAt + 4] = char(0xC3); // a lead byte followed by 'b'
    QByteArray numberTooHigh = numbered;
    // 0xC000 is the first registered id, and registered ids travel by name only.
    qToLittleEndian<quint16>(0xC000, numberTooHigh.data() + nameLengthAt);
    QByteArray numberZero = numbered;
    qToLittleEndian<quint16>(0, numberZero.data() + nameLengthAt);
    // One byte is appended after the number, and the length grows by one so that only the tail
    // itself is wrong.
    QByteArray numberWithTail = withLength(numbered + "x", quint32(numbered.size() - 4 + 1));

    const Case cases[] = {
        {"length beyond the limit", withLength(good, quint32(maxFrameSize))},
        {"length of 4 GiB", withLength(good, 0xFFFFFFFFu)},
        {"length too small for the head", withLength(good, 3)},
        {"zero length", withLength(good, 0)},
        {"unknown version", badVersion},
        {"unknown kind", badKind},
        {"name longer than the frame", nameTooLong},
        {"empty name", nameEmpty},
        {"name not UTF-8", notUtf8},
        {"registered id sent as a number", numberTooHigh},
        {"number zero", numberZero},
        {"bytes after the number", numberWithTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = decodeFrame(c.bytes);
        // Each case must be Invalid rather than NeedMore, even where the length claims more bytes
        // than are given, so a bad stream is refused instead of waited on.
        EXPECT_EQ(decoded.status, DecodeStatus::Invalid);
        EXPECT_FALSE(decoded.error.isEmpty());
    }
}
