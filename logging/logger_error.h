#pragma once

#include <QString>

#include <stdexcept>

namespace logging {

// The error the log-file classes raise: "<class>.<method> Error:\r\n<detail>". It carries no
// meaning beyond its text; callers catch it as a plain error and show or log the message.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return m_message; }
private:
    QString m_message;
};

[[noreturn]] void raiseError(const QString& className, const QString& method, const QString& detail);

// An arithmetic result that does not fit its type (counts, sizes, memory figures). These
// values are checked rather than left to wrap.
class EIntOverflow : public std::overflow_error {
public:
    EIntOverflow();
    QString message() const;
};

qint64 checkedAdd(qint64 a, qint64 b);
qint64 checkedMul(qint64 a, qint64 b);
qint32 checkedAdd32(qint32 a, qint32 b);

} // namespace logging
