/*
 * Tests the dataset helpers, which open, refresh or close datasets and announce each success on
 * the application's message bus. FakeDataSet stands in for a real dataset: it counts calls, can be
 * told to throw, and can run a hook after each successful operation. Inbox catches what the
 * helpers post to the application window, so each test creates an Inbox before calling a helper
 * and reads it afterwards. DataSetTree builds a small object tree that the walking helpers run
 * over while their tests delete, create or break datasets during the walk.
 */
#include "common/datasets.h"
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "platform/paths/paths.h"
#include "platform/tables/dataset.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <ostream>
#include <stdexcept>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// A dataset that counts what is done to it and can be made to fail.
class FakeDataSet : public tb::DataSet {
public:
    // The starting state is set directly, so a dataset built as active has not counted an open;
    // the name only becomes the object name.
    explicit FakeDataSet(QObject* parent, bool active = false, const char* name = "")
        : tb::DataSet(parent)
        , isActive(active)
    {
        setObjectName(QString::fromLatin1(name));
    }

    bool active() const override { return isActive; }
    // The call is counted before the failure check, so a refused open still shows in opens while
    // isActive keeps its old value.
    void open() override
    {
        ++opens;
        if (failing)
            throw std::runtime_error("open refused");
        isActive = true;
        // The hook runs only after a successful operation, so tests can run code in the middle of
        // a helper's walk.
        if (onSwitch)
            onSwitch();
    }
    void close() override
    {
        ++closes;
        if (failing)
            throw std::runtime_error("close refused");
        isActive = false;
        if (onSwitch)
            onSwitch();
    }
    // Refresh throws an int rather than a std::exception, so the helpers are tested against any
    // thrown type; it never changes isActive.
    void refresh() override
    {
        ++refreshes;
        if (failing)
            throw 42; // not even a std::exception
        if (onSwitch)
            onSwitch();
    }

    // Public so that tests can set the state and read the counters directly.
    bool isActive = false;
    bool failing = false;
    int opens = 0;
    int closes = 0;
    int refreshes = 0;
    // Hook run after each successful operation; tests use it to delete or create objects while a
    // helper is working.
    std::function<void()> onSwitch;
};

// Sleeps in the event loop until `done` or a generous time-out.
bool pumpUntil(const std::function<bool()>& done)
{
    return waits::pumpUntil(done, 10000);
}

// Records the messages that reach the application window. received() first sends itself a
// marker and waits for it: the bus keeps a program's posts to itself in order, so everything
// the code under test posted before has arrived by then.
class Inbox {
public:
    // m_context is the connection's context object, so Qt drops the connection when the Inbox is
    // destroyed and the lambda never runs with a dangling this.
    Inbox()
    {
        QObject::connect(bus::applicationWindow(), &bus::Window::messageReceived, &m_context,
                         [this](const bus::Message& message) { m_messages.append(message); });
    }

    QList<bus::Message> received()
    {
        // Registered once per process because of the static. Each call uses a new token, so an
        // earlier marker of this inbox cannot end this wait.
        static const quint16 marker = bus::registerMessage(QStringLiteral("Datasets test marker"));
        const qint64 token = ++m_token;
        EXPECT_TRUE(bus::postMessage(bus::applicationWindow()->handle(), marker, token, 0));
        // EXPECT rather than ASSERT: if the marker never arrives, the failure is reported and the
        // messages collected so far are still returned.
        EXPECT_TRUE(pumpUntil([&] {
            for (const bus::Message& m : m_messages)
                if (m.id == marker && m.wParam == token)
                    return true;
            return false;
        }));
        // Markers are left out of the result, and the list is emptied so that the next call
        // reports only newer messages.
        QList<bus::Message> result;
        for (const bus::Message& m : std::as_const(m_messages))
            if (m.id != marker)
                result.append(m);
        m_messages.clear();
        return result;
    }

    // Only the ids, in the order the messages arrived.
    QList<quint16> ids()
    {
        QList<quint16> result;
        for (const bus::Message& m : received())
            result.append(m.id);
        return result;
    }

private:
    QObject m_context;
    QList<bus::Message> m_messages;
    qint64 m_token = 0;
};

TEST(DataMessages, RegisteredWithTheApplicationBeforeAnyUse)
{
    // Looked up by name among the registered ids, which registers nothing: no routine of the
    // data sets has run in this test, so only the application's start can have registered them.
    QStringList registered;
    // The counter is a quint32: a quint16 would wrap from 0xFFFF to 0 and the loop would never
    // end.
    for (quint32 id = bus::firstRegisteredId; id <= 0xFFFF; ++id)
        registered << bus::messageName(quint16(id));
    const QString exe = paths::programPath();
    for (const char* suffix : {"OpenData", "CloseData", "RefreshData"}) {
        SCOPED_TRACE(suffix);
        EXPECT_TRUE(registered.contains(exe + QLatin1String(suffix)));
    }
}

