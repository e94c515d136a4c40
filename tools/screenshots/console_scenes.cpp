/*
 * Lists the console's screenshot scenes. Each entry pairs a picture name with a lambda that builds
 * real console windows and dialogs, puts them into a state and hands them to the Camera through
 * take, takeModal or takeScreen. Two entries also give a 1024x768 screen size. Scenes share global
 * settings: prepareConsole sets handler identities and messages and switches auto-run off, and
 * auto-run stays off for later scenes unless a scene puts it back. Widgets live on each lambda's
 * stack, so they are destroyed when their scene returns.
 */
#include "tools/screenshots/shots.h"

#include "console/config_dialog.h"
#include "console/login_dialog.h"
#include "console/main_form.h"
#include "console/spin_edit.h"
#include "console/splash.h"
#include "console/time_picker.h"
#include "platform/bus/bus.h"
#include "settings/glb/setup.h"
#include "settings/startup.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace shots {

namespace {

// The console's handler identities and messages, with no handler to start (the demo has none).
void prepareConsole()
{
    settings::setHandlerIdentities();
    settings::registerHandlerMessages();
    GlbAutoRunHandlersEnabled = false;
}

// Shows each page of Setup in turn and hands it to `take` with its picture's name,
// "<prefix>-<number>-<page>".
void eachSetupPage(TfrmMvynCfg& dialog, const QString& prefix, const std::function<void(const QString&)>& take)
{
    // The tab widget is found by object name. Page 0 is general, so the first picture is named
    // <prefix>-1-general. A page beyond the fifth gets an empty name, because value returns an
    // empty string out of range.
    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    const QStringList names = {QStringLiteral("general"), QStringLiteral("databases"),
                               QStringLiteral("call-processing"), QStringLiteral("monitor-display"),
                               QStringLiteral("advanced-settings")};
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        take(QStringLiteral("%1-%2-%3").arg(prefix).arg(page + 1).arg(names.value(page)));
    }
    // Left on the first page for whatever is pictured next.
    pages->setCurrentIndex(0);
}

} // namespace

