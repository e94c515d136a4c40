// The memory monitor: restart decision, captures and report texts from scripted figures, and
// the Linux figures.
#include "logging/logger_error.h"
#include "logging/memory_figures.h"
#include "logging/memory_info.h"

#include "common/datetime.h"
#include "tests/support/test_support.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Heap figures handed out one per measurement, in order; the last one repeats.
class ScriptedFigures : public logging::MemoryFigures {
public:
    // Each call counts a read and takes the next scripted figure: while more than one is left it
    // is removed, so the last stays and repeats; an empty list gives 0. With {40000000, 90000000},
    // reads give 40000000, 90000000, 90000000, and so on.
    qint64 heapInUse() override
    {
        ++reads;
        if (heap.isEmpty())
            return 0;
        const qint64 value = heap.size() > 1 ? heap.takeFirst() : heap.first();
        // A negative figure with failOnNegative set throws, so a test can check how TMemoryInfo
        // treats a heap it cannot read.
        if (value < 0 && failOnNegative)
            throw std::runtime_error("heap state unreadable");
        return value;
    }
    // The same status on every call, until a test changes the fields between calls.
    logging::MemoryStatus systemStatus() override { return status; }

    QList<qint64> heap;
    logging::MemoryStatus status;
    bool failOnNegative = false;
    int reads = 0;
};

// The clock is pinned to 08:00 on 15 Mar 2024 through the datetime now function. The figures are
// shared, so a test can change heap or status after a TMemoryInfo holds them.
class MemoryInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = EncodeDateTime(2024, 3, 15, 8, 0, 0, 0);
        datetime::setNowFunction([this] { return clock; });
        figures = std::make_shared<ScriptedFigures>();
    }
    // The now function captures this, so it is reset before the fixture goes.
    void TearDown() override { datetime::resetNowFunction(); }

    TDateTime clock = 0;
    std::shared_ptr<ScriptedFigures> figures;
};

// LimitMemSize clamps to plus or minus 2^44. LimitMemSizeToPositive also turns any negative value
// into 0, so -12345 gives -12345 and 0, and qint64 min gives -2^44 and 0.
TEST(MemSizeLimits, ClampToPlusMinus2To44)
{
    const qint64 max = qint64(1) << 44;
    struct Case {
        qint64 value;
        qint64 limited;
        qint64 positive;
    };
    const Case cases[] = {{0, 0, 0},
                          {12345, 12345, 12345},
                          {-12345, -12345, 0},
                          {max, max, max},
                          {max + 1, max, max},
                          {-max, -max, 0},
                          {-max - 1, -max, 0},
                          {std::numeric_limits<qint64>::max(), max, max},
                          {std::numeric_limits<qint64>::min(), -max, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LimitMemSize(c.value), c.limited);
        EXPECT_EQ(LimitMemSizeToPositive(c.value), c.positive);
    }
    // 2^44 written out, the figure the report texts show for clamped values.
    EXPECT_EQ(MaxMemSizeValue, 17592186044416LL);
}

// Any multiplier below 3 is raised to 3, so 1, -7 and qint32 min all give a point of 120,000,000.
// A multiplier of 5 gives 200,000,000.
TEST_F(MemoryInfoTest, RestartPointIsTheStartTimesTheMultiplierOfAtLeastThree)
{
    struct Case {
        qint32 multiplier;
        qint32 used;
    };
    const Case cases[] = {{1, 3}, {2, 3}, {3, 3}, {5, 5}, {-7, 3}, {std::numeric_limits<qint32>::min(), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplier);
        figures->heap = {40000000};
        TMemoryInfo info(figures);
        info.SetStartingMemoryInfo(c.multiplier);
        EXPECT_EQ(info.RestartMultiplier(), c.used);
        EXPECT_EQ(info.AppMemoryUsedRestartPoint(), qint64(40000000) * c.used);
    }
}

// SetStartingMemoryInfo reads 40M as the start, so the point is 120M. Each ShouldRestart reads the
// next figure: 90M is no, 120M is no because equal is not enough, 120000001 is yes, and 50M is no
// again.
TEST_F(MemoryInfoTest, RestartDecisionFromASequenceOfFigures)
{
    figures->heap = {40000000, 90000000, 120000000, 120000001, 50000000};
    TMemoryInfo info(figures);
    info.SetStartingMemoryInfo(3);
    EXPECT_EQ(info.StartingAppMemoryUsed(), 40000000);
    EXPECT_EQ(info.AppMemoryUsedRestartPoint(), 120000000);
    const bool expected[] = {false, false, true, false};
    for (bool restart : expected)
        EXPECT_EQ(info.ShouldRestart(), restart) << info.AppMemoryUsed();
}

