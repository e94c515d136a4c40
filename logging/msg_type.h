#pragma once

#include <QString>

// One message type of a logger: the word written into entries (Descr) and the abbreviation by
// which callers name it (Abbr, trimmed), with the number of counted entries.
class TMsgType {
public:
    TMsgType(const QString& abbr, const QString& descr);
    virtual ~TMsgType();

    qint32 MsgCount() const { return FMsgCount; }
    void IncCount(); // raises logging::EIntOverflow past the 32-bit range
    void ClearCount() { FMsgCount = 0; }

    QString Descr;
    QString Abbr;

private:
    qint32 FMsgCount = 0;
};
