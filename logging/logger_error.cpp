#include "logging/logger_error.h"

namespace logging {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

void raiseError(const QString& className, const QString& method, const QString& detail)
{
    throw Error(className + QLatin1Char('.') + method + QStringLiteral(" Error:\r\n") + detail);
}

} // namespace logging
