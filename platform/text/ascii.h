#pragma once

#include <QChar>
#include <QStringView>

// Character classes of the ASCII range. The suite's files and keys are read with these, not
// with QChar::isDigit and friends, which also accept digits of other scripts.
namespace ascii {

// '0' to '9'.
constexpr bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Whether every character of `text` is '0' to '9' (true for an empty text: callers that need
// at least one digit say so).
inline bool allDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other character.
constexpr int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (isDigit(c))
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace ascii
