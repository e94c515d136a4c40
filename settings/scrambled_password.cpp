#include "settings/scrambled_password.h"

QString Encrypt(const QString& AString)
{
    QString result;
    for (qsizetype i = 0; i < AString.size(); ++i) {
        const int code = AString.at(i).unicode();
        // Positions count from 1: the first character goes up, the second down, ...
        result += QString::number(i % 2 == 0 ? code + 1 : code - 1) + QLatin1Char('.');
    }
    return result;
}

QString Decrypt(const QString& AString)
{
    QString result;
    QString number;
    int index = 0;
    for (const QChar c : AString) {
        if (c != QLatin1Char('.')) {
            number += c;
            continue;
        }
        ++index;
        bool ok = false;
        const int code = number.trimmed().toInt(&ok);
        number.clear();
        if (!ok)
            continue; // never produced by the writer; skip the token
        const int shifted = (index % 2 == 1) ? code - 1 : code + 1;
        if (shifted > 0 && shifted <= 0xFFFF)
            result += QChar(static_cast<char16_t>(shifted));
    }
    return result;
}
