// Checked arithmetic, narrowing and index bounds: exact results inside the range, the
// overflow and range errors (with the caller's text) one step outside it.
#include "common/checked_math.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr qint32 i32max = std::numeric_limits<qint32>::max();
constexpr qint32 i32min = std::numeric_limits<qint32>::min();
constexpr qint64 i64max = std::numeric_limits<qint64>::max();
constexpr qint64 i64min = std::numeric_limits<qint64>::min();

// run defers the call so it can sit inside EXPECT_THROW; expected is unused when overflows is
// true.
struct ArithmeticCase {
    const char* name;
    std::function<qint64()> run;
    bool overflows;
    qint64 expected;
};

TEST(CheckedMath, ArithmeticIsExactInsideTheRangeAndRaisesOutsideIt)
{
    const std::vector<ArithmeticCase> cases = {
        {"32-bit add at the top", [] { return qint64(checkedAdd(i32max - 1, 1)); }, false, i32max},
        {"32-bit add past the top", [] { return qint64(checkedAdd(i32max, 1)); }, true, 0},
        {"32-bit add past the bottom", [] { return qint64(checkedAdd(i32min, -1)); }, true, 0},
        {"32-bit sub at the bottom", [] { return qint64(checkedSub(i32min + 1, 1)); }, false, i32min},
        {"32-bit sub past the top", [] { return qint64(checkedSub(0, i32min)); }, true, 0},
        {"32-bit mul at the top", [] { return qint64(checkedMul(i32max / 10, 10)); }, false, i32max / 10 * 10},
        {"32-bit mul past the top", [] { return qint64(checkedMul(i32max / 10 + 1, 10)); }, true, 0},
        {"32-bit mul past the bottom", [] { return qint64(checkedMul(i32min, -1)); }, true, 0},
        {"16-bit add stays 16-bit", [] { return qint64(checkedAdd(qint16(32767), qint16(1))); }, true, 0},
        {"64-bit add at the top", [] { return checkedAdd(i64max - 5, qint64(5)); }, false, i64max},
        {"64-bit add past the top", [] { return checkedAdd(i64max, qint64(1)); }, true, 0},
        {"64-bit sub past the bottom", [] { return checkedSub(i64min, qint64(1)); }, true, 0},
        {"64-bit by 32-bit mul in 64 bits", [] { return checkedMul(qint64(1) << 44, i32max); }, true, 0},
        {"64-bit by 32-bit mul that fits", [] { return checkedMul(qint64(1) << 40, qint32(4)); }, false,
         qint64(1) << 42},
        {"abs of a negative", [] { return qint64(checkedAbs(-7)); }, false, 7},
        {"abs of the smallest 32-bit", [] { return qint64(checkedAbs(i32min)); }, true, 0},
        {"abs of the largest 32-bit", [] { return qint64(checkedAbs(i32max)); }, false, i32max},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.overflows) {
            EXPECT_THROW(c.run(), EIntOverflow);
        } else {
            EXPECT_EQ(c.run(), c.expected);
        }
    }
}

TEST(CheckedMath, ResultHasTheOperandsCommonType)
{
    // Checked at compile time: mixed widths take the wider type, equal ones keep it.
    static_assert(std::is_same_v<decltype(checkedAdd(qint32(1), 1)), qint32>);
    static_assert(std::is_same_v<decltype(checkedMul(qint64(1), qint32(1))), qint64>);
    static_assert(std::is_same_v<decltype(checkedSub(qint16(1), qint16(1))), qint16>);
    // A negative result has no place in an unsigned result type.
    EXPECT_THROW(checkedSub(quint32(1), quint32(2)), EIntOverflow);
    // 0xFFFFFFFE + 1 lands exactly on the quint32 maximum.
    EXPECT_EQ(checkedAdd(quint32(0xFFFFFFFE), quint32(1)), quint32(0xFFFFFFFF));
}

TEST(CheckedMath, NarrowingKeepsValuesThatFitAndRaisesForOthers)
{
    const struct {
        const char* name;
        qint64 value;
        bool fits;
    } cases[] = {
        {"largest 16-bit", 32767, true},    {"smallest 16-bit", -32768, true},      {"zero", 0, true},
        {"one past the top", 32768, false}, {"one past the bottom", -32769, false}, {"far outside", i64min, false},
    };
    // qint16 spans -32768 to 32767, so each range edge and one step past it are tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fits) {
            EXPECT_EQ(checkedNarrow<qint16>(c.value), qint16(c.value));
        } else {
            EXPECT_THROW(checkedNarrow<qint16>(c.value), ERangeError);
        }
    }
    // Signedness changes are narrowing too.
    EXPECT_THROW(checkedNarrow<quint32>(-1), ERangeError);
    EXPECT_THROW(checkedNarrow<qint32>(quint32(0x80000000)), ERangeError);
    EXPECT_EQ(checkedNarrow<quint8>(255), quint8(255));
}

// The text of the error of type E that `run` raises.
template <typename E> QString errorText(const std::function<void()>& run)
{
    // Catches only E; any other type propagates and fails the test. "no error" is returned when
    // nothing is thrown, so a comparison against an expected text fails visibly.
    try {
        run();
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

TEST(CheckedMath, ErrorsCarryTheStandardOrTheCallersText)
{
    // EIntOverflow is caught as std::overflow_error and ERangeError as std::range_error, with the
    // default texts unless the caller passes its own.
    EXPECT_EQ(errorText<std::overflow_error>([] { checkedAdd(i32max, 1); }), QStringLiteral("Integer overflow"));
    EXPECT_EQ(errorText<std::overflow_error>([] { checkedMul(i64max, qint64(2), "Arithmetic overflow"); }),
              QStringLiteral("Arithmetic overflow"));
    EXPECT_EQ(errorText<std::overflow_error>([] { checkedAbs(i32min, "own text"); }), QStringLiteral("own text"));
    // 70000 is past 32767, and -200 is below the qint8 minimum of -128.
    EXPECT_EQ(errorText<std::range_error>([] { checkedNarrow<qint16>(70000); }), QStringLiteral("Range check error"));
    EXPECT_EQ(errorText<std::range_error>([] { checkedNarrow<qint8>(-200, "own range text"); }),
              QStringLiteral("own range text"));

    EXPECT_EQ(EIntOverflow("x").message(), QStringLiteral("x"));
    EXPECT_EQ(ERangeError().message(), QStringLiteral("Range check error"));
}

// An index is inside only when 0 <= index < count, so a count of 0 admits none.
TEST(CheckedMath, IndexBounds)
{
    const struct {
        qint64 index;
        qint64 count;
        bool inside;
    } cases[] = {
        {0, 1, true}, {2, 3, true}, {3, 3, false}, {-1, 3, false}, {0, 0, false}, {i64min, i64max, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
        EXPECT_EQ(indexInBounds(c.index, c.count), c.inside);
    }
    // A signed index against an unsigned count: -1 is outside, not a huge number inside.
    EXPECT_FALSE(indexInBounds(qint32(-1), std::size_t(5)));
    EXPECT_TRUE(indexInBounds(qint32(4), std::size_t(5)));

    // The text is "Index out of bounds :", the index, a CR, then "in rtn: " and the routine's
    // name.
    EXPECT_EQ(indexOutOfBoundsText(-3, QStringLiteral("GetThing")),
              QStringLiteral("Index out of bounds :-3\rin rtn: GetThing"));
}

} // namespace
