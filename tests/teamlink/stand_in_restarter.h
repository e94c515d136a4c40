#pragma once

// A stand-in restarter for Teamlink's tests, installed as "Bootwarden" in a program folder. It
// writes its arguments, one a line, to restarter-arguments.txt beside itself, and whether the
// instance lock was free as it started ("free" or "held") to lock-at-start.txt: the new
// instance must find it free, however long the old one takes to close.
#include "teamlink/single_instance.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QString>

namespace teamlinktest {

inline void installStandInRestarter(const QString& programDir)
{
    const QString path = programDir + QStringLiteral("Bootwarden");
    const QByteArray lock = teamlink::InstanceLock::path().toLocal8Bit();
    testing_support::writeFile(path, "#!/bin/sh\nif flock -n '" + lock
                                         + "' true; then echo free; else echo held; fi > "
                                           "\"$(dirname \"$0\")/lock-at-start.txt\"\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname "
                                           "\"$0\")/restarter-arguments.txt\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace teamlinktest
