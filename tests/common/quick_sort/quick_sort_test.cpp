#include "common/quick_sort.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <vector>

namespace {

// Items behind the sorter's positions: position p is items[p - offset]. Every callback checks
// that it was given a position of the range being sorted.
struct Items {
    std::vector<int> items;
    qint32 offset = 0;
    qint32 from = 0;
    qint32 to = -1;
    int compares = 0;
    int exchanges = 0;
    int outOfRange = 0;
    std::function<void()> onCompare; // runs inside every compare call

    int& at(qint32 position)
    {
        if (position < from || position > to) {
            ++outOfRange;
            static int dummy = 0;
            return dummy;
        }
        return items[static_cast<size_t>(position - offset)];
    }

    void bind(TzQuickSort& sort)
    {
        sort.SetCompareFunction([this](qint32 I1, qint32 I2, qint32) {
            ++compares;
            if (onCompare)
                onCompare();
            const int a = at(I1);
            const int b = at(I2);
            return a < b ? -1 : (a > b ? 1 : 0);
        });
        sort.SetExchangeProcedure([this](qint32 I1, qint32 I2) {
            ++exchanges;
            std::swap(at(I1), at(I2));
        });
    }

    bool execute(TzQuickSort& sort) { return sort.Execute(from, to, 0); }
};

Items itemsOf(std::vector<int> values, qint32 offset = 0)
{
    Items items;
    items.items = std::move(values);
    items.offset = offset;
    items.from = offset;
    items.to = offset + static_cast<qint32>(items.items.size()) - 1;
    return items;
}

struct Shape {
    const char* name;
    std::function<std::vector<int>(int n)> make;
};

std::vector<int> randomValues(int n, int range, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, range - 1);
    std::vector<int> v(static_cast<size_t>(n));
    for (int& x : v)
        x = dist(gen);
    return v;
}

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> list = {
        {"ascending",
         [](int n) {
             std::vector<int> v(n);
             for (int i = 0; i < n; ++i)
                 v[i] = i;
             return v;
         }},
        {"descending",
         [](int n) {
             std::vector<int> v(n);
             for (int i = 0; i < n; ++i)
                 v[i] = n - i;
             return v;
         }},
        {"allEqual", [](int n) { return std::vector<int>(static_cast<size_t>(n), 7); }},
        {"organPipe",
         [](int n) {
             std::vector<int> v(n);
             for (int i = 0; i < n; ++i)
                 v[i] = std::min(i, n - i);
             return v;
         }},
        {"sawTooth",
         [](int n) {
             std::vector<int> v(n);
             for (int i = 0; i < n; ++i)
                 v[i] = i % 17;
             return v;
         }},
        {"twoValues", [](int n) { return randomValues(n, 2, 11); }},
        {"random", [](int n) { return randomValues(n, 1000000, 42); }},
        {"randomFewKeys", [](int n) { return randomValues(n, 10, 7); }},
    };
    return list;
}

} // namespace

// 1000 items of every shape come out sorted (a permutation of the input), with every callback
// inside the range and far below the limit of 10,000 sort steps.
TEST(TzQuickSortSorting, ThousandItemsOfEveryShape)
{
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Items items = itemsOf(shape.make(1000));
        std::vector<int> expected = items.items;
        std::sort(expected.begin(), expected.end());

        TzQuickSort sort;
        items.bind(sort);
        EXPECT_TRUE(items.execute(sort));
        EXPECT_EQ(items.items, expected);
        EXPECT_EQ(items.outOfRange, 0);
        EXPECT_EQ(sort.maxRecursions(), 10000);
        EXPECT_LE(sort.recursionCount(), 2000);
        EXPECT_EQ(sort.compareCount(), items.compares);
        EXPECT_FALSE(sort.IsExecuting());
    }
}

// Every array of up to six items over four values, at positions starting at 0 and at
// negative ones (the pivot is the middle rounded down).
TEST(TzQuickSortSorting, EverySmallArrayAtAnyPositions)
{
    for (qint32 offset : {0, -3, 1000}) {
        for (int n = 0; n <= 6; ++n) {
            int combinations = 1;
            for (int i = 0; i < n; ++i)
                combinations *= 4;
            for (int code = 0; code < combinations; ++code) {
                std::vector<int> values(static_cast<size_t>(n));
                for (int i = 0, c = code; i < n; ++i, c /= 4)
                    values[static_cast<size_t>(i)] = c % 4;
                Items items = itemsOf(values, offset);
                std::vector<int> expected = values;
                std::sort(expected.begin(), expected.end());

                TzQuickSort sort;
                items.bind(sort);
                ASSERT_TRUE(items.execute(sort)) << "offset " << offset << " code " << code << " n " << n;
                ASSERT_EQ(items.items, expected) << "offset " << offset << " code " << code << " n " << n;
                ASSERT_EQ(items.outOfRange, 0) << "offset " << offset << " code " << code << " n " << n;
            }
        }
    }
}

