/*
 * Joins class, method and detail into the logging error text and throws it.
 */
#include "logging/logger_error.h"

namespace logging {

void raiseError(const QString& className, const QString& method, const QString& detail)
{
    throw Error(className + QLatin1Char('.') + method + QStringLiteral(" Error:\r\n") + detail);
}

} // namespace logging