TEST(DataMessages, NamedAfterTheExecutableAndDistinct)
{
    const QString exe = paths::programPath();
    EXPECT_EQ(bus::messageName(msgOpenData()), exe + QStringLiteral("OpenData"));
    EXPECT_EQ(bus::messageName(msgCloseData()), exe + QStringLiteral("CloseData"));
    EXPECT_EQ(bus::messageName(msgRefreshData()), exe + QStringLiteral("RefreshData"));
    EXPECT_NE(msgOpenData(), 0);
    EXPECT_NE(msgOpenData(), msgCloseData());
    EXPECT_NE(msgCloseData(), msgRefreshData());
    // Registering the same name again is expected to give back the id the application already
    // holds.
    EXPECT_EQ(msgOpenData(), bus::registerMessage(exe + QStringLiteral("OpenData")));
}

enum class Op { Open, Refresh, Close };

struct SingleCase {
    const char* name;
    Op op;
    bool activeBefore;
    bool failing;
    bool activeAfter;
    // The sum of opens, refreshes and closes; 0 means the helper checked the state and skipped the
    // call.
    int calls; // of the one operation
    bool posts;
};

class SingleDataSet : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleDataSet, ActsOnlyInTheRightStateAndPostsOnlyOnSuccess)
{
    const SingleCase& c = GetParam();
    Inbox inbox;
    QObject owner;
    // Declared after owner, so it is destroyed first and leaves owner's children before owner
    // deletes them.
    FakeDataSet dataSet(&owner, c.activeBefore);
    dataSet.failing = c.failing;

    quint16 expected = 0;
    switch (c.op) {
    case Op::Open:
        OpenDataSet(&dataSet);
        expected = msgOpenData();
        break;
    case Op::Refresh:
        RefreshDataSet(&dataSet);
        expected = msgRefreshData();
        break;
    case Op::Close:
        CloseDataSet(&dataSet);
        expected = msgCloseData();
        break;
    }

    // For example, OpenFailing: opens is 1, isActive stays false and nothing is posted.
    EXPECT_EQ(dataSet.isActive, c.activeAfter);
    EXPECT_EQ(dataSet.opens + dataSet.refreshes + dataSet.closes, c.calls);
    const QList<bus::Message> messages = inbox.received();
    if (c.posts) {
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().id, expected);
        // A notice carries no parameters: wParam and lParam are both 0.
        EXPECT_EQ(messages.first().wParam, 0);
        EXPECT_EQ(messages.first().lParam, 0);
    } else {
        EXPECT_TRUE(messages.isEmpty());
    }
}

// Each row gives the operation, the state before, whether the fake throws, the state after, the
// calls made and whether a notice is posted. RefreshFailingWithNonStandardError expects the thrown
// int to be caught.
INSTANTIATE_TEST_SUITE_P(Cases, SingleDataSet,
                         ::testing::Values(SingleCase{"OpenClosed", Op::Open, false, false, true, 1, true},
                                           SingleCase{"OpenAlreadyOpen", Op::Open, true, false, true, 0, false},
                                           SingleCase{"OpenFailing", Op::Open, false, true, false, 1, false},
                                           SingleCase{"RefreshOpen", Op::Refresh, true, false, true, 1, true},
                                           SingleCase{"RefreshClosed", Op::Refresh, false, false, false, 0, false},
                                           SingleCase{"RefreshFailingWithNonStandardError", Op::Refresh, true, true,
                                                      true, 1, false},
                                           SingleCase{"CloseOpen", Op::Close, true, false, false, 1, true},
                                           SingleCase{"CloseAlreadyClosed", Op::Close, false, false, false, 0, false},
                                           SingleCase{"CloseFailing", Op::Close, true, true, true, 1, false}),
                         testing_support::caseName);

// Every helper must accept a null pointer without posting anything.
TEST(DataSetHelpers, NullDataSetIsIgnored)
{
    Inbox inbox;
    OpenDataSet(nullptr);
    RefreshDataSet(nullptr);
    CloseDataSet(nullptr);
    SwitchAllDataSet(nullptr, 0);
    CloseAllCompDataSet(nullptr);
    EXPECT_TRUE(inbox.received().isEmpty());
}

TEST(DataSetHelpers, PendingEventsAreProcessedBeforeReturning)
{
    // An event posted before the call is handled inside it, as other handlers of the program
    // must be able to run while datasets switch.
    class Receiver : public QObject {
    public:
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User) {
                handled = true;
                return true;
            }
            return QObject::event(e);
        }
        bool handled = false;
    };
    Receiver receiver;
    QObject owner;
    FakeDataSet dataSet(&owner, true);
    // Posted before the call, so handled becomes true only if the helper processes pending events
    // itself.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    CloseDataSet(&dataSet);
    EXPECT_TRUE(receiver.handled);
}