// A sub-range is sorted and the items around it are left alone; SortOrder reaches the callback
// unchanged.
TEST(TzQuickSortSorting, SortsOnlyTheRangeAndPassesTheSortOrder)
{
    std::vector<int> values = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    TzQuickSort sort;
    QList<qint32> orders;
    sort.SetCompareFunction([&](qint32 I1, qint32 I2, qint32 SortOrder) {
        orders.append(SortOrder);
        EXPECT_TRUE(I1 >= 3 && I1 <= 6 && I2 >= 3 && I2 <= 6);
        return values[I1] - values[I2];
    });
    sort.SetExchangeProcedure([&](qint32 I1, qint32 I2) { std::swap(values[I1], values[I2]); });

    EXPECT_TRUE(sort.Execute(3, 6, 5));
    EXPECT_EQ(values, (std::vector<int>{9, 8, 7, 3, 4, 5, 6, 2, 1, 0}));
    ASSERT_FALSE(orders.isEmpty());
    EXPECT_EQ(orders.count(5), orders.size());
    // A reversed range (ToIndex < FromIndex) is taken as empty, not as the range turned round.
    EXPECT_TRUE(sort.Execute(9, 0, 0));
    EXPECT_EQ(values, (std::vector<int>{9, 8, 7, 3, 4, 5, 6, 2, 1, 0}));
}

// A sorter over no items whose callbacks only count their calls.
struct CountingSort {
    CountingSort()
    {
        sort.SetCompareFunction([this](qint32, qint32, qint32) {
            ++calls;
            return 0;
        });
        sort.SetExchangeProcedure([this](qint32, qint32) { ++calls; });
    }
    TzQuickSort sort;
    int calls = 0;
};

struct RangeCase {
    const char* name;
    qint32 from;
    qint32 to;
};

// One item and empty ranges call no callback and give true.
TEST(TzQuickSortSorting, OneItemAndEmptyRangesCallNothing)
{
    const RangeCase cases[] = {
        {"one item", 4, 4},
        {"empty", 4, 3},
        {"reversed", 4, -10},
        {"one item at the largest position", INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSort counting;
        TzQuickSort& sort = counting.sort;
        EXPECT_TRUE(sort.Execute(c.from, c.to, 0));
        EXPECT_EQ(counting.calls, 0);
        EXPECT_FALSE(sort.IsExecuting());
    }
}

// ---- the guard ---------------------------------------------------------------------------------

TEST(TzQuickSortGuard, MissingCallbacksRaiseTheirTexts)
{
    const auto noCompare = [](qint32, qint32, qint32) { return 0; };
    const auto noExchange = [](qint32, qint32) {};
    const struct {
        const char* name;
        bool compare;
        bool exchange;
        const char* text;
    } cases[] = {
        {"neither", false, false, "(TzQuickSort) Error:\rMust assign a Compare Function to perform sort"},
        {"no compare", false, true, "(TzQuickSort) Error:\rMust assign a Compare Function to perform sort"},
        {"no exchange", true, false, "(TzQuickSort) Error:\rMust assign an Exchange Procedure to perform sort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TzQuickSort sort;
        if (c.compare)
            sort.SetCompareFunction(noCompare);
        if (c.exchange)
            sort.SetExchangeProcedure(noExchange);
        try {
            sort.Execute(0, 5, 0);
            ADD_FAILURE() << "no error";
        } catch (const TzQuickSortError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.text));
        }
        EXPECT_FALSE(sort.IsExecuting());
        // Also for a range with nothing to sort: the callbacks are checked first.
        EXPECT_THROW(sort.Execute(0, 0, 0), TzQuickSortError);
    }
}

// A comparator that never gives 0 for the pivot lets the scan run past the range; the partition
// then makes no progress and the step limit ends the run.
TEST(TzQuickSortGuard, StepLimitEndsARunawaySort)
{
    TzQuickSort sort;
    int calls = 0;
    sort.SetCompareFunction([&](qint32 I1, qint32, qint32) {
        ++calls;
        return I1 <= 1 ? -1 : 0;
    });
    sort.SetExchangeProcedure([](qint32, qint32) {});
    try {
        sort.Execute(0, 1, 0);
        ADD_FAILURE() << "no error";
    } catch (const TzQuickSortError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("(TzQuickSort) Error:\rMaximum number of recusions reached Performing QuickSort: 20"));
    }
    EXPECT_EQ(sort.recursionCount(), 21);
    EXPECT_FALSE(sort.IsExecuting());

    // The object runs again normally afterwards.
    Items items = itemsOf({3, 1, 2});
    items.bind(sort);
    EXPECT_TRUE(items.execute(sort));
    EXPECT_EQ(items.items, (std::vector<int>{1, 2, 3}));
}

