/*
 * Drives the program updater window against a fake update server on loopback, photographing each
 * step: idle, after a check, mid-download, updated, a corrupt archive, an archive refused for an
 * entry with a backup name, and recovery from an interrupted update. DemoServer starts the server
 * and publishes the release listing and archive. Its setup() hands each window the demo's program
 * folder and the server's URL. One window runs the release update several times, with the server's
 * fault or file changed between runs. A second window is then opened on a half-finished update
 * staged by hand.
 */
#include "tools/screenshots/shots.h"

#include "common/waits.h"
#include "tests/fakes/update_server/fake_update_server.h"
#include "tests/updater/display_spy.h"
#include "updater/program_updater_window.h"
#include "updater/update_record.h"

#include <QFile>
#include <QProgressDialog>
#include <QPushButton>

namespace shots {

namespace {

// The update server on loopback with a newer release, its archive sent slowly enough for the
// download dialog to be seen, and a damaged second release for the error picture.
struct DemoServer {
    DemoServer()
    {
        server.start();
        server.setFile(QStringLiteral("AutoUpdates.ini"),
                       "[Release]\r\nUpdateNo=06MAR2018A\r\n[Test]\r\nUpdateNo=10MAR2018A\r\nTestingEnabled=0\r\n"
                       "[TestUsers]\r\nsite=acme\r\n");
        // A 256 KiB executable MAVO entry (mode 0755) makes the archive big enough for the
        // download to be seen in progress.
        const QByteArray big(256 * 1024, 'm');
        server.setFile(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                       fakes::buildZip({{QStringLiteral("MAVO"), big, fakes::ZipEntry::File, 0755},
                                        {QStringLiteral("Language/"), {}, fakes::ZipEntry::Folder},
                                        {QStringLiteral("Language/English.txt"), "Exit~|~Exit\r\n"},
                                        {QStringLiteral("Readme.txt"), "What is new in this release.\r\n"}}));
    }
    // A new setup is built on each call, so the reopened window later talks to the same server and
    // program folder.
    UpdaterSetup setup(const Demo& demo) const { return UpdaterSetup{demo.programDir, server.baseUrl(), 10000}; }
    fakes::UpdateServer server;
};

} // namespace

QList<Scene> updaterScenes()
{
    return {
        {QStringLiteral("updater"),
         [](Camera& camera, const Demo& demo) {
             DemoServer demoServer;
             TfrmProgramUpdater window(nullptr, demoServer.setup(demo));
             window.show();
             camera.take(&window, QStringLiteral("updater-1-idle"));

             window.findChild<QPushButton*>(QStringLiteral("btnCheckforUpdates"))->click();
             camera.take(&window, QStringLiteral("updater-2-checked"));

             // The download dialog, caught half-way through the archive.
             demoServer.server.setFault(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                        fakes::parseUpdateFault(QStringLiteral("slow:4096:60")));
             // The progress callback takes its two pictures once only: for the .zip download
             // (named by onDownloadStarted), with a known total, once at least a third has
             // arrived, and only while the dlgDownload dialog exists. For example, with a total of
             // 300 bytes, the first call with 100 or more received takes them.
             bool caught = false;
             QString current;
             DisplaySpy spy(window.updater());
             spy.onDownloadStarted = [&](const QString& fileName, const QString&) { current = fileName; };
             spy.onDownloadProgress = [&](qint64 received, qint64 total) {
                 auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("dlgDownload"));
                 if (caught || !current.endsWith(QLatin1String(".zip")) || total <= 0 || received < total / 3
                     || !dialog)
                     return;
                 caught = true;
                 camera.take(&window, QStringLiteral("updater-3-downloading"));
                 camera.take(dialog, QStringLiteral("updater-3-download-dialog"));
             };
             // The spy's callbacks fire while RunUpdateAction runs, so the download pictures are
             // taken from inside it. updater-4 is taken after it returns.
             window.updater().setAction(utDoReleaseUpdate);
             window.updater().RunUpdateAction();
             camera.take(&window, QStringLiteral("updater-4-updated"));

             // A damaged archive: the error in the panel and the files put back.
             demoServer.server.setFault(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                        fakes::UpdateFault{fakes::UpdateFault::Corrupt, 4000});
             window.updater().RunUpdateAction();
             camera.take(&window, QStringLiteral("updater-5-damaged-archive"));

             // An archive whose entry would take the place of another's backup: refused whole
             // before anything is touched.
             demoServer.server.setFault(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), fakes::UpdateFault{});
             // The fault is cleared with a default UpdateFault before the new archive is served.
             // Otherwise the corrupt fault would still apply to it.
             demoServer.server.setFile(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                       fakes::buildZip({{QStringLiteral("MAVO"), "new MAVO"},
                                                        {QStringLiteral("MAVO.upd_bak"), "not a backup"}}));
             window.updater().RunUpdateAction();
             camera.take(&window, QStringLiteral("updater-6-refused-archive"));

             // An update killed half-way: MAVO under its backup name, a half-written new one in
             // its place. Opening the updater puts the old one back first.
             const QString program = demo.programDir + QStringLiteral("MAVO");
             // The old backup is removed first because QFile::rename fails when the target name
             // already exists.
             QFile::remove(program + QStringLiteral(".upd_bak"));
             QFile::rename(program, program + QStringLiteral(".upd_bak"));
             QFile half(program);
             if (half.open(QIODevice::WriteOnly))
                 half.write("half of a new MAVO");
             half.close();
             // The record names the archive and the two file lists. Together with MAVO.upd_bak and
             // the half-written MAVO, it stages the interrupted update the reopened window deals
             // with.
             writeUpdateRecord(demo.programDir,
                               UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                            {QStringLiteral("MAVO")},
                                            {QStringLiteral("Readme.txt")}},
                               nullptr);
             TfrmProgramUpdater reopened(nullptr, demoServer.setup(demo));
             reopened.show();
             // Events are pumped until the updater no longer reports an interrupted update, with a
             // limit of 10000. The picture is taken either way.
             waits::pumpUntil([&] { return !reopened.updater().hasInterruptedUpdate(); }, 10000);
             camera.take(&reopened, QStringLiteral("updater-7-interrupted-update"));
         }},
    };
}

} // namespace shots
