/*
 * Runs a quicksort over integer positions by calling the owner's compare and exchange callbacks,
 * never touching the data itself. Execute resets the counters and limits, marks the run and calls
 * sortStep, which partitions around the item at the middle position and recurses into both sides.
 * Every step and every compare is counted against those limits, and every abort check handles
 * pending events. An abort unwinds all nested steps with the private Aborted exception, which
 * Execute turns into false.
 */
#include "common/quick_sort.h"

#include "common/checked_math.h"

#include <QCoreApplication>

namespace {

const QString errorPrefix = QStringLiteral("(TzQuickSort) Error:\r");

// Ten less than the largest 32-bit signed number.
constexpr qint32 compareLimit = 0x7FFFFFF5;

[[noreturn]] void raiseError(const QString& detail)
{
    throw TzQuickSortError(errorPrefix + detail);
}

} // namespace

TzQuickSort::TzQuickSort() = default;

TzQuickSort::~TzQuickSort()
{
    FCompareFunction = nullptr;
    FExchangeProcedure = nullptr;
}

bool TzQuickSort::Execute(qint32 FromIndex, qint32 ToIndex, qint32 SortOrder)
{
    // A handler run during one of our abort checks must not disturb the sort under way.
    if (FIsExecuting)
        return false;
    if (!FCompareFunction)
        raiseError(QStringLiteral("Must assign a Compare Function to perform sort"));
    if (!FExchangeProcedure)
        raiseError(QStringLiteral("Must assign an Exchange Procedure to perform sort"));

    // Example: From 3, To 7 gives (4 + 1) x 10 = 50 sort steps. Every stage is checked, so an
    // extreme range raises EIntOverflow instead of wrapping.
    FMaxRecursions = checkedMul(checkedAdd(checkedAbs(checkedSub(ToIndex, FromIndex)), 1), 10);
    FMaxCompares = m_compareLimitForTesting > 0 ? m_compareLimitForTesting : compareLimit;
    FNRecursions = 0;
    FNCompares = 0;
    FAbort = false;
    FIsExecuting = true;

    // Clears FIsExecuting on every exit from here on, including the exceptions from sortStep that
    // Execute lets through.
    struct ExecutingGuard {
        bool& flag;
        ~ExecutingGuard() { flag = false; }
    } guard{FIsExecuting};

    if (IsAborted())
        return false;
    try {
        sortStep(FromIndex, ToIndex, SortOrder);
    } catch (const Aborted&) {
        return false;
    }
    // Catches an abort requested during the last check's event handling, which sortStep itself
    // never saw.
    return !IsAborted();
}

bool TzQuickSort::IsAborted()
{
    const bool aborted = FAbort;
    QCoreApplication::processEvents();
    return aborted;
}

void TzQuickSort::checkAbort()
{
    if (IsAborted())
        throw Aborted{};
}

// Counts before the check, so the call that makes FNCompares exceed FMaxCompares raises; with a
// testing limit of 5, the sixth call raises.
void TzQuickSort::countCompare()
{
    FNCompares = checkedAdd(FNCompares, 1);
    if (FNCompares > FMaxCompares)
        raiseError(QStringLiteral("Maximum number of Compares reached Performing QuickSort: ")
                   + QString::number(FMaxCompares));
}

void TzQuickSort::sortStep(qint32 FromIndex, qint32 ToIndex, qint32 SortOrder)
{
    if (FromIndex > ToIndex)
        return;
    checkAbort();
    FNRecursions = checkedAdd(FNRecursions, 1);
    if (FNRecursions > FMaxRecursions)
        raiseError(QStringLiteral("Maximum number of recusions reached Performing QuickSort: ")
                   + QString::number(FMaxRecursions));

    qint32 StartPoint = FromIndex;
    qint32 EndPoint = ToIndex;
    // Rounded down also for negative positions; the sum cannot overflow in 64 bits.
    qint32 MidPoint = static_cast<qint32>((static_cast<qint64>(FromIndex) + ToIndex) >> 1);

    while (StartPoint < EndPoint) {
        checkAbort();
        countCompare();
        while (FCompareFunction(StartPoint, MidPoint, SortOrder) < 0) {
            countCompare();
            checkAbort();
            StartPoint = checkedAdd(StartPoint, 1);
        }
        countCompare();
        while (FCompareFunction(EndPoint, MidPoint, SortOrder) > 0) {
            countCompare();
            checkAbort();
            EndPoint = checkedSub(EndPoint, 1);
        }
        if (StartPoint < EndPoint) {
            FExchangeProcedure(StartPoint, EndPoint);
            // The pivot moved with the exchange; keep comparing against it.
            if (MidPoint == StartPoint)
                MidPoint = EndPoint;
            else if (MidPoint == EndPoint)
                MidPoint = StartPoint;
        }
        // Steps both ends past the pair just exchanged, or past the pivot when they met on it, so
        // the loop cannot stall. Example, 0..1 already in order: both scans end at 0 and nothing
        // is exchanged. This step then gives StartPoint 1 and EndPoint -1, and neither side
        // recurses.
        if (StartPoint <= EndPoint) {
            StartPoint = checkedAdd(StartPoint, 1);
            EndPoint = checkedSub(EndPoint, 1);
        }
    }

    if (FromIndex < EndPoint)
        sortStep(FromIndex, EndPoint, SortOrder);
    if (StartPoint < ToIndex)
        sortStep(StartPoint, ToIndex, SortOrder);
}
