#pragma once

#include "platform/error/error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// The three kinds of file a TzLogger keeps; the value indexes the per-kind state.
enum TFileKind : quint8 { fKNormal = 0, fKError = 1, fKWarning = 2 };

// The state of one kind of log file. FileNames holds bare names (no folder) in ascending
// order, compared without regard to case and without duplicates: the oldest file first, the
// current file last.
class TFileSetRec {
public:
    TFileSetRec();
    virtual ~TFileSetRec();

    bool TitleLogged = false;
    bool FileOpened = false;
    qint64 FileSize = 0; // 64-bit: a file written without limits can pass 2 GiB
    qint64 PendingSize = 0;
    qint32 PendingCnt = 0;
    QString CurrFileName;
    QStringList FileNames;

    void InitVars();

    // Adds `name` at its sorted place; a name already listed (in any case) is not added twice.
    void addFileName(const QString& name);
    void sortFileNames();
};

// Raised for a kind index outside 0..2:
// "(TFileSet) Error:\rIndex out of bounds :<n>\rin rtn: GetFileSetRec".
class TzFileSetError : public errors::Error {
public:
    using errors::Error::Error;
};

// Exactly three records, in kind order.
class TFileSet {
public:
    TFileSet();
    virtual ~TFileSet();
    TFileSet(const TFileSet&) = delete;
    TFileSet& operator=(const TFileSet&) = delete;

    TFileSetRec& getFileSetRec(int Index);
    int count() const { return int(m_records.size()); }

private:
    std::vector<std::unique_ptr<TFileSetRec>> m_records;
};
