// Writes INI values from a process of its own, for tests of what several programs do at once
// and of what a user without rights meets.
//   ini_tool [--as-nobody] write FILE SECTION KEY VALUE
//   ini_tool write-many FILE SECTION PREFIX COUNT
//   ini_tool [--as-nobody] hold-lock FILE
//     takes the writers' lock of FILE as any process that can open the lock file could, says
//     "locked" (or why it could not) and keeps it until its standard input closes
// Exit status 0 on success, 2 on ini::Error (its message on standard error), 1 on misuse.
#include "platform/ini/ini.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// When started by root, go on as the unprivileged "nobody", whom file permissions bind.
bool dropPrivileges()
{
    if (::geteuid() != 0)
        return true;
    const uid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (!args.isEmpty() && args.first() == QLatin1String("--as-nobody")) {
        args.removeFirst();
        if (!dropPrivileges()) {
            std::perror("ini_tool: cannot drop privileges");
            return 1;
        }
    }

    try {
        if (args.size() == 5 && args[0] == QLatin1String("write")) {
            ini::IniFile(args[1]).writeString(args[2], args[3], args[4]);
            return 0;
        }
        if (args.size() == 2 && args[0] == QLatin1String("hold-lock")) {
            const QFileInfo file(args[1]);
            const QString lock =
                file.absolutePath() + QStringLiteral("/.") + file.fileName().toLower() + QStringLiteral(".lock");
            int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                std::printf("refused: %s\n", std::strerror(errno));
                return 3;
            }
            std::printf("locked\n");
            std::fflush(stdout);
            char buffer[64];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {}
            return 0;
        }
        if (args.size() == 5 && args[0] == QLatin1String("write-many")) {
            ini::IniFile ini(args[1]);
            const QString prefix = args[3];
            const int count = args[4].toInt();
            for (int i = 0; i < count; ++i) {
                ini.writeString(args[2], prefix + QString::number(i), QStringLiteral("value %1").arg(i));
                ini.writeInteger(prefix, QStringLiteral("Last"), i);
            }
            return 0;
        }
    } catch (const ini::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    std::fprintf(stderr,
                 "usage: ini_tool [--as-nobody] write FILE SECTION KEY VALUE | write-many FILE SECTION PREFIX COUNT"
                 " | [--as-nobody] hold-lock FILE\n");
    return 1;
}
