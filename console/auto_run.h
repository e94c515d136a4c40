#pragma once

#include <QString>

// The console's start-up entry "RemoteVynlineSystem" in the machine's start-up list (on this
// platform the desktop's autostart entry, whose Exec line holds the quoted program path).
namespace console {

inline constexpr char AutoRunValueName[] = "RemoteVynlineSystem";

// Whether the entry exists with a non-empty program.
bool autoRunEnabled();
// Writes the entry with `programPath` (on) or deletes it (off). A start-up list that cannot be
// opened or written changes nothing and reports nothing, like a key the user has no rights to;
// the caller compares autoRunEnabled() with what it asked for.
void setAutoRun(bool enabled, const QString& programPath);
// Where the entry is kept, for a message that says it could not be written.
QString autoRunEntry();

} // namespace console
