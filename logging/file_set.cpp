/*
 * Holds the state of each kind of log file: TFileSet makes one TFileSetRec per kind, fKNormal to
 * fKWarning, and returns it by index, throwing TzFileSetError outside that range. Each record
 * keeps FileNames in order without regard to case.
 */
#include "logging/file_set.h"

#include "common/checked_math.h"

#include <algorithm>

TFileSetRec::TFileSetRec()
{
    InitVars();
}

TFileSetRec::~TFileSetRec() = default;

void TFileSetRec::InitVars()
{
    TitleLogged = false;
    FileOpened = false;
    FileSize = 0;
    PendingSize = 0;
    PendingCnt = 0;
    CurrFileName.clear();
    FileNames.clear();
}

namespace {

bool nameLess(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

} // namespace

void TFileSetRec::addFileName(const QString& name)
{
    const auto at = std::lower_bound(FileNames.begin(), FileNames.end(), name, nameLess);
    // Only the first name not below `name` can match it in any case, so one comparison is enough
    // to find a duplicate.
    if (at != FileNames.end() && QString::compare(*at, name, Qt::CaseInsensitive) == 0)
        return;
    FileNames.insert(at, name);
}

void TFileSetRec::sortFileNames()
{
    // stable_sort keeps names that differ only in case in their present order.
    std::stable_sort(FileNames.begin(), FileNames.end(), nameLess);
}

TFileSet::TFileSet()
{
    for (int kind = fKNormal; kind <= fKWarning; ++kind)
        m_records.push_back(std::make_unique<TFileSetRec>());
}

TFileSet::~TFileSet() = default;

TFileSetRec& TFileSet::getFileSetRec(int Index)
{
    if (!indexInBounds(Index, count()))
        throw TzFileSetError(QStringLiteral("(TFileSet) Error:\r")
                             + indexOutOfBoundsText(Index, QStringLiteral("GetFileSetRec")));
    return *m_records[size_t(Index)];
}
