#include "tools/screenshots/shots.h"

#include "console/config_dialog.h"
#include "console/login_dialog.h"
#include "console/splash.h"
#include "console/time_picker.h"

#include <QLineEdit>
#include <QTabWidget>

namespace shots {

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
             dialog.EdPwd->setText(QStringLiteral("not-shown"));
             camera.take(&dialog, QStringLiteral("console-login"));
             dialog.EdUrl->clear();
             camera.take(&dialog, QStringLiteral("console-login-empty-url"));
         }},
        {QStringLiteral("console-config"),
         [](Camera& camera, const Demo&) {
             TfrmMvynCfg dialog;
             dialog.show();
             auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("PageControl"));
             const QStringList names = {QStringLiteral("general"), QStringLiteral("databases"),
                                        QStringLiteral("call-processing"), QStringLiteral("monitor-display"),
                                        QStringLiteral("advanced-settings")};
             for (int page = 0; page < pages->count(); ++page) {
                 pages->setCurrentIndex(page);
                 camera.take(&dialog, QStringLiteral("console-config-%1-%2").arg(page + 1).arg(names.value(page)));
             }
             pages->setCurrentIndex(0);
             dialog.Save();
             camera.take(&dialog, QStringLiteral("console-config-saved"));
         }},
        {QStringLiteral("console-time-picker"),
         [](Camera& camera, const Demo&) {
             TfrmSelTimeForm amPm(false);
             amPm.setWindowTitle(QStringLiteral("Select Time"));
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
