#include "logging/logger_error.h"

namespace logging {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

void raiseError(const QString& className, const QString& method, const QString& detail)
{
    throw Error(className + QLatin1Char('.') + method + QStringLiteral(" Error:\r\n") + detail);
}

EIntOverflow::EIntOverflow()
    : std::overflow_error("Arithmetic overflow")
{
}

QString EIntOverflow::message() const
{
    return QStringLiteral("Arithmetic overflow");
}

qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

qint64 checkedMul(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

qint32 checkedAdd32(qint32 a, qint32 b)
{
    qint32 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

} // namespace logging
