// A program on the bus beside a hostile or broken neighbour of the same user: floods of names,
// idle connections, things in the bus folder that are not records. The program goes on and
// everything else still works.
#include "tests/support/bus_test_support.h"

#include "platform/bus/bus.h"
#include "platform/bus/window_records.h"
#include "platform/bus/wire_frame.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include <sys/stat.h>

using bus_testing::Peer;
using bus_testing::RawConnection;

namespace {

QString number(quint64 value)
{
    return QString::number(value);
}

QByteArray frameTo(bus::WindowHandle target, const QString& name)
{
    bus::detail::Frame frame;
    frame.target = target;
    frame.name = name;
    return bus::detail::encodeFrame(frame);
}

TEST(BusHostilePeers, NamesFromTheWireNeverFillTheProgramsOwnTable)
{
    Peer peer({QStringLiteral("--register"), QStringLiteral("Known Name"), QStringLiteral("--window"),
               QStringLiteral("TForm"), QStringLiteral("Flooded")});
    ASSERT_TRUE(peer.ready());
    RawConnection raw(peer.socketPath());
    ASSERT_TRUE(raw.connected());

    // More unique names than there are message ids, to the window, to the whole program, and
    // to a window the program does not have.
    const int names = 20000;
    const bus::WindowHandle targets[] = {peer.window(), 0, 0x7777777777777777ull};
    QByteArray chunk;
    for (int i = 0; i < names; ++i) {
        chunk += frameTo(targets[i % 3], QStringLiteral("Flood %1 ").arg(i) + QString(64, QLatin1Char('x')));
        if (chunk.size() > 16 * 1024 || i == names - 1) {
            ASSERT_TRUE(raw.sendPumping(chunk)) << i;
            chunk.clear();
        }
    }
    ASSERT_TRUE(raw.sendPumping(frameTo(peer.window(), QStringLiteral("Known Name"))));

    // The registered name arrives under the program's own id, after the flood.
    const auto knownArrived = [&] {
        return !peer.lines().filter(QRegularExpression(QStringLiteral("^MSG\t[0-9]+\tKnown Name\t"))).isEmpty();
    };
    ASSERT_TRUE(bus_testing::pumpUntil(knownArrived));
    const QString knownId = peer.lines()
                                .filter(QRegularExpression(QStringLiteral("^ID\tKnown Name\t")))
                                .value(0)
                                .section(QLatin1Char('\t'), 2);
    EXPECT_FALSE(
        peer.lines()
            .filter(QRegularExpression(QStringLiteral("^MSG\t[0-9]+\tKnown Name\t") + knownId + QLatin1Char('\t')))
            .isEmpty());
    // No frame for a window it does not have reached it.
    EXPECT_TRUE(peer.lines().filter(QRegularExpression(QStringLiteral("^MSG\t8608480567731124087\t"))).isEmpty());
    // Its own table still takes new names.
    const QStringList id =
        peer.command({QStringLiteral("register"), QStringLiteral("Registered After The Flood")}, QStringLiteral("ID"));
    EXPECT_NE(id.value(1).toInt(), 0) << "the program's own message ids were used up by names from the wire";
    EXPECT_FALSE(raw.closedByPeer(0)) << "well-formed frames keep their connection";
}

TEST(BusHostilePeers, ThingsInTheBusFolderThatAreNotRecordsNeitherHangNorStay)
{
    bus::Window mine(QStringLiteral("TForm"), QStringLiteral("Sought"));
    Peer peer({QStringLiteral("--window"), QStringLiteral("TForm"), QStringLiteral("Neighbour")});
    ASSERT_TRUE(peer.ready());
    const QString folder = bus::busFolder();
    const QString peerRecord = folder + QLatin1Char('/') + bus::detail::recordFileName(peer.window());
    const QByteArray peerRecordBytes = testing_support::readFile(peerRecord);
    ASSERT_FALSE(peerRecordBytes.isEmpty());

    const auto at = [&](quint64 handle) { return folder + QLatin1Char('/') + bus::detail::recordFileName(handle); };
    struct Case {
        const char* what;
        quint64 handle;
        bool removed;
    };
    const Case cases[] = {
        {"a FIFO", 0xdead0001, true},
        {"a link to a live record", 0xdead0002, true},
        {"text that is no record", 0xdead0003, true},
        {"a live record under another handle's name", 0xdead0004, true},
        {"a record larger than any record", 0xdead0005, true},
        {"a folder", 0xdead0006, false},
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(0xdead0001)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(peerRecord, at(0xdead0002)));
    testing_support::writeFile(at(0xdead0003), "{not a record");
    testing_support::writeFile(at(0xdead0004), peerRecordBytes);
    testing_support::writeFile(at(0xdead0005), QByteArray(1024 * 1024, ' ') + peerRecordBytes);
    ASSERT_TRUE(QDir().mkdir(at(0xdead0006)));

    // Another program looks through the folder, and so does this one.
    EXPECT_EQ(peer.command({QStringLiteral("find"), QStringLiteral("TForm"), QStringLiteral("Sought")},
                           QStringLiteral("FOUND"))
                  .value(0),
              number(mine.handle()));
    EXPECT_EQ(peer.command({QStringLiteral("broadcast"), QStringLiteral("After The Scan"), QStringLiteral("1"),
                            QStringLiteral("2")},
                           QStringLiteral("BROADCAST"))
                  .size(),
              1);
    EXPECT_EQ(bus::findWindow(QStringLiteral("TForm"), QStringLiteral("Neighbour")), peer.window());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(bus::postMessage(c.handle, bus::registerMessage(QStringLiteral("To Nobody"))));
        EXPECT_EQ(QFileInfo::exists(at(c.handle)) || QFileInfo(at(c.handle)).isSymLink(), !c.removed);
    }
    EXPECT_EQ(testing_support::readFile(peerRecord), peerRecordBytes) << "the real record stays as it was";
    EXPECT_EQ(peer.command({QStringLiteral("windows")}, QStringLiteral("WINDOWS")).value(0).toInt(),
              bus::windows().size());
    QDir().rmdir(at(0xdead0006)); // the folder stays by design; later cases start without it
}