// With no snapshot the point is 0, so a read of 0 is no and the repeated 1 is yes: any use
// strictly above zero.
TEST_F(MemoryInfoTest, BeforeTheSnapshotAnyHeapUseAsksForARestart)
{
    figures->heap = {0, 1};
    TMemoryInfo info(figures);
    EXPECT_FALSE(info.ShouldRestart());
    EXPECT_TRUE(info.ShouldRestart());
}

// The thrown read becomes a start of 0, and the point is 0 × 3 = 0.
TEST_F(MemoryInfoTest, UnreadableHeapCountsAsZero)
{
    figures->heap = {-1};
    figures->failOnNegative = true;
    TMemoryInfo info(figures);
    info.SetStartingMemoryInfo(3);
    EXPECT_EQ(info.StartingAppMemoryUsed(), 0);
    EXPECT_EQ(info.AppMemoryUsedRestartPoint(), 0);
}

// 2^44 × (2^31 − 1) overflows qint64, so this raises instead of clamping. The second call checks
// the message when the error is caught as std::overflow_error.
TEST_F(MemoryInfoTest, OverflowingRestartPointRaises)
{
    figures->heap = {qint64(1) << 44};
    TMemoryInfo info(figures);
    EXPECT_THROW(info.SetStartingMemoryInfo(std::numeric_limits<qint32>::max()), logging::EIntOverflow);
    try {
        info.SetStartingMemoryInfo(std::numeric_limits<qint32>::max());
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Arithmetic overflow");
    }
    // A product that fits is clamped instead.
    TMemoryInfo fits(figures);
    // 2^44 × 4 = 2^46 fits in qint64 but is above the limit, so it is clamped to 2^44.
    fits.SetStartingMemoryInfo(4);
    EXPECT_EQ(fits.AppMemoryUsedRestartPoint(), MaxMemSizeValue);
}

