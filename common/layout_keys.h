#pragma once

#include <QString>
#include <QtGlobal>

namespace registry {
class Registry;
}

// The registry keys under which the programs save their windows' layout (common/layout.h
// writes them), and the per-key flag "NeedSaveStatus" that switches saving off. Keys are
// paths with backslashes under HKEY_LOCAL_MACHINE (platform/registry).

// The key under which the programs save their windows' layout; the start-up sets it.
extern QString RegPath;

namespace layout {
// path\part, or path alone when part is empty.
QString joinKey(const QString& path, const QString& part);
} // namespace layout

// RegGetIntStat(xRegPath, xOwnerID, "NeedSaveStatus").
bool RegNeedSaveStatus(const QString& xRegPath, const QString& xOwnerID);
// False only when the key xRegPath\xOwnerID exists and holds xKeyName as the integer 0.
bool RegGetIntStat(const QString& xRegPath, const QString& xOwnerID, const QString& xKeyName);
// The integer value xVarName of the open key; false when missing or not an integer.
bool RegReadInteger(const registry::Registry& xReg, const QString& xVarName, qint32& xInt);
// Deletes the key with its sub-keys; always true.
bool RegDeleteKey(const QString& xRegKeyPath);
