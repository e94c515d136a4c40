#include "common/share_str.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>

#include <sys/stat.h>

#include "common/waits.h"
#include "platform/bus/bus.h"
#include "platform/shm/shm.h"

using testing_support::helperProgram;
using testing_support::makeTempDir;

namespace {

// A program of its own that holds the block too (share_str_peer or shm_peer).
using Peer = testing_support::LinePeer;

const QString blockName = QStringLiteral("Vyn_Global_Variable_File_3.PVR");

QByteArray hashFill(qsizetype bytes)
{
    QByteArray fill;
    for (qsizetype i = 0; i < bytes / 2; ++i)
        fill.append("#\0", 2);
    return fill;
}

// A record of the size the project variables pass, with every byte value in it.
QByteArray projectRecord()
{
    QByteArray record(6668, '\0');
    for (qsizetype i = 0; i < record.size(); ++i)
        record[i] = char(i * 7 % 256);
    return record;
}

} // namespace

TEST(ShareStr, NewBlockReadsAsHashCharacters)
{
    TShareStr shared(blockName, 8);
    EXPECT_TRUE(shared.created());
    EXPECT_EQ(shared.MemLength, 16);
    EXPECT_EQ(shared.MemName, blockName);
    QByteArray value("previous contents of any length");
    shared.GetValue(value);
    EXPECT_EQ(value, hashFill(16));
    QByteArray exclusive;
    shared.ExclusiveGetValue(exclusive);
    EXPECT_EQ(exclusive, hashFill(16));
}

TEST(ShareStr, WritesChangeOnlyTheirBytesAndStayInsideTheBlock)
{
    TShareStr shared(blockName, 8);
    // The whole block as the system holds it, spare byte included.
    shm::SharedBlock raw(blockName, 17);
    ASSERT_EQ(raw.size(), 17);

    struct Case {
        const char* name;
        bool exclusive;
        QByteArray value;
        QByteArray expected;
    };
    const Case cases[] = {
        {"plain write of 10 bytes", false, "0123456789", QByteArray("0123456789") + hashFill(16).mid(10)},
        {"exclusive write of 3 bytes", true, "abc", QByteArray("abc3456789") + hashFill(16).mid(10)},
        {"plain write longer than the block", false, QByteArray(100, 'p'), QByteArray(16, 'p')},
        {"exclusive write longer than the block", true, QByteArray(100, 'e'), QByteArray(16, 'e')},
        {"empty write", false, QByteArray(), QByteArray(16, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exclusive)
            shared.ExclusiveSetValue(c.value);
        else
            shared.SetValue(c.value);
        QByteArray value;
        shared.GetValue(value);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(raw.read(16, 1), QByteArray(1, '\0')) << "the spare byte past the value area is never written";
    }
}

TEST(ShareStr, TwoProgramsShareTheBlockAndHearEachOthersWrites)
{
    int refreshes = 0;
    qint64 sender = 0;
    // The handler captures this test's locals: it must go with them, not with the application
    // window, which outlives the test and goes on receiving the other tests' announcements.
    QObject context;
    QObject::connect(bus::applicationWindow(), &bus::Window::messageReceived, &context,
                     [&](const bus::Message& message) {
                         if (message.id == msgRefreshShareData) {
                             ++refreshes;
                             sender = message.lParam;
                         }
                     });
    TShareStr shared(blockName, 6668 / 2);
    Peer peer(QStringLiteral("share_str_peer"));
    const QString opened = peer.send(QStringLiteral("open %1 %2").arg(blockName).arg(6668 / 2));
    ASSERT_TRUE(opened.startsWith(QStringLiteral("open opened "))) << opened.toStdString();
    const qint64 peerWindow = opened.section(QLatin1Char(' '), 2).toLongLong();

    // The other program writes: we read its record and hear about it from its window.
    const QByteArray record = projectRecord();
    EXPECT_EQ(peer.send(QStringLiteral("set ") + QString::fromLatin1(record.toHex())), QStringLiteral("set"));
    QByteArray value;
    shared.GetValue(value);
    EXPECT_EQ(value, record);
    EXPECT_TRUE(waits::pumpUntil([&] { return sender == peerWindow; }, 30000));

    // We write: the other program reads it and hears about it from our application window.
    shared.SetValue("written here");
    EXPECT_EQ(peer.send(QStringLiteral("get")),
              QStringLiteral("get ") + QString::fromLatin1((QByteArray("written here") + record.mid(12)).toHex()));
    const QString expected = QStringLiteral(" %1").arg(bus::applicationWindow()->handle());
    QString heard;
    for (int attempt = 0; attempt < 300 && !heard.endsWith(expected); ++attempt) {
        heard = peer.send(QStringLiteral("refreshes"));
        if (!heard.endsWith(expected))
            delayMilSecs(100);
    }
    EXPECT_TRUE(heard.endsWith(expected)) << heard.toStdString();
    EXPECT_GE(refreshes, 1);
}

TEST(ShareStr, ExclusiveReadGoesOnWhenTheMutexIsHeldElsewhere)
{
    TShareStr shared(blockName, 4);
    shared.SetValue("held");
    Peer holder(QStringLiteral("shm_peer"));
    ASSERT_EQ(holder.send(QStringLiteral("lock %1Mutex 0").arg(blockName)), QStringLiteral("locked"));

    QByteArray value;
    shared.ExclusiveGetValue(value);
    EXPECT_EQ(value, QByteArray("held") + hashFill(8).mid(4));
    shared.ExclusiveSetValue("next");
    shared.GetValue(value);
    EXPECT_EQ(value.left(4), QByteArray("next"));
}

TEST(ShareStr, CreationFailuresUseTheirTexts)
{
    try {
        TShareStr shared(blockName, -1);
        FAIL() << "a negative length was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create shared memory. Error #22.");
    }
}

