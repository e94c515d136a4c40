// Programs meeting on the bus: this test program and real "bus_peer" processes.
#include "tests/support/bus_test_support.h"

#include "platform/bus/bus.h"
#include "platform/bus/peer_credentials.h"
#include "platform/bus/window_records.h"
#include "platform/bus/wire_frame.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using bus_testing::MessageLog;
using bus_testing::Peer;
using bus_testing::pumpUntil;
using bus_testing::RawConnection;

namespace {

// Prints signed values in the same decimal form the peer uses for wParam and lParam, for direct
// string comparison.
QString number(qint64 value)
{
    return QString::number(value);
}

// Takes a quint64 so window handles compare as unsigned text and never turn negative.
QString unsignedNumber(quint64 value)
{
    return QString::number(value);
}

} // namespace

TEST(BusBetweenPrograms, FoundWindowGetsTheNamedMessageAsItsOwnIdWithBothParametersWhole)
{
    // The peer numbers names in its own order, so its ids differ from ours.
    Peer peer({QStringLiteral("--register"), QStringLiteral("Peer First"), QStringLiteral("--register"),
               QStringLiteral("KAJ_MAVO_End_Connection_Now"), QStringLiteral("--window"),
               QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink")});
    // The peer registers its two names before making its window, so the first two ID lines come
    // back in that order with the name first and the peer's id second.
    ASSERT_TRUE(peer.ready());
    ASSERT_EQ(peer.take(QStringLiteral("ID")).value(0), QStringLiteral("Peer First"));
    const QStringList endNow = peer.take(QStringLiteral("ID"));
    ASSERT_EQ(endNow.value(0), QStringLiteral("KAJ_MAVO_End_Connection_Now"));

    const bus::WindowHandle found =
        bus::findWindow(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    ASSERT_NE(found, 0u);
    EXPECT_EQ(found, peer.window());
    EXPECT_EQ(bus::findWindow(QString(), QStringLiteral("MAVO - Crewlink")), found);

    bus::registerMessage(QStringLiteral("Only here"));
    bus::registerMessage(QStringLiteral("Only here too"));
    // The lower-case spelling still reaches the peer under its own spelling, so name matching
    // across programs ignores case.
    const quint16 ourEndNow = bus::registerMessage(QStringLiteral("kaj_mavo_end_connection_now"));
    const quint16 ourRestore = bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    // Both values fill all 64 bits, one of them negative, so any narrowing or sign loss on the
    // wire would show.
    const qint64 wide = 0x0123456789ABCDEFll;
    const qint64 negative = -0x7EDCBA9876543210ll;
    ASSERT_TRUE(bus::postMessage(found, ourEndNow, wide, negative));
    ASSERT_TRUE(bus::postMessage(found, ourRestore, negative, wide));

    // Fields of a MSG line: target window, name, the peer's id, wParam, lParam, then the sender,
    // which must be this program's application window.
    const QStringList first = peer.take(QStringLiteral("MSG"));
    ASSERT_EQ(first.size(), 6) << first.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(first.at(0), unsignedNumber(found));
    EXPECT_EQ(first.at(1), QStringLiteral("KAJ_MAVO_End_Connection_Now")); // the peer's own spelling
    EXPECT_EQ(first.at(2), endNow.value(1));                               // and its own id
    EXPECT_NE(first.at(2).toUInt(), ourEndNow);
    EXPECT_EQ(first.at(3), number(wide));
    EXPECT_EQ(first.at(4), number(negative));
    EXPECT_EQ(first.at(5), unsignedNumber(bus::applicationWindow()->handle()));

    // A name the peer never registered gets an id there on arrival.
    const QStringList second = peer.take(QStringLiteral("MSG"));
    ASSERT_EQ(second.size(), 6);
    EXPECT_EQ(second.at(1), QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    // The peer had no id for this name, so it got one on arrival, from 0xC000 upwards.
    EXPECT_GE(second.at(2).toUInt(), 0xC000u);
    EXPECT_EQ(second.at(3), number(negative));
    EXPECT_EQ(second.at(4), number(wide));
}

TEST(BusBetweenPrograms, PeerFindsThisProgramAndItsMessageArrivesUnderOurId)
{
    MessageLog log;
    bus::Window form(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System "));
    Peer peer({});
    ASSERT_TRUE(peer.ready());

    const QStringList found = peer.command(
        {QStringLiteral("find"), QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System ")},
        QStringLiteral("FOUND"));
    ASSERT_EQ(found.value(0), unsignedNumber(form.handle()));
    EXPECT_EQ(
        peer.command({QStringLiteral("find"), QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System")},
                     QStringLiteral("FOUND"))
            .value(0),
        QStringLiteral("0"));

    // The name is unknown here and the parameters are the extreme qint64 values, so both must
    // survive the trip whole.
    const QStringList posted =
        peer.command({QStringLiteral("post"), unsignedNumber(form.handle()), QStringLiteral("Never Registered Here"),
                      QStringLiteral("-9223372036854775808"), QStringLiteral("9223372036854775807")},
                     QStringLiteral("POSTED"));
    ASSERT_EQ(posted.value(0), QStringLiteral("1"));
    // Delivery is asynchronous, so the loop is pumped until the log has the message.
    ASSERT_TRUE(pumpUntil([&] { return !log.all().isEmpty(); }));

    const bus_testing::Received received = log.all().first();
    EXPECT_EQ(received.window, form.handle());
    EXPECT_EQ(bus::messageName(received.message.id), QStringLiteral("Never Registered Here"));
    // A later registration in another case gives back the id the name got on arrival.
    EXPECT_EQ(bus::registerMessage(QStringLiteral("NEVER REGISTERED HERE")), received.message.id);
    EXPECT_EQ(received.message.wParam, std::numeric_limits<qint64>::min());
    EXPECT_EQ(received.message.lParam, std::numeric_limits<qint64>::max());
    // The sender recorded here is the peer's application window.
    EXPECT_EQ(received.message.from, peer.app());

    // Plain numbers travel as they are.
    ASSERT_EQ(peer.command({QStringLiteral("post"), unsignedNumber(form.handle()), QStringLiteral("#1129"),
                            QStringLiteral("5"), QStringLiteral("6")},
                           QStringLiteral("POSTED"))
                  .value(0),
              QStringLiteral("1"));
    ASSERT_TRUE(pumpUntil([&] { return log.all().size() == 2; }));
    EXPECT_EQ(log.all().at(1).message.id, 1129);
    EXPECT_EQ(log.all().at(1).message.wParam, 5);
}

TEST(BusBetweenPrograms, BroadcastReachesEveryWindowOfEveryLiveProgramTheSenderIncluded)
{
    MessageLog log;
    bus::Window form(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System "));
    Peer first({QStringLiteral("--window"), QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink")});
    Peer second({QStringLiteral("--window"), QStringLiteral("TVYNCallHandlerMainForm"),
                 QStringLiteral("MAVO - ULEX WEB Handler")});
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());

    // From a peer: to itself, the other peer and this program.
    ASSERT_FALSE(first
                     .command({QStringLiteral("broadcast"), QStringLiteral("KAJ_MAVO_Open_Connection"),
                               QStringLiteral("0"), unsignedNumber(first.window())},
                              QStringLiteral("BROADCAST"))
                     .isEmpty());
    // Each peer gets two copies, one for each of its windows, with its application window first;
    // lParam and the sender are taken from the broadcasting peer.
    for (Peer* peer : {&first, &second}) {
        QList<quint64> targets;
        for (int i = 0; i < 2; ++i) {
            const QStringList message = peer->take(QStringLiteral("MSG"));
            ASSERT_EQ(message.value(1), QStringLiteral("KAJ_MAVO_Open_Connection"));
            EXPECT_EQ(message.value(4), unsignedNumber(first.window()));
            EXPECT_EQ(message.value(5), unsignedNumber(first.app()));
            targets.append(message.value(0).toULongLong());
        }
        EXPECT_EQ(targets, (QList<quint64>{peer->app(), peer->window()})); // application window first
    }
    // This program receives it too, on its application window and then on the form, in that order.
    ASSERT_TRUE(log.waitFor(QStringLiteral("KAJ_MAVO_Open_Connection"), 2));
    const QList<bus_testing::Received> here = log.named(QStringLiteral("KAJ_MAVO_Open_Connection"));
    EXPECT_EQ(here.at(0).window, bus::applicationWindow()->handle());
    EXPECT_EQ(here.at(1).window, form.handle());
    EXPECT_EQ(here.at(1).message.lParam, qint64(first.window()));

    // From this program: it reaches its own windows as well as both peers.
    bus::broadcast(bus::registerMessage(QStringLiteral("KAJ_MAVO_End_Connection_Wait")), 0, qint64(form.handle()));
    for (Peer* peer : {&first, &second}) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(peer->take(QStringLiteral("MSG")).value(1), QStringLiteral("KAJ_MAVO_End_Connection_Wait"));
    }
    EXPECT_TRUE(log.waitFor(QStringLiteral("KAJ_MAVO_End_Connection_Wait"), 2));
}

TEST(BusBetweenPrograms, KilledProgramIsNotFoundAndPostsToItFail)
{
    Peer doomed({QStringLiteral("--window"), QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink")});
    Peer survivor({QStringLiteral("--window"), QStringLiteral("TVYNActyHandlerMainForm"),
                   QStringLiteral("MAVO - NUV Activity Handler")});
    ASSERT_TRUE(doomed.ready());
    ASSERT_TRUE(survivor.ready());
    const quint16 restore = bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    const bus::WindowHandle handle =
        bus::findWindow(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    ASSERT_EQ(handle, doomed.window());
    // Posting here first means a link to the doomed peer is kept, so the later steps also meet a
    // stale link, not only a stale record.
    ASSERT_TRUE(bus::postMessage(handle, restore)); // also leaves a kept link to it
    ASSERT_FALSE(doomed.take(QStringLiteral("MSG")).isEmpty());
    const QString record = bus::busFolder() + QLatin1Char('/') + bus::detail::recordFileName(handle);
    ASSERT_TRUE(QFileInfo::exists(record));

    doomed.kill(); // no chance to remove its record or socket

    // The lookup finds the record of a dead program, skips it and deletes it.
    EXPECT_EQ(bus::findWindow(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink")), 0u);
    EXPECT_FALSE(QFileInfo::exists(record)); // cleaned on the way
    EXPECT_FALSE(bus::postMessage(handle, restore));
    bus::broadcast(restore); // must neither hang nor fail on the dead socket
    // The dead socket file is gone once the broadcast has run.
    EXPECT_FALSE(QFileInfo::exists(doomed.socketPath()));

    // The survivor is still found and reachable after the dead peer is cleaned up.
    EXPECT_EQ(bus::findWindow(QStringLiteral("TVYNActyHandlerMainForm"), QString()), survivor.window());
    EXPECT_TRUE(bus::postMessage(survivor.window(), restore));
    EXPECT_EQ(survivor.take(QStringLiteral("MSG")).value(1), QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
}

TEST(BusBetweenPrograms, PeerHandlesAMessageNestedInsideAnotherHandlersWait)
{
    // The peer is started so that on the first name it opens a nested wait, which ends when the
    // second name arrives.
    Peer peer({QStringLiteral("--nest"), QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Wait"),
               QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Now"), QStringLiteral("--window"),
               QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink")});
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(
        bus::postMessage(peer.window(), bus::registerMessage(QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Wait"))));
    ASSERT_FALSE(peer.take(QStringLiteral("BEGIN")).isEmpty());
    ASSERT_TRUE(
        bus::postMessage(peer.window(), bus::registerMessage(QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Now"))));
    ASSERT_FALSE(peer.take(QStringLiteral("END")).isEmpty());

    QStringList order;
    // Only the kind and the third tab-separated field are kept. The expected order shows the
    // second message handled inside the wait that the first one began.
    for (const QString& line : peer.lines()) {
        if (line.startsWith(QLatin1String("MSG")) || line.startsWith(QLatin1String("BEGIN"))
            || line.startsWith(QLatin1String("END")))
            order << line.section(QLatin1Char('\t'), 0, 0) + QLatin1Char(' ') + line.section(QLatin1Char('\t'), 2, 2);
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("MSG KAJ_MAVO_End_EmployeeHandler_Wait"), QStringLiteral("BEGIN "),
                                  QStringLiteral("MSG KAJ_MAVO_End_EmployeeHandler_Now"), QStringLiteral("END ")}));
}

TEST(BusBetweenPrograms, ManyPostsArriveInTheOrderPosted)
{
    Peer peer({QStringLiteral("--window"), QStringLiteral("TForm"), QStringLiteral("Order")});
    ASSERT_TRUE(peer.ready());
    // The names cycle by i % 3, and the third is the plain id 1129, which the peer reports as
    // "#1129".
    const quint16 names[] = {bus::registerMessage(QStringLiteral("Order A")),
                             bus::registerMessage(QStringLiteral("Order B")), 1129};
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(bus::postMessage(peer.window(), names[i % 3], i, -i));
    for (int i = 0; i < count; ++i) {
        const QStringList message = peer.take(QStringLiteral("MSG"));
        ASSERT_EQ(message.value(3), number(i));
        ASSERT_EQ(message.value(4), number(-i));
        const QString expectedName = i % 3 == 0   ? QStringLiteral("Order A")
                                     : i % 3 == 1 ? QStringLiteral("Order B")
                                                  : QStringLiteral("#1129");
        ASSERT_EQ(message.value(1), expectedName);
    }
}

TEST(BusBetweenPrograms, CaptionChangeIsSeenByOtherPrograms)
{
    Peer peer({QStringLiteral("--window"), QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System")});
    ASSERT_TRUE(peer.ready());
    ASSERT_EQ(bus::findWindow(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System")), peer.window());
    // The console appends one blank to its caption once it knows it is the only one.
    ASSERT_FALSE(peer.command({QStringLiteral("caption"), unsignedNumber(peer.window()),
                               QStringLiteral("Remote Vynline System ")},
                              QStringLiteral("CAPTION"))
                     .isEmpty());
    EXPECT_EQ(bus::findWindow(QString(), QStringLiteral("Remote Vynline System ")), peer.window());
    EXPECT_EQ(bus::findWindow(QString(), QStringLiteral("Remote Vynline System")), 0u);
}

TEST(BusBetweenPrograms, ConnectionOfAnotherUserIsRefusedAndDeliversNothing)
{
    MessageLog log;
    bus::Window form(QStringLiteral("TForm"), QStringLiteral("Guarded"));
    Peer peer({});
    ASSERT_TRUE(peer.ready());
    const QString handle = unsignedNumber(form.handle());

    // Play that the peer runs as someone else: its connection must be turned away.
    const int refusedBefore = bus::detail::refusedConnectionCount();
    // Making the expected user id one more than the real one means the peer's connection fails the
    // credential check.
    bus::detail::setExpectedPeerUidForTesting(::geteuid() + 1);
    // Whether the write still made it into the socket before the refusal is a race: either way
    // nothing may arrive.
    ASSERT_FALSE(peer.command({QStringLiteral("post"), handle, QStringLiteral("From A Stranger"), QStringLiteral("1"),
                               QStringLiteral("1")},
                              QStringLiteral("POSTED"))
                     .isEmpty());
    // The refusal counter is the only sure sign the connection was turned away. The override is
    // cleared before the assert, so a failure cannot leave it set for later tests.
    const bool refused = pumpUntil([&] { return bus::detail::refusedConnectionCount() > refusedBefore; });
    bus::detail::setExpectedPeerUidForTesting(std::nullopt);
    ASSERT_TRUE(refused);

    // The same peer as itself again: a new connection, and only this message arrives.
    ASSERT_EQ(peer.command({QStringLiteral("post"), handle, QStringLiteral("From A Friend"), QStringLiteral("2"),
                            QStringLiteral("2")},
                           QStringLiteral("POSTED"))
                  .value(0),
              QStringLiteral("1"));
    // A second post makes a new connection under the real user id; the log must then hold exactly
    // this one message.
    ASSERT_TRUE(log.waitFor(QStringLiteral("From A Friend")));
    for (const bus_testing::Received& received : log.all())
        EXPECT_NE(bus::messageName(received.message.id), QStringLiteral("From A Stranger"));
    EXPECT_EQ(log.all().size(), 1);
}

TEST(BusBetweenPrograms, MalformedBytesDropOnlyThatConnection)
{
    Peer peer({QStringLiteral("--window"), QStringLiteral("TForm"), QStringLiteral("Sturdy")});
    ASSERT_TRUE(peer.ready());
    ASSERT_FALSE(peer.socketPath().isEmpty());

    // The one valid frame is built by the library's own encoder, and every bad case is derived
    // from it.
    bus::detail::Frame frame;
    frame.target = peer.window();
    frame.name = QStringLiteral("Valid After Garbage");
    const QByteArray valid = bus::detail::encodeFrame(frame);
    const QByteArray hugeLength("\xFF\xFF\xFF\x7F", 4);
    QByteArray badKind = valid;
    // Per the case labels, byte 5 holds the message kind and the last bytes hold the name, so each
    // change breaks exactly one rule.
    badKind[5] = 9;
    QByteArray notUtf8 = valid;
    notUtf8[valid.size() - 1] = char(0xFF);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"length prefix of 2 GiB", hugeLength},
        {"unknown message kind", badKind},
        {"name not UTF-8", notUtf8},
        {"valid frame, then garbage", valid + QByteArray(4, '\0')},
    };
    // Each case uses a fresh raw connection, and the peer must close it; closing one connection
    // must not take the peer off the bus.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection raw(peer.socketPath());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(c.bytes));
        EXPECT_TRUE(raw.closedByPeer());
    }
    // Only the last case contains a whole valid frame, so only that frame is delivered before the
    // peer drops the connection over the trailing bytes.
    EXPECT_EQ(peer.take(QStringLiteral("MSG")).value(1), QStringLiteral("Valid After Garbage")); // from the last case

    // A frame that arrives in pieces is put together, and the peer is still on the bus.
    RawConnection split(peer.socketPath());
    // Splitting at 7 bytes puts the cut inside the frame, so the peer must buffer until the rest
    // arrives.
    ASSERT_TRUE(split.send(valid.left(7)));
    ASSERT_TRUE(split.send(valid.mid(7)));
    EXPECT_EQ(peer.take(QStringLiteral("MSG")).value(1), QStringLiteral("Valid After Garbage"));
    EXPECT_TRUE(bus::postMessage(peer.window(), bus::registerMessage(QStringLiteral("Still Here"))));
    EXPECT_EQ(peer.take(QStringLiteral("MSG")).value(1), QStringLiteral("Still Here"));
}

TEST(BusBetweenPrograms, ProgramWithAnUnsafeFolderStaysOffTheBus)
{
    const QString runtime = testing_support::makeTempDir();
    const QString folder = runtime + QStringLiteral("/mavo-bus");
    ASSERT_TRUE(QDir().mkpath(folder));
    // These permissions give the group and others read and search access to the folder, which the
    // peer refuses to use.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    Peer peer({QStringLiteral("--window"), QStringLiteral("TForm"), QStringLiteral("Outside")}, environment);
    ASSERT_TRUE(peer.ready());
    // The peer reports the refusal on a BUSERROR line naming the folder and the reason, and it
    // leaves nothing in the folder.
    const QString error = peer.take(QStringLiteral("BUSERROR")).value(0);
    EXPECT_TRUE(error.contains(folder)) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("group or others"))) << error.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // Its own windows still get its own messages; nobody else sees it.
    ASSERT_EQ(peer.command({QStringLiteral("post"), unsignedNumber(peer.window()), QStringLiteral("Local"),
                            QStringLiteral("1"), QStringLiteral("2")},
                           QStringLiteral("POSTED"))
                  .value(0),
              QStringLiteral("1"));
    // The peer's post to its own window is still delivered inside that program, yet this program
    // cannot find the window.
    EXPECT_EQ(peer.take(QStringLiteral("MSG")).value(1), QStringLiteral("Local"));
    EXPECT_EQ(bus::findWindow(QStringLiteral("TForm"), QStringLiteral("Outside")), 0u);
}