// Each capture reads the heap at BeginCapture and again at EndCapture, and the growth is their
// difference. The expectations encode these rules: a zero growth leaves every figure unchanged;
// peak starts at 0 and keeps the maximum; min starts at the first growth; the average is the first
// growth, then (previous average + growth) / 2. So -500, -800, 200 gives averages -500, -650,
// -225.
TEST_F(MemoryInfoTest, CaptureStatistics)
{
    struct Step {
        qint64 growth;
        qint64 peak, total, avg, min;
    };
    struct Sequence {
        const char* name;
        QList<Step> steps;
    };
    const Sequence sequences[] = {
        {"growths", {{1000, 1000, 1000, 1000, 1000}, {3000, 3000, 4000, 2000, 1000}, {0, 3000, 4000, 2000, 1000}}},
        {"shrinking first", {{-500, 0, -500, -500, -500}, {-800, 0, -1300, -650, -800}, {200, 200, -1100, -225, -800}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        figures->heap.clear();
        qint64 heap = 10000000;
        for (const Step& step : sequence.steps) {
            // Two figures per step, one for Begin and one for End, and the base moves on by the
            // growth.
            figures->heap << heap << heap + step.growth;
            heap += step.growth;
        }
        TMemoryInfo info(figures);
        for (int i = 0; i < sequence.steps.size(); ++i) {
            SCOPED_TRACE(i);
            info.BeginCapture(QStringLiteral("  UrlLine_ProcessCallMainLine "));
            info.EndCapture(QStringLiteral("urlline_processcallmainline"));
            ASSERT_EQ(info.CaptureCount(), 1);
            const Step& step = sequence.steps[i];
            EXPECT_EQ(info.GetPeakDiffAppMemoryUsed(0), step.peak);
            EXPECT_EQ(info.GetTotDiffAppMemoryUsed(0), step.total);
            EXPECT_EQ(info.GetAvgDiffAppMemoryUsed(0), step.avg);
            EXPECT_EQ(info.GetMinDiffAppMemoryUsed(0), step.min);
        }
        EXPECT_EQ(info.CaptureName(0), QStringLiteral("UrlLine_ProcessCallMainLine"));
    }
}

// The message uses bare carriage returns and names the index and the routine.
TEST_F(MemoryInfoTest, CaptureIndexOutOfBoundsRaisesItsError)
{
    TMemoryInfo info(figures);
    try {
        info.GetTotDiffAppMemoryUsed(0);
        FAIL() << "no capture yet";
    } catch (const TzMemoryInfoError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("(TzMemoryInfo) Error  :\r\rIndex out of bounds :0\rin rtn: GetTotDiffAppMemoryUsed"));
    }
}

// The interval reads 6 hours, but a report is due only after 7 whole hours: 6 h 59 min is not
// enough and 7 h is.
TEST_F(MemoryInfoTest, CaptureReportIsDueAfterSevenWholeHours)
{
    TMemoryInfo info(figures);
    EXPECT_EQ(info.CaptureLoggingIntervalhrs(), 6);
    clock = IncMinute(clock, 6 * 60 + 59);
    EXPECT_FALSE(info.ShouldLogCapture());
    clock = IncMinute(clock, 1);
    EXPECT_TRUE(info.ShouldLogCapture());
    info.GetCaptureStr(); // restarts the interval
    EXPECT_FALSE(info.ShouldLogCapture());
}

// Figures are grouped with commas, and an available virtual figure above 2^44 is shown clamped.
TEST_F(MemoryInfoTest, StartingInfoText)
{
    figures->heap = {40000000};
    figures->status.availPhys = 8000000000;
    figures->status.availVirtual = MaxMemSizeValue + 5;
    TMemoryInfo info(figures);
    info.SetStartingMemoryInfo(3);
    EXPECT_EQ(info.GetStartingMemoryInfoStr(),
              QStringLiteral("Starting Memory Info: \r\n"
                             "Memory Used Used by this program: 40,000,000 bytes\r\n"
                             "       Available physical memory: 8,000,000,000 bytes\r\n"
                             "        Available Virtual Memory: 17,592,186,044,416 bytes\r\n"
                             "      Restart Memory Usage Point: 120,000,000 bytes\r\n"
                             " Restart Memory Usage Multiplier: 3 times starting size\r\n"
                             "        Capture Logging Interval: 6 hours"));
}

// The reads go: the start (1,000,000), Begin (0), End (1,000,234,567,890), then the current figure
// in GetCaptureStr (500). That gives a difference of 500 − 1,000,000 = −999,500, and 27 h 20 min
// shows as 1 days 3 hours 20 mins.
TEST_F(MemoryInfoTest, CaptureReportText)
{
    figures->heap = {1000000, 0, 1000234567890, 500};
    figures->status.availPhys = 2000;
    figures->status.availVirtual = 3000;
    TMemoryInfo info(figures);
    info.SetStartingMemoryInfo(3);
    info.BeginCapture(QStringLiteral("WebUrl_InzProcessing"));
    info.EndCapture(QStringLiteral("WebUrl_InzProcessing"));
    figures->status.availPhys = 1500;
    clock = IncMinute(clock, (24 + 3) * 60 + 20);

    const QString expected = QStringLiteral("Memory Statistics: \r\n"
                                            "Memory Used Used by this program - Starting: 1,000,000 bytes\r\n"
                                            "                                    Current: 500 bytes\r\n"
                                            "                                 Difference: -999,500 bytes\r\n"
                                            "       Available physical memory - Starting: 2,000 bytes\r\n"
                                            "                                    Current: 1,500 bytes\r\n"
                                            "                                 Difference: -500 bytes\r\n"
                                            "        Available Virtual Memory - Starting: 3,000 bytes\r\n"
                                            "                                    Current: 3,000 bytes\r\n"
                                            "                                 Difference: 0 bytes\r\n"
                                            "         Elasped Time Since Program Restart: 1 days 3 hours 20 mins\r\n"
                                            "Capture Info:\r\n")
                             + QStringLiteral("          WebUrl_InzProcessing")
                             // A peak of 1,000,234,567,890 bytes does not fit 25 characters: cut.
                             + QStringLiteral("  Peak: 1,000,234,567,890") + QStringLiteral("   Min: 1,000,234,567,890")
                             + QStringLiteral("   Avg: 1,000,234,567,890") + QStringLiteral(" Total: 1,000,234,567,890")
                             + QStringLiteral("\r\n");
    EXPECT_EQ(info.GetCaptureStr(), expected);
    // GetCaptureStr stamps the current clock as the last report time.
    EXPECT_EQ(info.LastTimeLoggedCapture(), clock);
}

// The name is right-aligned in 30 columns, and each of the four fields is cut to 25 characters, so
// " bytes" loses its end. The text ends in a line break, so section -2 is the capture line.
TEST_F(MemoryInfoTest, CaptureLineCutsFieldsToTheirWidth)
{
    figures->heap = {0, 1234567890};
    TMemoryInfo info(figures);
    info.BeginCapture(QStringLiteral("x"));
    info.EndCapture(QStringLiteral("x"));
    const QString text = info.GetCaptureStr();
    const QString line = text.section(QStringLiteral("\r\n"), -2, -2);
    EXPECT_EQ(line.left(30), QString(29, QLatin1Char(' ')) + QLatin1Char('x'));
    EXPECT_EQ(line.mid(30, 25), QStringLiteral("  Peak: 1,234,567,890 byt"));
    EXPECT_EQ(line.size(), 30 + 4 * 25);
}

// The negative page-file figure is shown as 0, and the total virtual figure is clamped to 2^44.
TEST_F(MemoryInfoTest, AllMemoryInfoText)
{
    figures->heap = {1234567};
    figures->status.memoryLoad = 42;
    figures->status.totalPhys = 16000000000;
    figures->status.availPhys = 4000000000;
    figures->status.totalPageFile = 18000000000;
    figures->status.availPageFile = -5;                 // shown as 0
    figures->status.totalVirtual = MaxMemSizeValue + 1; // clamped
    figures->status.availVirtual = 10000000000000;
    figures->status.availExtendedVirtual = 0;
    TMemoryInfo info(figures);
    EXPECT_EQ(info.GetAllMemoryInfoStr(),
              QStringLiteral("Memory Statistics\r\n"
                             "        Memory Used by this program: 1,234,567 bytes\r\n"
                             "                      Memory in use: 42%\r\n"
                             "                    Physical memory: 16,000,000,000 bytes\r\n"
                             "          Available physical memory: 4,000,000,000 bytes\r\n"
                             "                  Paging file size : 18,000,000,000 bytes\r\n"
                             "          Available in Paging file : 0 bytes\r\n"
                             "               Total Virtual Memory: 17,592,186,044,416 bytes\r\n"
                             "           Available Virtual Memory: 10,000,000,000,000 bytes\r\n"
                             "         Total Free Extended Memory: 0 bytes\r\n"));
    // The single scripted figure repeats, so a further read still gives 1234567.
    EXPECT_EQ(info.AppMemoryUsed(), 1234567);
}

// Load is (16,000,000 − 4,000,000) / 16,000,000 = 75%. The page file is MemTotal plus SwapTotal
// (18,000,000 kB), and its free part is that minus Committed_AS (8,000,000 kB). Virtual is 2^47
// when the limit argument is -1, less VmSize.
TEST(MemoryFigures, StatusFromProcTexts)
{
    const QByteArray meminfo = "MemTotal:       16000000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    4000000 kB\n"
                               "Buffers:          500000 kB\n"
                               "Cached:          2000000 kB\n"
                               "SwapTotal:       2000000 kB\n"
                               "Committed_AS:   10000000 kB\n";
    const QByteArray status = "Name:\tx\nVmPeak:\t  300000 kB\nVmSize:\t  200000 kB\n";
    logging::MemoryStatus s = logging::statusFromProc(meminfo, status, -1);
    EXPECT_EQ(s.totalPhys, 16000000LL * 1024);
    EXPECT_EQ(s.availPhys, 4000000LL * 1024);
    EXPECT_EQ(s.memoryLoad, 75);
    EXPECT_EQ(s.totalPageFile, 18000000LL * 1024);
    EXPECT_EQ(s.availPageFile, 8000000LL * 1024);
    EXPECT_EQ(s.totalVirtual, qint64(1) << 47);
    EXPECT_EQ(s.availVirtual, (qint64(1) << 47) - 200000LL * 1024);
    EXPECT_EQ(s.availExtendedVirtual, 0);

    // Older kernels: no MemAvailable. A limit on the address space is the total.
    QByteArray old = meminfo;
    old.replace("MemAvailable:    4000000 kB\n", "");
    // Without MemAvailable, available physical is MemFree + Buffers + Cached = 3,500,000 kB. A
    // given limit replaces 2^47 as the virtual total.
    s = logging::statusFromProc(old, status, 1024LL * 1024 * 1024);
    EXPECT_EQ(s.availPhys, 3500000LL * 1024);
    EXPECT_EQ(s.totalVirtual, 1024LL * 1024 * 1024);
    EXPECT_EQ(s.availVirtual, 1024LL * 1024 * 1024 - 200000LL * 1024);

    // Empty texts give zeros rather than failing.
    s = logging::statusFromProc(QByteArray(), QByteArray(), -1);
    EXPECT_EQ(s.totalPhys, 0);
    EXPECT_EQ(s.memoryLoad, 0);
}

// Uses the real figures: a 64 MB block is written so it is counted, and freeing it must lower the
// figure.
TEST(MemoryFigures, HeapFigureFollowsAllocations)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap figure is not available under ThreadSanitizer";
#else
    logging::SystemMemoryFigures system;
    const qint64 before = system.heapInUse();
    const size_t size = 64u * 1024 * 1024;
    char* block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    const qint64 during = system.heapInUse();
    std::free(block);
    const qint64 after = system.heapInUse();
    EXPECT_GE(during - before, qint64(size));
    EXPECT_LT(after, during);
    EXPECT_GT(GetApplicationMemoryUsed(), 0);

    const logging::MemoryStatus status = system.systemStatus();
    EXPECT_GT(status.totalPhys, 0);
    EXPECT_GT(status.availPhys, 0);
    EXPECT_LE(status.availPhys, status.totalPhys);
#endif
}

} // namespace