// Connections that bring no whole message only hold places: they go after a few seconds,
// and one program cannot hold more than a few, so the others still get through.
TEST(BusHostilePeers, IdleConnectionsCannotCutAProgramOffTheBus)
{
    Peer target({QStringLiteral("--register"), QStringLiteral("Idle Check"), QStringLiteral("--window"),
                 QStringLiteral("TForm"), QStringLiteral("Besieged")});
    ASSERT_TRUE(target.ready());
    Peer sender({});
    ASSERT_TRUE(sender.ready());
    const QByteArray whole = frameTo(target.window(), QStringLiteral("Idle Check"));

    // The first few are the ones the target takes from this program, in the order made.
    struct Special {
        const char* what;
        QByteArray bytes;
        bool dropped;
    };
    const Special specials[] = {
        {"says nothing", {}, true},
        {"stops inside its first message", whole.left(7), true},
        {"stops inside its second message", whole + whole.left(7), true},
        {"sent one whole message and waits", whole, false},
    };
    std::vector<std::unique_ptr<RawConnection>> links;
    for (const Special& s : specials) {
        links.push_back(std::make_unique<RawConnection>(target.socketPath()));
        ASSERT_TRUE(links.back()->connected()) << s.what;
        if (!s.bytes.isEmpty()) {
            ASSERT_TRUE(links.back()->send(s.bytes)) << s.what;
        }
    }
    for (int i = 0; i < 300; ++i) {
        links.push_back(std::make_unique<RawConnection>(target.socketPath()));
        QCoreApplication::processEvents();
    }
    // The target takes connections in the order they were made and refuses the last one at
    // once: when it has, nothing of this flood still waits in its queue. (A program slow to
    // run can leave the queue full for a moment, and a connection is then refused at once.)
    ASSERT_TRUE(links.back()->closedByPeer()) << "the connection past every limit was never refused";

    EXPECT_EQ(sender
                  .command({QStringLiteral("post"), number(target.window()), QStringLiteral("Still Reachable"),
                            QStringLiteral("5"), QStringLiteral("6")},
                           QStringLiteral("POSTED"))
                  .value(0),
              QStringLiteral("1"));
    QStringList names;
    while (!names.contains(QStringLiteral("Still Reachable"))) {
        const QStringList message = target.take(QStringLiteral("MSG"));
        ASSERT_FALSE(message.isEmpty()) << "the message of another program never arrived; got "
                                        << names.join(QLatin1Char(',')).toStdString();
        names.append(message.value(1));
    }

    for (size_t i = 0; i < links.size(); ++i) {
        const bool dropped = i < std::size(specials) ? specials[i].dropped : true;
        SCOPED_TRACE(i < std::size(specials) ? specials[i].what : "one more than the program may hold");
        if (dropped) {
            EXPECT_TRUE(links[i]->closedByPeer(60000));
        }
    }
    EXPECT_FALSE(links[3]->closedByPeer(0)) << "a connection between whole messages is kept";
    ASSERT_TRUE(links[3]->send(whole));
    const auto idleChecks = [&] {
        return target.lines().filter(QRegularExpression(QStringLiteral("^MSG\t[0-9]+\tIdle Check\t"))).size();
    };
    EXPECT_TRUE(bus_testing::pumpUntil([&] { return idleChecks() == 3; })) << idleChecks();
}

