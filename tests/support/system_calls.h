#pragma once

#include <QString>
#include <QStringList>

#include <map>

// Counts the system calls a program makes in a part of its run: the program marks the part's
// start and end with markSystemCalls(); countSystemCalls runs it as a traced child process
// (ptrace) and counts, by name, every call between its first two marks. For benchmarks and for
// tests that pin which calls an operation makes.
namespace system_calls {

// A call nothing else makes (getppid), so the counter can tell where the part begins and ends.
void markSystemCalls();

struct Counts {
    bool traced = false;            // false: tracing refused, or the program did not mark twice
    std::map<QString, long> byName; // an unnamed call as "#<number>"

    long total() const;
    long of(const QStringList& names) const; // the sum over the names given
};

Counts countSystemCalls(const QString& program, const QStringList& arguments);

} // namespace system_calls
