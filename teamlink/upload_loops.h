#pragma once

#include "common/datetime.h"

#include <QString>

class TVynDb_Dm;

// Teamlink's own date and time formats, whatever the machine's settings: dates "yyyy-mm-dd",
// times "hh:nn:ss" (24-hour). Every date-time text Teamlink writes or reads (the stored upload
// times, date fields read as text) uses them.
void SetSysDateFormat();

// The four incremental upload walks (employees, clients, sites, posts) that bring the ULEX
// service up to date with the host's tables.
//
// A walk goes through its host table in key order and takes the active records (Status "A",
// case and blanks ignored) whose change stamp (ChangedDt + ChangedTime) is later, to the whole
// second, than the kind's stored last-upload time (all of them when none is stored). Their
// JSON objects go out in batches of 30; a failed batch is sent again record by record from its
// first record, and batching resumes after the first successful single post once 30 records
// have gone one by one (failed ones included).
//
// The stored time (host nuvsys.ini, section "ULEX=<url>") never passes a change that did not
// reach the service:
//  - it is stored only when the walk went through the whole table (not after a stop or an
//    error), and then also when everything went out in full batches;
//  - it stays below the stamp of every record whose post failed (single or final batch), so
//    that record is taken again by a later walk;
//  - it stays below the second in which the walk began, so a record the host changes while
//    the walk runs (maybe behind the walk's position) is taken by the next walk;
//  - it never moves back.
// A record whose JSON cannot be built is reported. When its own data is incomplete (an
// employee without a time zone) it does not hold the time back: it goes out once it changes
// again. When the tables could not be read for it (a lookup table locked by another program,
// a read error) it holds the time back like a failed post, so the next walk takes it again.
//
// Nothing unchanged is sent twice once a walk has stored its time; without changes a walk
// posts nothing.
namespace teamlink {

// What a walk needs from the window that runs it: the status line and the logs, the name of
// the record in hand, the stop test and the run's counters. Counters are overflow-checked.
class UploadHost {
public:
    virtual ~UploadHost();

    virtual void DisplayStatusAndLog(const QString& s) = 0;
    virtual void DisplayStatusAndLogFail(const QString& s) = 0;
    virtual void DisplayStatistics() = 0;
    // The name of the record the walk is on (the window's "Employee:" line).
    virtual void ShowRecordName(const QString& name) = 0;
    // Records the walk could not send (they go again with a later walk), or a walk that could
    // not run: `notice` says so in a few words, `reason` is the last failure as logged. Once per
    // walk, at its end.
    virtual void RecordsNotSent(const QString& notice, const QString& reason)
    {
        Q_UNUSED(notice);
        Q_UNUSED(reason);
    }
    // True when the run is to stop (handles pending events first).
    virtual bool StopRequested() = 0;
    // The stop test a walk makes at every record: like StopRequested, but pending events are
    // handled only once a frame has passed since they last were (a stop, the console's
    // messages and repaints are seen within a frame, and a walk through unchanged records
    // does not spend its time turning the event loop). A stop already known is seen at once.
    virtual bool StopRequestedDuringWalk() { return StopRequested(); }

    qint32 TotalCounter = 0;         // records taken by the current walk
    qint32 TotalFailedCounter = 0;   // TotalCounter - TotalSuccededCounter, by DisplayStatistics
    qint32 TotalSuccededCounter = 0; // records uploaded by the current walk
};

enum class UploadKind { Employees, Clients, Sites, Posts };

// How many records go in one batch.
inline constexpr int kBatchSize = 30;

// Walks the kind's host table once (see above). Table and INI errors are raised to the caller
// after the walk's end line; the stored time is then unchanged.
void UploadWalk(UploadKind kind, UploadHost& host, TVynDb_Dm& dm);

// True when DateTime1 is earlier than DateTime2 to the whole second (milliseconds ignored;
// equal values give false).
bool TimeLessThan(TDateTime DateTime1, TDateTime DateTime2);

} // namespace teamlink
