// The system calls a logged line makes, counted in a real process: each line looks at its
// current file once when a size limit asks for its size, and otherwise makes only the open,
// write and close of a plain append; no folder scan, no event processing.
#include "tests/support/system_calls.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

const QStringList looks = {QStringLiteral("newfstatat"), QStringLiteral("statx"),     QStringLiteral("stat"),
                           QStringLiteral("lstat"),      QStringLiteral("fstat"),     QStringLiteral("access"),
                           QStringLiteral("faccessat"),  QStringLiteral("faccessat2")};
const QStringList opens = {QStringLiteral("openat"), QStringLiteral("open")};
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator maps its memory in pieces as the lines' allocations need it (the
// C library's allocator had it already): not a call of the logging.
const QStringList allocatorCalls = {QStringLiteral("mmap"), QStringLiteral("munmap")};
#else
const QStringList allocatorCalls;
#endif

TEST(LineSystemCalls, EachLineMakesOnlyTheCallsItsRulesNeed)
{
    constexpr long n = 40;
    struct Case {
        const char* mode;
        long looks, opens, writes, closes; // over the n lines
    };
    const Case cases[] = {
        {"limits", n, n, n, n},
        {"no-limits", 0, n, n, n},
        {"count-only", 0, n, n, n},
        {"batches", n, n / 10, n, n / 10},
        {"errors", 2 * n, 2 * n, 2 * n, 2 * n},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const system_calls::Counts counts = system_calls::countSystemCalls(
            testing_support::helperProgram(QStringLiteral("logging_line_probe")),
            {QString::fromLatin1(c.mode), QString::number(n), testing_support::makeTempDir()});
        if (!counts.traced)
            GTEST_SKIP() << "this machine does not let a test trace its child processes";
        const long looked = counts.of(looks);
        const long opened = counts.of(opens);
        const long written = counts.of({QStringLiteral("write")});
        const long closed = counts.of({QStringLiteral("close")});
        EXPECT_EQ(looked, c.looks);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(written, c.writes);
        EXPECT_EQ(closed, c.closes);
        // Nothing else: no folder scan, no wait for events.
        QStringList all;
        for (const auto& [name, calls] : counts.byName)
            all << QStringLiteral("%1 %2").arg(name).arg(calls);
        EXPECT_EQ(counts.total() - counts.of(allocatorCalls), looked + opened + written + closed)
            << all.join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace
