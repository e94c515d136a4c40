/*
 * Reads the per-key integer flags that decide whether layout saving runs, and joins key paths.
 * RegNeedSaveStatus goes through RegGetIntStat, which opens the joined key and reads one integer
 * through RegReadInteger. A missing key or value counts as true, so saving stays on unless a 0 is
 * stored.
 */
#include "common/layout_keys.h"

#include "platform/registry/registry.h"

#include <optional>

QString RegPath;

namespace layout {

QString joinKey(const QString& path, const QString& part)
{
    return part.isEmpty() ? path : path + QLatin1Char('\\') + part;
}

} // namespace layout

bool RegNeedSaveStatus(const QString& xRegPath, const QString& xOwnerID)
{
    return RegGetIntStat(xRegPath, xOwnerID, QStringLiteral("NeedSaveStatus"));
}

bool RegGetIntStat(const QString& xRegPath, const QString& xOwnerID, const QString& xKeyName)
{
    registry::Registry reg;
    if (!reg.openKey(layout::joinKey(xRegPath, xOwnerID), false))
        return true;
    qint32 value = 0;
    if (!RegReadInteger(reg, xKeyName, value))
        return true;
    return value != 0;
}

bool RegReadInteger(const registry::Registry& xReg, const QString& xVarName, qint32& xInt)
{
    const std::optional<qint32> value = xReg.readInteger(xVarName);
    if (!value)
        return false;
    xInt = *value;
    return true;
}

bool RegDeleteKey(const QString& xRegKeyPath)
{
    registry::Registry().deleteKey(xRegKeyPath);
    return true;
}