// owner
// +- a (open)
// +- panel
// |  +- b (open)
// |  +- inner
// |     +- c (closed)
// +- d (open)
//    +- e (open, owned by the dataset d: never visited)
class DataSetTree : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so each parent exists before its children;
    // owner deletes the whole tree.
    QObject owner;
    FakeDataSet* a = new FakeDataSet(&owner, true, "a");
    QObject* panel = new QObject(&owner);
    FakeDataSet* b = new FakeDataSet(panel, true, "b");
    QObject* inner = new QObject(panel);
    FakeDataSet* c = new FakeDataSet(inner, false, "c");
    FakeDataSet* d = new FakeDataSet(&owner, true, "d");
    // A child of the dataset d, so the walks are expected to skip it.
    FakeDataSet* e = new FakeDataSet(d, true, "e");

    // The order of this list fixes the order of the digits in states(): a, b, c, d, e.
    QList<FakeDataSet*> all() const { return {a, b, c, d, e}; }
    QString states() const
    {
        QString result;
        for (FakeDataSet* ds : all())
            result += ds->isActive ? QLatin1Char('1') : QLatin1Char('0');
        return result;
    }
};

TEST_F(DataSetTree, SwitchCodesActOnEveryDataSetOfTheTreeButNotOnADataSetsOwnChildren)
{
    struct Case {
        quint16 code;
        const char* statesAfter;
        int messages;
    };
    // Code 0 closes, 1 opens, 2 refreshes, and any other code does nothing. With only c closed,
    // code 1 opens just c, which gives one notice.
    const Case cases[] = {
        {0, "00001", 3}, // a, b, d closed; e (under d) untouched
        {1, "11111", 1}, // c opened
        {2, "11011", 3}, // a, b, d refreshed; c closed, so left alone
        {3, "11011", 0}, // nothing switched
        {999, "11011", 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.code);
        for (FakeDataSet* ds : all()) {
            // Each round starts with every dataset open except c and with all counters at zero.
            ds->isActive = ds != c;
            ds->opens = ds->closes = ds->refreshes = 0;
        }
        Inbox inbox;
        SwitchAllDataSet(&owner, cs.code);
        EXPECT_EQ(states(), QString::fromLatin1(cs.statesAfter));
        EXPECT_EQ(inbox.received().size(), cs.messages);
        EXPECT_EQ(e->opens + e->closes + e->refreshes, 0);
    }
    // The counters were reset before the last round (999), so a nonzero count here would mean that
    // code touched a.
    EXPECT_EQ(a->refreshes, 0) << "switch 3 and above touch nothing";
}

TEST_F(DataSetTree, CloseAllCompDataSetClosesAndPostsOneNoticeEach)
{
    Inbox inbox;
    CloseAllCompDataSet(&owner);
    EXPECT_EQ(states(), QStringLiteral("00001"));
    // One close notice for each of a, b and d.
    EXPECT_EQ(inbox.ids(), QList<quint16>(3, msgCloseData()));
}

TEST_F(DataSetTree, AFailingDataSetDoesNotStopTheWalk)
{
    // a throws on close; b and d must still be closed, and only their two notices are posted.
    a->failing = true;
    Inbox inbox;
    CloseAllCompDataSet(&owner);
    EXPECT_EQ(a->closes, 1);
    EXPECT_TRUE(a->isActive);
    EXPECT_FALSE(b->isActive);
    EXPECT_FALSE(d->isActive);
    EXPECT_EQ(inbox.received().size(), 2);
}

TEST_F(DataSetTree, ObjectsDeletedDuringTheWalkAreSkipped)
{
    // Closing a runs other handlers of the program; one of them deletes the panel with b.
    QPointer<QObject> guard(panel);
    // Deleting panel also deletes b, inner and c, which the walk has not reached yet; the test
    // passes only if none of them is touched.
    a->onSwitch = [this] { delete panel; };
    CloseAllCompDataSet(&owner);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(a->isActive);
    EXPECT_FALSE(d->isActive);
}

TEST_F(DataSetTree, ObjectsCreatedDuringTheWalkAreNotVisited)
{
    FakeDataSet* late = nullptr;
    // late is a new child of owner, added during the walk; it is expected to stay open and never
    // be closed.
    a->onSwitch = [&] { late = new FakeDataSet(&owner, true, "late"); };
    CloseAllCompDataSet(&owner);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->isActive);
    EXPECT_EQ(late->closes, 0);
}

TEST(CloseApplicationDataSet, ClosesTheDataSetsOfObjectsTheApplicationOwns)
{
    // Only a child of the application instance is walked; nested sits one level lower, under an
    // unnamed intermediate object.
    auto* dataModule = new QObject(QCoreApplication::instance());
    auto* table = new FakeDataSet(dataModule, true, "table");
    auto* nested = new FakeDataSet(new QObject(dataModule), true, "nested");
    QObject unowned;
    FakeDataSet elsewhere(&unowned, true, "elsewhere");

    Inbox inbox;
    CloseApplicationDataSet();
    EXPECT_FALSE(table->isActive);
    EXPECT_FALSE(nested->isActive);
    EXPECT_TRUE(elsewhere.isActive) << "objects the application does not own are left alone";
    EXPECT_EQ(inbox.ids(), QList<quint16>(2, msgCloseData()));
    // The application outlives the test, so its child is deleted by hand; EXPECT failures do not
    // return early, so this line always runs.
    delete dataModule;
}

} // namespace
