#include "console/auto_run.h"

#include "platform/registry/registry.h"

namespace console {

bool autoRunEnabled()
{
    registry::Registry reg;
    if (!reg.openKey(registry::startupKey(), false))
        return false;
    return !reg.readString(QString::fromLatin1(AutoRunValueName)).isEmpty();
}

void setAutoRun(bool enabled, const QString& programPath)
{
    registry::Registry reg;
    if (!reg.openKey(registry::startupKey(), true))
        return;
    try {
        if (enabled)
            reg.writeString(QString::fromLatin1(AutoRunValueName), programPath);
        else
            reg.deleteValue(QString::fromLatin1(AutoRunValueName));
    } catch (const registry::Error&) {
        // Left as it was: the start-up list is the user's, and Save goes on without it.
    }
}

QString autoRunEntry()
{
    return registry::autostartFolder() + QLatin1Char('/') + QLatin1String(AutoRunValueName)
           + QStringLiteral(".desktop");
}

} // namespace console