// Every compare call is preceded by exactly one count: with a limit of 50, the 50th call is
// made and the 51st count raises before its call.
TEST(TzQuickSortGuard, CompareLimitRaisesBeforeTheCallPastIt)
{
    Items items = itemsOf(randomValues(200, 1000, 3));
    TzQuickSort sort;
    items.bind(sort);
    sort.setCompareLimitForTesting(50);
    try {
        items.execute(sort);
        ADD_FAILURE() << "no error";
    } catch (const TzQuickSortError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("(TzQuickSort) Error:\rMaximum number of Compares reached Performing QuickSort: 50"));
    }
    EXPECT_EQ(items.compares, 50);
    EXPECT_EQ(sort.compareCount(), 51);
    EXPECT_FALSE(sort.IsExecuting());

    sort.setCompareLimitForTesting(0);
    EXPECT_TRUE(items.execute(sort));
    EXPECT_TRUE(std::is_sorted(items.items.begin(), items.items.end()));
    EXPECT_EQ(sort.maxCompares(), 2147483637);
}

// Limits that do not fit 32 bits raise the overflow error instead of wrapping round.
TEST(TzQuickSortGuard, OverflowingLimitsRaise)
{
    const RangeCase cases[] = {
        {"span past 32 bits", INT_MIN, INT_MAX},
        {"step limit past 32 bits", 0, 300000000},
        {"reversed span past 32 bits", INT_MAX, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSort counting;
        TzQuickSort& sort = counting.sort;
        EXPECT_THROW(sort.Execute(c.from, c.to, 0), std::overflow_error);
        try {
            sort.Execute(c.from, c.to, 0);
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "Integer overflow");
        }
        EXPECT_EQ(counting.calls, 0);
        EXPECT_FALSE(sort.IsExecuting());
    }
}

// An error of a callback passes on; the sorter is free again afterwards.
TEST(TzQuickSortGuard, CallbackErrorsPassOn)
{
    Items items = itemsOf({5, 4, 3, 2, 1});
    TzQuickSort sort;
    items.bind(sort);
    items.onCompare = [&] {
        if (items.compares == 3)
            throw std::runtime_error("compare failed");
    };
    EXPECT_THROW(items.execute(sort), std::runtime_error);
    EXPECT_FALSE(sort.IsExecuting());
    items.onCompare = nullptr;
    EXPECT_TRUE(items.execute(sort));
    EXPECT_EQ(items.items, (std::vector<int>{1, 2, 3, 4, 5}));
}

// ---- abort and nested runs ---------------------------------------------------------------------

// A compare callback that sets Abort ends the run with false within the current step: at most
// one more compare follows.
TEST(TzQuickSortAbort, CompareThatSetsAbortEndsTheRun)
{
    for (int abortAt : {1, 2, 5, 40, 300}) {
        SCOPED_TRACE(abortAt);
        Items items = itemsOf(randomValues(1000, 1000, 5));
        TzQuickSort sort;
        items.bind(sort);
        items.onCompare = [&] {
            if (items.compares == abortAt)
                sort.SetAbort(true);
        };
        std::vector<int> before = items.items;
        EXPECT_FALSE(items.execute(sort));
        EXPECT_LE(items.compares, abortAt + 1);
        EXPECT_FALSE(sort.IsExecuting());
        // Partly sorted: still the same items.
        std::sort(before.begin(), before.end());
        std::vector<int> after = items.items;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

// Abort left set from earlier does not stop the next run; one requested by a handler during
// the first abort check's event handling is seen at the next check, before any compare.
TEST(TzQuickSortAbort, AbortIsResetAndSeenFromEventHandlers)
{
    Items items = itemsOf({3, 2, 1});
    TzQuickSort sort;
    items.bind(sort);
    sort.SetAbort(true);
    EXPECT_TRUE(items.execute(sort));
    EXPECT_EQ(items.items, (std::vector<int>{1, 2, 3}));

    Items more = itemsOf({3, 2, 1});
    more.bind(sort);
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&] { sort.SetAbort(true); }, Qt::QueuedConnection);
    EXPECT_FALSE(more.execute(sort));
    EXPECT_EQ(more.compares, 0);
    EXPECT_EQ(more.items, (std::vector<int>{3, 2, 1}));
}

// A handler run during the sort's event handling that starts a sort of the same object gets
// false at once and does not disturb the sort under way.
TEST(TzQuickSortAbort, NestedExecuteGivesFalse)
{
    Items items = itemsOf(randomValues(300, 1000, 9));
    TzQuickSort sort;
    items.bind(sort);
    QObject context;
    int nestedRuns = 0;
    bool nestedResult = true;
    items.onCompare = [&] {
        if (items.compares == 10) {
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    ++nestedRuns;
                    nestedResult = sort.Execute(0, 299, 0);
                },
                Qt::QueuedConnection);
        }
    };
    EXPECT_TRUE(items.execute(sort));
    EXPECT_EQ(nestedRuns, 1);
    EXPECT_FALSE(nestedResult);
    EXPECT_TRUE(std::is_sorted(items.items.begin(), items.items.end()));
    EXPECT_EQ(sort.maxRecursions(), 3000);
}
