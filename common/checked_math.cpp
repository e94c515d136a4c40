/*
 * The two checked-math exception types with a QString view of what(), the noreturn throwers the
 * inline templates call, and the index-miss detail text.
 */
#include "common/checked_math.h"

EIntOverflow::EIntOverflow(const char* message) : std::overflow_error(message)
{
}

QString EIntOverflow::message() const
{
    return QString::fromUtf8(what());
}

ERangeError::ERangeError(const char* message) : std::range_error(message)
{
}

QString ERangeError::message() const
{
    return QString::fromUtf8(what());
}

void raiseIntOverflow(const char* message)
{
    throw EIntOverflow(message);
}

void raiseRangeError(const char* message)
{
    throw ERangeError(message);
}

QString indexOutOfBoundsText(qint64 index, const QString& routine)
{
    // A bare carriage return splits the parts: index 7 with routine "Add" gives "Index out of
    // bounds :7\rin rtn: Add".
    return QStringLiteral("Index out of bounds :") + QString::number(index) + QStringLiteral("\rin rtn: ") + routine;
}