// A program busy past the time limit has not read what arrived meanwhile: a message that was
// whole by then is taken, not dropped with its connection.
TEST(BusHostilePeers, AProgramTooBusyToReadKeepsAMessageThatArrivedWhole)
{
    Peer target({QStringLiteral("--register"), QStringLiteral("Late But Whole"), QStringLiteral("--window"),
                 QStringLiteral("TForm"), QStringLiteral("Busy")});
    ASSERT_TRUE(target.ready());
    const QByteArray whole = frameTo(target.window(), QStringLiteral("Late But Whole"));
    RawConnection raw(target.socketPath());
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(whole.left(7)));
    ASSERT_FALSE(target.command({QStringLiteral("windows")}, QStringLiteral("WINDOWS")).isEmpty());

    target.command({QStringLiteral("sleep"), QStringLiteral("7000")}, QStringLiteral("SLEEPING"));
    ASSERT_TRUE(raw.send(whole.mid(7)));
    ASSERT_FALSE(target.take(QStringLiteral("SLEPT")).isEmpty());
    EXPECT_EQ(target.take(QStringLiteral("MSG")).value(1), QStringLiteral("Late But Whole"));
    EXPECT_FALSE(raw.closedByPeer(0));
}

// Without a usable XDG_RUNTIME_DIR, programs meet in a private folder in the user's home,
// never under a name in /tmp that another user could make first.
TEST(BusHostilePeers, WithoutARuntimeFolderProgramsMeetInAPrivateFolderAtHome)
{
    const QString home = testing_support::makeTempDir();
    for (const char* runtime : {"", "relative/runtime"}) {
        SCOPED_TRACE(runtime);
        const QProcessEnvironment environment =
            testing_support::environmentWithRuntime(home, QString::fromLatin1(runtime));
        Peer first({QStringLiteral("--window"), QStringLiteral("TForm"), QStringLiteral("At Home")}, environment);
        Peer second({}, environment);
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(second.ready());
        EXPECT_TRUE(first.socketPath().startsWith(home + QStringLiteral("/.mavo-runtime/mavo-bus/")))
            << first.socketPath().toStdString();
        EXPECT_EQ(second
                      .command({QStringLiteral("find"), QStringLiteral("TForm"), QStringLiteral("At Home")},
                               QStringLiteral("FOUND"))
                      .value(0),
                  number(first.window()));
        EXPECT_EQ(second
                      .command({QStringLiteral("post"), number(first.window()), QStringLiteral("Found At Home"),
                                QStringLiteral("1"), QStringLiteral("2")},
                               QStringLiteral("POSTED"))
                      .value(0),
                  QStringLiteral("1"));
        EXPECT_EQ(first.take(QStringLiteral("MSG")).value(1), QStringLiteral("Found At Home"));
        EXPECT_EQ(bus::findWindow(QStringLiteral("TForm"), QStringLiteral("At Home")), 0u)
            << "a program with another runtime folder is apart";
    }
}

} // namespace
