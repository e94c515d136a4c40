#pragma once

#include <QString>

#include <concepts>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Counts, sizes and tick differences are computed checked: a result that does not fit its
// type raises EIntOverflow, a value narrowed into a type that cannot hold it raises
// ERangeError. Nothing wraps. The builtins compare the exact result with the result type, so
// mixed operand types are fine; the result type is the operands' common type.
//
// Each caller may give its own text (its error keeps the wording its users know); what()
// gives the text as UTF-8 and message() as a QString.

inline constexpr const char* intOverflowText = "Integer overflow";
inline constexpr const char* rangeErrorText = "Range check error";

class EIntOverflow : public std::overflow_error {
public:
    explicit EIntOverflow(const char* message = intOverflowText);
    QString message() const;
};

class ERangeError : public std::range_error {
public:
    explicit ERangeError(const char* message = rangeErrorText);
    QString message() const;
};

[[noreturn]] void raiseIntOverflow(const char* message);
[[noreturn]] void raiseRangeError(const char* message);

template <std::integral A, std::integral B>
std::common_type_t<A, B> checkedAdd(A a, B b, const char* message = intOverflowText)
{
    std::common_type_t<A, B> result{};
    if (__builtin_add_overflow(a, b, &result))
        raiseIntOverflow(message);
    return result;
}

template <std::integral A, std::integral B>
std::common_type_t<A, B> checkedSub(A a, B b, const char* message = intOverflowText)
{
    std::common_type_t<A, B> result{};
    if (__builtin_sub_overflow(a, b, &result))
        raiseIntOverflow(message);
    return result;
}

template <std::integral A, std::integral B>
std::common_type_t<A, B> checkedMul(A a, B b, const char* message = intOverflowText)
{
    std::common_type_t<A, B> result{};
    if (__builtin_mul_overflow(a, b, &result))
        raiseIntOverflow(message);
    return result;
}

// The smallest value of a signed type has no positive twin.
template <std::integral T> T checkedAbs(T a, const char* message = intOverflowText)
{
    return a < 0 ? checkedSub(T(0), a, message) : a;
}

template <std::integral To, std::integral From> To checkedNarrow(From value, const char* message = rangeErrorText)
{
    if (!std::in_range<To>(value))
        raiseRangeError(message);
    return static_cast<To>(value);
}

// Whether `index` addresses one of `count` items (0..count-1).
template <std::integral I, std::integral C> constexpr bool indexInBounds(I index, C count)
{
    return std::cmp_greater_equal(index, 0) && std::cmp_less(index, count);
}

// "Index out of bounds :<index>\rin rtn: <routine>": the detail the list classes put after
// their own prefix when an index misses their list.
QString indexOutOfBoundsText(qint64 index, const QString& routine);
