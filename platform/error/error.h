#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// The one shape of the suite's exceptions. Every library's exception types derive from
// errors::Error, which keeps the text it was made with: message() gives it back unchanged and
// what() gives the same text in UTF-8, so a caller that catches std::exception logs the same
// words as one that catches the library's own type. A type adds only what is its own (a
// status, an error number) and a constructor that composes its text.
namespace errors {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The text of any exception: message() of the suite's own, what() read as UTF-8 of the others.
QString errorText(const std::exception& error);

} // namespace errors
