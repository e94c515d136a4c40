#pragma once

#include "platform/error/error.h"

#include <QString>

#include <functional>
#include <stdexcept>

// A quicksort over a range of integer positions that knows nothing of the data: the owner
// supplies a compare callback and an exchange callback. It guards itself with a limit of sort
// steps ((|To - From| + 1) x 10) and of compares, can be aborted by its owner, and handles the
// program's pending events at every abort check, so the owner's other handlers (which may set
// Abort, or try a nested sort) run during a sort. Not stable.

// Negative when the item at I1 sorts before the item at I2, positive when after, 0 when equal.
// SortOrder is passed through from Execute. It must order consistently and give 0 for an item
// compared with itself: the scans rely on the pivot to stop them inside the range.
using TzQuickSortCompareFunction = std::function<qint32(qint32 I1, qint32 I2, qint32 SortOrder)>;
// Swaps the items at the two positions.
using TzQuickSortExchangeProcedure = std::function<void(qint32 I1, qint32 I2)>;

// "(TzQuickSort) Error:\r<detail>"; what() gives the UTF-8 of message().
class TzQuickSortError : public errors::Error {
public:
    using errors::Error::Error;
};

class TzQuickSort {
public:
    TzQuickSort();          // no callbacks
    virtual ~TzQuickSort(); // drops the callbacks, leaves the owner's data alone

    TzQuickSort(const TzQuickSort&) = delete;
    TzQuickSort& operator=(const TzQuickSort&) = delete;

    bool IsExecuting() const { return FIsExecuting; }
    const TzQuickSortCompareFunction& CompareFunction() const { return FCompareFunction; }
    void SetCompareFunction(TzQuickSortCompareFunction f) { FCompareFunction = std::move(f); }
    const TzQuickSortExchangeProcedure& ExchangeProcedure() const { return FExchangeProcedure; }
    void SetExchangeProcedure(TzQuickSortExchangeProcedure p) { FExchangeProcedure = std::move(p); }
    bool Abort() const { return FAbort; }
    void SetAbort(bool abort) { FAbort = abort; }

    // Sorts FromIndex..ToIndex (inclusive). True when the range was sorted to the end; false
    // when a sort of this object is already under way (nothing is done) or the sort was
    // aborted (the items are then partly sorted). Raises TzQuickSortError for a missing
    // callback or an exceeded limit, EIntOverflow when a count or position overflows;
    // IsExecuting is false again afterwards in every case. A range with ToIndex < FromIndex
    // sorts nothing and gives true.
    bool Execute(qint32 FromIndex, qint32 ToIndex, qint32 SortOrder);

    // Reads Abort, then handles all pending events, and gives the value read before: an abort
    // requested by a handler during that handling is seen at the next check.
    bool IsAborted();

    // The figures of the current or last run.
    qint32 maxRecursions() const { return FMaxRecursions; }
    qint32 maxCompares() const { return FMaxCompares; }
    qint32 recursionCount() const { return FNRecursions; }
    qint32 compareCount() const { return FNCompares; }

    // Test seam: the compare limit of the following runs instead of the standard one (which is
    // out of a test's reach); 0 brings the standard one back.
    void setCompareLimitForTesting(qint32 limit) { m_compareLimitForTesting = limit; }

private:
    // Thrown inside a run to unwind every pending sort step after an abort check saw Abort.
    struct Aborted {};

    void sortStep(qint32 FromIndex, qint32 ToIndex, qint32 SortOrder);
    void countCompare();
    void checkAbort();

    bool FIsExecuting = false;
    TzQuickSortCompareFunction FCompareFunction;
    TzQuickSortExchangeProcedure FExchangeProcedure;
    bool FAbort = false;
    qint32 FMaxRecursions = 0;
    qint32 FMaxCompares = 0;
    qint32 FNRecursions = 0;
    qint32 FNCompares = 0;
    qint32 m_compareLimitForTesting = 0;
};
