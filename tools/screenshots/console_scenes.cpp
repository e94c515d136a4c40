#include "tools/screenshots/shots.h"

#include "console/config_dialog.h"
#include "console/time_picker.h"

#include <QTabWidget>

namespace shots {

QList<Scene> consoleScenes()
{
    return {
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
