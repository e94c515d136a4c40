#pragma once

#include "common/checked_math.h"
#include "platform/error/error.h"

#include <QString>

#include <stdexcept>

namespace logging {

// The error the logging library raises: the log-file classes' is "<class>.<method> Error:\r\n
// <detail>", the viewer's printing says its own. It carries no meaning beyond its text; callers
// catch it as a plain error and show or log the message.
class Error : public errors::Error {
public:
    using errors::Error::Error;
};

[[noreturn]] void raiseError(const QString& className, const QString& method, const QString& detail);

// Counts, sizes and memory figures are checked rather than left to wrap (common/checked_math.h);
// the loggers' overflows carry this text.
using ::EIntOverflow;
inline constexpr const char* overflowText = "Arithmetic overflow";

} // namespace logging
