/*
 * Writes a day's sample normal log into the demo's Logs folder and photographs the log viewer on
 * it: plain, with a selection, with its print, print options and font dialogs, and with a larger
 * font, then on an empty file, and finally the box shown for a file that does not exist. normalLog
 * builds the text and open gives a form its file and heading before showing it maximised. Each
 * form lives in its own block, so it is destroyed before the next one is made.
 */
#include "tools/screenshots/shots.h"

#include "logging/text_file_view.h"
#include "logging/view_log_form.h"

#include <QFile>
#include <QFontDatabase>
#include <QPushButton>

namespace shots {

namespace {

// A day of Teamlink's normal log: start, log-in, passes with uploads, a rejected batch.
QByteArray normalLog()
{
    QByteArray text = "____________________________________________\r\n"
                      "Log Session Start Information:\r\n"
                      "    Start Time:  Mon, 14Dec2026, 6:00:01 AM\r\n"
                      "    Program:     /opt/MAVO/Teamlink\r\n"
                      "    Pgm Version: 2016.003 Update No: 12\r\n"
                      "\r\n"
                      "[Mon 14Dec2026 06:00:02]\r\n"
                      "[Mon 14Dec2026 06:00:02] Crewlink Started\r\n"
                      "[Mon 14Dec2026 06:00:03] Logged in to the ULEX server at https://ulex.example.com/api\r\n";
    // Forty passes, one every 15 minutes from 06:00: pass / 4 adds the hours and pass % 4 * 15
    // gives the minutes, so pass 5 is "07:15" and pass 39 is "15:45".
    for (int pass = 0; pass < 40; ++pass) {
        const QByteArray time = QStringLiteral("%1:%2")
                                    .arg(6 + pass / 4, 2, 10, QLatin1Char('0'))
                                    .arg(pass % 4 * 15, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        text += "[Mon 14Dec2026 " + time + ":05] Pass " + QByteArray::number(pass + 1) + " started\r\n";
        // pass % 7 makes the counts run 0 to 6 and start again, with uploaded always equal to
        // changed.
        text += "[Mon 14Dec2026 " + time + ":06] \tEmployees changed: " + QByteArray::number(pass % 7)
                + "\tuploaded: " + QByteArray::number(pass % 7) + "\r\n";
        // Only passes 4, 13, 22 and 31 (shown as Pass 5, 14, 23 and 32) carry the warning line.
        if (pass % 9 == 4)
            text += "[Mon 14Dec2026 " + time
                    + ":07] <Warning>: batch of 30 employees refused (HTTP 422); "
                      "sending them one at a time\r\n";
        text +=
            "[Mon 14Dec2026 " + time + ":08] Pass " + QByteArray::number(pass + 1) + " ended, idle for 15 minutes\r\n";
    }
    return text;
}

// The viewer as Teamlink opens it (maximised, modal there; shown here so that the scene can go on).
void open(TZViewLogForm& form, const QString& file, const QString& heading)
{
    form.ViewerFileName = file;
    form.ViewerHdg1 = heading;
    // OR-ing the flag keeps any other window state the form already has.
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.show();
}

} // namespace

QList<Scene> loggingScenes()
{
    return {
        {QStringLiteral("logging-viewer"),
         [](Camera& camera, const Demo& demo) {
             const QString logs = demo.programDir + QStringLiteral("Logs/");
             const QString normal = logs + QStringLiteral("CwHn_Current_261214060002_Mon_14Dec2026_Normal.Log");
             writeFile(normal, normalLog());
             {
                 TZViewLogForm form;
                 open(form, normal, QStringLiteral("Normal Log"));
                 camera.take(&form, QStringLiteral("logging-viewer-normal-log"));

                 // Lines 10 to 12 selected, from column 5 to column 20: what "Print" then offers.
                 form.Viewer1->setSelection({9, 5}, {11, 20});
                 form.Viewer1->setFocus();
                 camera.take(&form, QStringLiteral("logging-viewer-selection"));
                 // The click opens the print dialog, which takeModal photographs and then rejects,
                 // so nothing is printed.
                 camera.takeModal(QStringLiteral("logging-viewer-print-dialog"), [&form] { form.PrintBtn->click(); });
                 // Its options opened: the selection offered as the print range.
                 camera.takeModal(
                     QStringLiteral("logging-viewer-print-options"), [&form] { form.PrintBtn->click(); },
                     [](QWidget* dialog) {
                         // Found by its text prefix, mnemonic ampersand included; every button
                         // whose text matches is clicked before the picture is taken.
                         for (QPushButton* button : dialog->findChildren<QPushButton*>())
                             if (button->text().startsWith(QLatin1String("&Options")))
                                 button->click();
                     });
                 camera.takeModal(QStringLiteral("logging-viewer-font-dialog"), [&form] { form.FontBtn->click(); });

                 // A larger font chosen: the view (and the printout) take it.
                 QFont larger = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                 // Four points above the system's fixed-pitch font, and bold, so the change is
                 // plain in the picture.
                 larger.setPointSize(larger.pointSize() + 4);
                 larger.setBold(true);
                 // The chooser now returns the larger font without showing a dialog, so this click
                 // applies it with no modal window. Passing an empty chooser afterwards leaves
                 // later font clicks to the normal one.
                 logging::setFontChooser([larger](const QFont&, QWidget*) { return std::optional<QFont>(larger); });
                 form.FontBtn->click();
                 logging::setFontChooser({});
                 camera.take(&form, QStringLiteral("logging-viewer-larger-font"));
                 form.close();
             }
             {
                 const QString empty = logs + QStringLiteral("CwHn_Current_261214060002_Mon_14Dec2026_Error.Log");
                 // Empty bytes give a zero-length file, which is what this picture shows.
                 writeFile(empty, {});
                 TZViewLogForm form;
                 open(form, empty, QStringLiteral("Error Log"));
                 camera.take(&form, QStringLiteral("logging-viewer-empty-file"));
                 form.close();
             }
             // A log file that is gone: the box instead of the window.
             camera.takeModal(QStringLiteral("logging-viewer-missing-file"), [&logs] {
                 // This day's Error.Log is never written under the freshly emptied demo root. The
                 // call runs inside takeModal's open callback, so the box it raises is caught and
                 // dismissed.
                 ZViewFil_Execute(logs + QStringLiteral("CwHn_Current_261213060002_Sun_13Dec2026_Error.Log"),
                                  QStringLiteral("Error Log"));
             });
         }},
    };
}

} // namespace shots