// A private folder that is refused is named, with the reason, on a line of its own below the
// error number: the number alone does not tell the user what to mend.
TEST(ShareStr, ARefusedPrivateFolderIsNamedInTheText)
{
    struct Case {
        const char* label;
        // Prepares the runtime folder (XDG_RUNTIME_DIR) or the home folder (HOME, with
        // XDG_RUNTIME_DIR not an absolute path) and gives the text expected.
        std::function<QString(const QString& folder)> prepare;
        bool runtimeVariable; // the folder is XDG_RUNTIME_DIR, else HOME
    };
    const Case cases[] = {
        {"block folder open to others",
         [](const QString& runtime) {
             QDir(runtime).mkdir(QStringLiteral("mavo-shm"));
             ::chmod(QFile::encodeName(runtime + QStringLiteral("/mavo-shm")).constData(), 0777);
             return QStringLiteral("Unable to create shared memory. Error #13.\rThe folder %1/mavo-shm is not "
                                   "private to this user: group or others have access to it (mode 777; it must be "
                                   "700)")
                 .arg(runtime);
         },
         true},
        {"home runtime folder is a link",
         [](const QString& home) {
             const QString elsewhere = makeTempDir();
             QFile::link(elsewhere, home + QStringLiteral("/.mavo-runtime"));
             return QStringLiteral("Unable to create shared memory. Error #2.\rThe private folder %1/.mavo-runtime "
                                   "is refused: it is a symbolic link.")
                 .arg(home);
         },
         false},
    };
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = makeTempDir();
        const QString expected = c.prepare(folder);
        qputenv("XDG_RUNTIME_DIR", c.runtimeVariable ? QFile::encodeName(folder) : QByteArray("relative"));
        if (!c.runtimeVariable)
            qputenv("HOME", QFile::encodeName(folder));
        try {
            TShareStr shared(blockName, 4);
            ADD_FAILURE() << "a refused folder was used";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), expected);
        }
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("HOME", savedHome);
    }
}