QList<Scene> consoleScenes()
{
    return {
        {QStringLiteral("console-splash"),
         [](Camera& camera, const Demo&) {
             TSplashForm splash;
             splash.show();
             for (int step = 0; step < 60; ++step)
                 splash.Skip();
             camera.take(&splash, QStringLiteral("console-splash"));
         }},
        {QStringLiteral("console-login"),
         [](Camera& camera, const Demo&) {
             TfrmPostLogin dialog;
             dialog.show();
             // A made-up password is typed so the field is not pictured empty. The URL is cleared
             // only after the first picture, so each picture differs by one field.
             dialog.EdPwd->setText(QStringLiteral("not-shown"));
             camera.take(&dialog, QStringLiteral("console-login"));
             dialog.EdUrl->clear();
             camera.take(&dialog, QStringLiteral("console-login-empty-url"));
         }},
        {QStringLiteral("console-main"),
         [](Camera& camera, const Demo&) {
             prepareConsole();
             TMAVOMainForm window;
             window.show();
             window.RefreshHandlerStatus();
             camera.take(&window, QStringLiteral("console-main-none-running"));
             // Two handlers running: their windows on the bus, as the programs would show them.
             auto teamlink = std::make_unique<bus::Window>(QString::fromLatin1(VynEmpHandlerFormClassName),
                                                           VynEmpHandlerFormCaption);
             auto activity = std::make_unique<bus::Window>(QString::fromLatin1(VynActyHandlerFormClassName),
                                                           VynActyHandlerFormCaption);
             // Refreshed again now that both bus windows exist; they stay alive until the scene
             // returns.
             window.RefreshHandlerStatus();
             // The caption and the state are joined by a carriage return.
             window.ShowFloatMessage(VynEmpHandlerFormCaption + QLatin1Char('\r') + QStringLiteral("Launched"));
             camera.take(&window, QStringLiteral("console-main-two-running"));

             // The boxes a person meets while handlers run: pictured, then answered No / OK.
             auto& panel = window.panels[TMAVOMainForm::EmpHandler];
             // Each closure raises a modal box for takeModal to picture. Setup is clicked while
             // the two handler windows still exist.
             camera.takeModal(QStringLiteral("console-main-abort-question"), [&panel] { panel.abort->click(); });
             camera.takeModal(QStringLiteral("console-main-setup-refused"), [&window] { window.SetupBtn->click(); });
             camera.takeModal(QStringLiteral("console-about"), [&window] { window.AboutClick(); });
         }},
        {QStringLiteral("console-config"),
         [](Camera& camera, const Demo&) {
             TfrmMvynCfg dialog;
             dialog.show();
             eachSetupPage(dialog, QStringLiteral("console-config"),
                           [&](const QString& name) { camera.take(&dialog, name); });
             // Saved once with the shown values before any refusal is tried.
             dialog.Save();
             camera.take(&dialog, QStringLiteral("console-config-saved"));
             // Values Save refuses, each naming its field; nothing is saved.
             const auto refused = [&](const char* field, const QString& typed, const QString& name) {
                 auto* edit = dialog.findChild<console::SpinEdit*>(QString::fromLatin1(field));
                 // The field's text is put back after each refusal, so the next Save meets only
                 // its own bad value.
                 const QString before = edit->text();
                 edit->setText(typed);
                 camera.takeModal(name, [&dialog] { dialog.Save(); });
                 edit->setText(before);
             };
             refused("edtUlexWebHandlerIdleMins", QStringLiteral("abc"),
                     QStringLiteral("console-config-refused-idle-time"));
             refused("EdInsSndNotCallinUpToTime", QStringLiteral("0"), QStringLiteral("console-config-refused-up-to"));
             refused("EdInsEarlyBeforeStartTime", QStringLiteral("-5"),
                     QStringLiteral("console-config-refused-on-time-from"));
         }},
        // A screen of 1024x768: the main window, and Setup opened over it, fit; each page of
        // Setup is pictured on the whole screen.
        {QStringLiteral("console-main-1024x768"),
         [](Camera& camera, const Demo&) {
             prepareConsole();
             TMAVOMainForm window;
             window.show();
             window.RefreshHandlerStatus();
             camera.takeScreen(&window, QStringLiteral("console-main-1024x768"));
         },
         QSize(1024, 768)},
        {QStringLiteral("console-config-1024x768"),
         [](Camera& camera, const Demo&) {
             // Read before prepareConsole switches auto-run off.
             const bool autoRun = GlbAutoRunHandlersEnabled;
             prepareConsole();
             TMAVOMainForm window;
             window.show();
             QCoreApplication::processEvents();   // its first activation, with nothing to start
             GlbAutoRunHandlersEnabled = autoRun; // Setup shows the demo's setting
             // Parented to the main window, so Setup opens over it on the 1024x768 screen.
             TfrmMvynCfg dialog(&window);
             dialog.show();
             eachSetupPage(dialog, QStringLiteral("console-config-1024x768"),
                           [&](const QString& name) { camera.takeScreen(&dialog, name); });
         },
         QSize(1024, 768)},
        {QStringLiteral("console-time-picker"),
         [](Camera& camera, const Demo&) {
             TfrmSelTimeForm amPm(false);
             amPm.setWindowTitle(QStringLiteral("Select Time"));
             // The picker built with false starts at 14:35 and is saved as the ampm picture; the
             // one built with true starts at 06:00 and is saved as the 24h picture.
             amPm.start(EncodeTime(14, 35, 0, 0));
             camera.take(&amPm, QStringLiteral("console-time-picker-ampm"));
             TfrmSelTimeForm military(true);
             military.setWindowTitle(QStringLiteral("Select Time"));
             military.start(EncodeTime(6, 0, 0, 0));
             camera.take(&military, QStringLiteral("console-time-picker-24h"));
         }},
    };
}

} // namespace shots
