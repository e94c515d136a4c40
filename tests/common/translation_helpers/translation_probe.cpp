// Starts like a program of the suite (translation first), then prints whether Language.INI
// could be written and the translation of each argument, one per line.
#include "common/translation.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const bool written = initTranslation(&error);
    std::printf("written=%d\n", written ? 1 : 0);
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (const QString& arg : args)
        std::printf("%s\n", qUtf8Printable(_zS(arg)));
    return 0;
}
