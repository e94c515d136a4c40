/*
 * Keeps an exception's text both as a QString and as UTF-8 for what(), and gets the text back from
 * any std::exception.
 */
#include "platform/error/error.h"

namespace errors {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace errors
