#pragma once

#include "platform/error/error.h"

#include <QList>
#include <QString>

#include <stdexcept>

// Errors of the user-rights catalogue: " Error:\r" + the message.
class TzUsrAthConstError : public errors::Error {
public:
    explicit TzUsrAthConstError(const QString& message); // message() is the whole text, prefix included
};

// The catalogue of user-rights names: each right's name with its position (1 to 250) in a
// user's rights text. Filled from a text file of keyword lines:
//   RghtApos=<n>     the position of the names that follow (a whole number from 1 to 250)
//   RghtCnst=<name>  a name at the current position (0 before any RghtApos line)
// Keywords match without regard to case and blanks; other lines are ignored. After a complete
// load the names are sorted and looked up without regard to case; a name listed twice stays
// twice. A load that fails keeps the entries read so far, unsorted (lookups then scan them).
class TzUsrAthConst {
public:
    TzUsrAthConst() = default;
    virtual ~TzUsrAthConst();
    TzUsrAthConst(const TzUsrAthConst&) = delete;
    TzUsrAthConst& operator=(const TzUsrAthConst&) = delete;

    // Replaces the contents with the file's entries; raises TzUsrAthConstError when the file is
    // missing or a position line is bad. A file that cannot be read raises EInOutError (see
    // common/files.h), naming the file, and leaves the contents empty.
    void LoadFromFile(const QString& AFileName);

    qint32 GetCount() const { return qint32(FUsrAthConstList.size()); }
    qint32 Count() const { return GetCount(); }
    qint32 LastAuthPos() const { return FLastAuthPos; }
    // Name and position of entry i; raise TzUsrAthConstError "List index out of bounds (i)".
    QString Names(qint32 i) const;
    qint32 Positions(qint32 i) const;

    // The index of the trimmed name, letter case aside; -1 when it is not in the list.
    qint32 IndexByAuConstName(const QString& AAuConstName) const;
    void ClearList();

private:
    struct Entry {
        QString name;
        qint32 position = 0;
    };
    void checkIndex(qint32 i) const;

    QList<Entry> FUsrAthConstList;
    qint32 FLastAuthPos = 0;
    bool m_sorted = false;
};
