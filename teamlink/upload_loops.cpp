/*
 * Uploads changed employee, client, site or post records to the ULEX service, one kind per walk.
 * UploadWalk takes the kind's KindSpec, opens its tables and steps through the last one in index
 * order. It takes records whose Status is "A" and whose stamp is later than the stored last-upload
 * time, builds each one's parcel and posts them in batches. A failed batch is rewound to its first
 * record and sent again one record at a time. Progress, failures and totals go to the UploadHost.
 * After a walk through the whole table that found data, the stored time advances, but stays below
 * any record that did not reach the service and below the walk's start second.
 */
#include "teamlink/upload_loops.h"

#include "common/checked_math.h"
#include "common/strings.h"
#include "database/data_module.h"
#include "platform/error/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/code_lists.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/global_settings.h"
#include "teamlink/parcels.h"
#include "teamlink/ulex_client.h"

#include <QCoreApplication>

#include <algorithm>
#include <initializer_list>

// Sets the short and long date and time formats and their separators in the shared
// datetime::formatSettings(), so every later user of those settings in the process sees
// year-month-day dates and hour-first times.
void SetSysDateFormat()
{
    datetime::FormatSettings& formats = datetime::formatSettings();
    formats.shortDateFormat = QStringLiteral("yyyy-mm-dd");
    formats.longDateFormat = QStringLiteral("yyyy-mm-dd");
    formats.shortTimeFormat = QStringLiteral("hh:nn:ss");
    formats.longTimeFormat = QStringLiteral("hh:nn:ss");
    formats.dateSeparator = QLatin1Char('-');
    formats.timeSeparator = QLatin1Char(':');
}

namespace teamlink {

UploadHost::~UploadHost() = default;

namespace {

using TableRef = tb::Table* TVynDb_Dm::*;
using Builder = bool (*)(TVynDb_Dm&, const QString&, QString&, ParcelFailure*);
using Poster = bool (*)(const QString&, const QString&, QString&, bool);

// Decides whether EndLineGuard logs the end line: employees only when GlbAutoUpdateClientData is
// false, clients and sites never, posts always.
enum class EndLine { WhenNoClientData, Never, Always };

// What differs between the four walks.
struct KindSpec {
    QString openingLine; // empty: "Process started... connecting to: " + the base URL
    // Only the employee spec checks; when the check fails, the walk ends before any table is
    // opened.
    bool internetCheck;
    // Members of TVynDb_Dm, so one spec serves whichever data module is passed in; there must be
    // at least one, since openTables returns the last.
    std::initializer_list<TableRef> tables; // opened or refreshed in this order; the last is walked
    // Set before table.first(); it fixes the order records are taken in, and so what a SavePlace
    // rewind goes back over.
    QString walkIndex;
    QString idField;
    bool personName;   // LastName, FirstName (employees) or Name
    QString takenHead; // "Get NUV ... Data to Update ULEX: ... ID ["
    Builder builder;
    Poster poster;
    // The global holding the kind's last-upload time as text; UploadWalk reads it at the start,
    // and storeUploadTime overwrites it and then calls writer.
    QString* storedTime;
    void (*writer)();
    EndLine endLine;
    // texts
    QString success;
    QString batchFailureHead;
    QString batchRecords;
    QString countedRecords;
    QString singleFailureHead;
    QString infoLine;
    QString nothingFound;
};

// The four specs are built on the first call and shared by all later walks; a value outside the
// four kinds gets the employee spec.
const KindSpec& specOf(UploadKind kind)
{
    static const KindSpec employees{
        QString(),
        true,
        {&TVynDb_Dm::tbtCityMaster, &TVynDb_Dm::tbtTimeZoneMaster, &TVynDb_Dm::tbtEmpEmail, &TVynDb_Dm::tbtEmpMastLkp},
        QStringLiteral("0 - EmpID"),
        QStringLiteral("EmpID"),
        true,
        QStringLiteral("Get NUV Employee Data to Update ULEX: Emp ID ["),
        &GenerateEmployeeParcel,
        &postEmployee,
        &GlbLastUpdateTime,
        &WriteUpdateTimeToIni,
        EndLine::WhenNoClientData,
        QStringLiteral("Employee Data uploaded successfully!"),
        QStringLiteral("Employee Data upload failed! Posting above batch of "),
        QStringLiteral(" Employee records"),
        QStringLiteral(" Employee records "),
        QStringLiteral("Employee Data upload failed!\r\n"),
        QStringLiteral("Info: Reupload the last batch of Employee one by one"),
        QStringLiteral("No Employee data found to be uploaded...")};
    static const KindSpec clients{QStringLiteral("Processing Client data..."),
                                  false,
                                  {&TVynDb_Dm::tbtCityMaster, &TVynDb_Dm::tbtTimeZoneMaster, &TVynDb_Dm::tblClnMast},
                                  QStringLiteral("0 - ClnID"),
                                  QStringLiteral("ClnID"),
                                  false,
                                  QStringLiteral("Get NUV Client Data to Update ULEX: Client ID ["),
                                  &GenerateClientParcel,
                                  &postClient,
                                  &GlbClnUpdateTime,
                                  &WriteClnUpdateTimeToIni,
                                  EndLine::Never,
                                  QStringLiteral("Client Data uploaded successfully!"),
                                  QStringLiteral("Client Data upload failed! Posting above batch of "),
                                  QStringLiteral(" Client records"),
                                  QStringLiteral(" Client records "),
                                  QStringLiteral("Client Data upload failed!\r\n"),
                                  QStringLiteral("Info: Reupload the last batch of Client one by one"),
                                  QStringLiteral("No Client data found to be uploaded...")};
    static const KindSpec sites{QStringLiteral("Processing Site data..."),
                                false,
                                {&TVynDb_Dm::tbtCityMaster, &TVynDb_Dm::tbtTimeZoneMaster, &TVynDb_Dm::tblSiteMast},
                                QStringLiteral("0 - SitId"),
                                QStringLiteral("SitId"),
                                false,
                                QStringLiteral("Get NUV Site Data to Update ULEX: Site ID ["),
                                &GenerateSiteParcel,
                                &postSite,
                                &GlbSitUpdateTime,
                                &WriteSiteUpdateTimeToIni,
                                EndLine::Never,
                                QStringLiteral("Site Data uploaded successfully!"),
                                QStringLiteral("Site Data upload failed! Posting above batch of "),
                                QStringLiteral(" Site records"),
                                QStringLiteral(" Site records "),
                                QStringLiteral("Site Data upload failed!\r\n"),
                                QStringLiteral("Info: Reupload the last batch of site one by one"),
                                QStringLiteral("No Site data found to be uploaded...")};
    static const KindSpec posts{QStringLiteral("Processing Post data..."),
                                false,
                                {&TVynDb_Dm::tbtCityMaster, &TVynDb_Dm::tbtTimeZoneMaster, &TVynDb_Dm::tblPstMast},
                                QStringLiteral("2 - PstId"),
                                QStringLiteral("PstId"),
                                false,
                                QStringLiteral("Get NUV Post Data to Update ULEX: Post ID ["),
                                &GeneratePostParcel,
                                &postPost,
                                &GlbPostUpdateTime,
                                &WritePostUpdateTimeToIni,
                                EndLine::Always,
                                QStringLiteral("Post Data uploaded successfully!"),
                                QStringLiteral("Post Data upload failed! Posting above batch of "),
                                QStringLiteral(" Post records"),
                                QStringLiteral(" Post records "),
                                QStringLiteral("Post Data upload failed!\r\n"),
                                QStringLiteral("Info: Reupload the last batch of Post one by one"),
                                QStringLiteral("No Post data found to be uploaded...")};
    switch (kind) {
    case UploadKind::Employees:
        return employees;
    case UploadKind::Clients:
        return clients;
    case UploadKind::Sites:
        return sites;
    case UploadKind::Posts:
        return posts;
    }
    return employees;
}

const QString processEnded = QStringLiteral("Process ended... waiting for the next Process");

// The kind's records, for the user: "3 employee records".
QString recordsText(UploadKind kind, qint32 count)
{
    // Indexed by the kind's integer value, so the kinds must number 0 to 3 in this order; a count
    // of 1 gives "1 post record", a count of 3 gives "3 site records".
    static const char* const nouns[] = {"employee", "client", "site", "post"};
    return QStringLiteral("%1 %2 %3")
        .arg(count)
        .arg(QLatin1String(nouns[int(kind)]))
        .arg(count == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

// The date-time cut to its whole second.
TDateTime wholeSecond(TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Decodes the value and encodes it again with zero milliseconds, so 10:00:05.300 becomes
    // 10:00:05.
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

// The latest time that a record stamped `stamp` is still later than, to the whole second.
TDateTime justBefore(TDateTime stamp)
{
    // A stamp of 10:00:05.300 gives 10:00:04. TimeLessThan compares to the second, so a stored
    // time of 10:00:04 still lets the next walk take the record.
    return IncSecond(wholeSecond(stamp), -1);
}

// Gives the walk's end line however the walk ends.
class EndLineGuard {
public:
    EndLineGuard(UploadHost& host, bool give) : m_host(host), m_give(give) {}
    ~EndLineGuard()
    {
        if (!m_give)
            return;
        // This runs in a destructor, perhaps while an exception from the walk is unwinding; a
        // second exception escaping here would call std::terminate.
        try {
            m_host.DisplayStatusAndLog(processEnded);
        } catch (...) {
            // An error already on its way out wins; the line is lost with it.
        }
    }

private:
    UploadHost& m_host;
    bool m_give;
};

// Opens (or refreshes) the kind's tables in their order; the last is the one walked.
tb::Table& openTables(const KindSpec& k, TVynDb_Dm& dm)
{
    // Each table is refreshed when already active, else opened.
    tb::Table* walked = nullptr;
    for (TableRef ref : k.tables) {
        walked = dm.*ref;
        if (walked->active())
            walked->refresh();
        else
            walked->open();
    }
    return *walked;
}

// Posts the batch that is left when the walk ends; false when it did not reach the service,
// with `failure` the line logged.
bool postLastBatch(const KindSpec& k, UploadHost& host, const QString& parcels, qint32 count, QString& failure)
{
    QString reply;
    // Always posted as a batch (IsBatch true), even when it holds a single record.
    if (k.poster(GLbUrlWeb, parcels, reply, true)) {
        host.TotalSuccededCounter = checkedAdd(host.TotalSuccededCounter, count);
        host.DisplayStatistics();
        host.DisplayStatusAndLog(QString::number(count) + k.countedRecords + k.success);
        return true;
    }
    // For five sites this logs "Site Data upload failed! Posting above batch of 5 Site records", a
    // line break, then the poster's reply or failure text.
    failure = k.batchFailureHead + QString::number(count) + k.batchRecords + QStringLiteral("\r\n") + reply;
    host.DisplayStatusAndLogFail(failure);
    return false;
}

// Stores `candidate` as the kind's last-upload time when it is later than the stored one (or
// nothing was stored): the stored time never moves back.
void storeUploadTime(const KindSpec& k, bool nothingStored, TDateTime stored, TDateTime candidate)
{
    // When nothingStored is false, a stored 10:00:04 and a candidate of 10:00:04.900 are equal to
    // the second, so nothing is written.
    if (nothingStored || TimeLessThan(stored, candidate)) {
        *k.storedTime = DateTimeToStr(candidate);
        k.writer();
    }
}

// The walk's last line: its counts, or that nothing was found.
void reportTotals(const KindSpec& k, UploadHost& host, bool dataFound)
{
    // Both counts are the host's running totals; UploadWalk adds to them but never resets them.
    if (dataFound)
        host.DisplayStatusAndLog(QStringLiteral("Total: ") + QString::number(host.TotalCounter)
                                 + QStringLiteral("    Successful: ") + QString::number(host.TotalSuccededCounter)
                                 + QStringLiteral("    Failed: ")
                                 + QString::number(checkedSub(host.TotalCounter, host.TotalSuccededCounter)));
    else
        host.DisplayStatusAndLog(k.nothingFound);
}

} // namespace

// Compares year, month, day, hour, minute and second in that order, with no milliseconds. So
// 10:00:05.100 is not less than 10:00:05.900, and equal seconds give false.
bool TimeLessThan(TDateTime DateTime1, TDateTime DateTime2)
{
    int y1 = 0, mo1 = 0, d1 = 0, h1 = 0, mi1 = 0, s1 = 0, ms1 = 0;
    int y2 = 0, mo2 = 0, d2 = 0, h2 = 0, mi2 = 0, s2 = 0, ms2 = 0;
    DecodeDate(DateTime1, y1, mo1, d1);
    DecodeDate(DateTime2, y2, mo2, d2);
    DecodeTime(DateTime1, h1, mi1, s1, ms1);
    DecodeTime(DateTime2, h2, mi2, s2, ms2);
    const unsigned first[] = {unsigned(y1), unsigned(mo1), unsigned(d1), unsigned(h1), unsigned(mi1), unsigned(s1)};
    const unsigned second[] = {unsigned(y2), unsigned(mo2), unsigned(d2), unsigned(h2), unsigned(mi2), unsigned(s2)};
    for (int i = 0; i < 6; ++i)
        if (first[i] != second[i])
            return first[i] < second[i];
    return false;
}

void UploadWalk(UploadKind kind, UploadHost& host, TVynDb_Dm& dm)
{
    const KindSpec& k = specOf(kind);
    host.DisplayStatusAndLog(k.openingLine.isEmpty() ? QStringLiteral("Process started... connecting to: ") + GLbUrlWeb
                                                     : k.openingLine);
    // This return comes before the guard exists, so it logs its own end line. The not-sent notice
    // names employees because only that spec checks.
    if (k.internetCheck && !InternetIsAvailable()) {
        const QString failure =
            QStringLiteral("Internet connection is not available, please check the internet connection.");
        host.DisplayStatusAndLogFail(failure);
        host.DisplayStatusAndLog(processEnded);
        host.RecordsNotSent(QStringLiteral("No employee records sent - see the Error List"), failure);
        return;
    }
    QCoreApplication::processEvents();

    // From here on, the guard logs the end line on every exit, normal or by exception.
    const bool giveEndLine =
        k.endLine == EndLine::Always || (k.endLine == EndLine::WhenNoClientData && !GlbAutoUpdateClientData);
    EndLineGuard endLine(host, giveEndLine);

    tb::Table& table = openTables(k, dm);
    tb::Field& idField = table.fieldByName(k.idField);
    tb::Field& statusField = table.fieldByName(QStringLiteral("Status"));
    tb::Field& changedDate = table.fieldByName(QStringLiteral("ChangedDt"));
    tb::Field& changedTime = table.fieldByName(QStringLiteral("ChangedTime"));
    tb::Field& nameField = table.fieldByName(k.personName ? QStringLiteral("LastName") : QStringLiteral("Name"));
    tb::Field* firstNameField = k.personName ? &table.fieldByName(QStringLiteral("FirstName")) : nullptr;
    auto recordName = [&] {
        return firstNameField ? nameField.asString() + QStringLiteral(", ") + firstNameField->asString()
                              : nameField.asString();
    };

    // The second in which the walk began: changes from then on are taken by the next walk.
    const TDateTime walkStart = Now();
    // A walk starting at 10:00:05.300 gives 10:00:04, so the stored time never reaches the walk's
    // own start second, whatever LastChgTime becomes.
    TDateTime storeLimit = justBefore(walkStart);

    table.setIndexName(k.walkIndex);
    table.first();
    // These mark the first record of the pending batch, so a failed batch can be rewound. They
    // move only while no built records are pending (iCount 0).
    tb::Bookmark SavePlace = table.bookmark();
    qint32 SaveTotalCounter = host.TotalCounter;
    qint32 iCount = 0;
    QString BatchParcelStr;
    // Used only for the batch left at the end: if that post fails, the stored time is held below
    // this stamp.
    TDateTime batchEarliest = 0.0; // the earliest stamp of the pending batch's records
    bool DataFound = false;
    bool DoBatch = true;
    bool FromBegin = false;
    TDateTime LastUpdateTime = 0.0;
    // An unparsable text counts as time 0. Only a blank one, as UTrimEq sees it, sets UpdateAll;
    // that takes every record and lets storeUploadTime write without comparing.
    if (!TryStrToDateTime(*k.storedTime, LastUpdateTime))
        LastUpdateTime = 0.0;
    const bool UpdateAll = UTrimEq(*k.storedTime, QString());
    TDateTime LastChgTime = 0.0;
    QString TempParcelStr;
    QString RpsnStr;
    bool reachedEnd = true;
    // Records whose post failed for good in this walk (a failed batch is sent again one by one,
    // so it does not count), and the last failure as logged.
    qint32 notSent = 0;
    QString lastFailure;

    // A record that did not reach the service keeps the stored time below its stamp.
    auto holdBackFor = [&storeLimit](TDateTime stamp) { storeLimit = std::min(storeLimit, justBefore(stamp)); };

    while (!table.eof()) {
        // An empty date or time counts as 0.
        TDateTime CurrentUpdateTime = changedDate.asDateTime() + changedTime.asDateTime();
        const QString name = recordName();
        host.ShowRecordName(name);
        // Stopping marks the walk unfinished. The pending batch is still posted below, but no
        // upload time is stored.
        if (host.StopRequestedDuringWalk()) {
            reachedEnd = false;
            break;
        }
        if ((UpdateAll || TimeLessThan(LastUpdateTime, CurrentUpdateTime))
            && UTrimEq(statusField.asString(), QStringLiteral("A"))) {
            // Counted as soon as the record is taken, even when its parcel cannot be built.
            host.TotalCounter = checkedAdd(host.TotalCounter, 1);
            TempParcelStr.clear();
            const QString id = idField.asString();
            host.DisplayStatusAndLog(k.takenHead + id + QStringLiteral("] ") + name);
            ParcelFailure failure = ParcelFailure::None;
            // When the build fails, the builder's message is left in TempParcelStr and is logged
            // in place of the parcel.
            if (k.builder(dm, id, TempParcelStr, &failure)) {
                iCount = checkedAdd(iCount, 1);
                DataFound = true;
                // Parcels are joined with "," into one text, the form the posters accept for
                // several objects.
                if (BatchParcelStr.trimmed().isEmpty()) {
                    BatchParcelStr = TempParcelStr;
                    batchEarliest = CurrentUpdateTime;
                } else {
                    BatchParcelStr += QLatin1Char(',') + TempParcelStr;
                    batchEarliest = std::min(batchEarliest, CurrentUpdateTime);
                }
            } else {
                host.DisplayStatusAndLog(TempParcelStr);
                // A table that could not be read this time: the record goes again next walk.
                if (failure == ParcelFailure::Unreadable)
                    holdBackFor(CurrentUpdateTime);
            }
        }

        // Checked after every record, taken or not; with no pending batch, nothing is posted and
        // LastChgTime stays as it is.
        if (!BatchParcelStr.isEmpty()) {
            // Batch mode posts only once iCount reaches kBatchSize; a smaller batch waits for more
            // records or for the end of the walk.
            if (DoBatch && iCount >= kBatchSize) {
                if (k.poster(GLbUrlWeb, BatchParcelStr, RpsnStr, true)) {
                    host.DisplayStatusAndLog(k.success);
                    host.TotalSuccededCounter = checkedAdd(host.TotalSuccededCounter, iCount);
                    iCount = 0;
                    BatchParcelStr.clear();
                } else {
                    host.DisplayStatusAndLogFail(k.batchFailureHead + QString::number(iCount) + k.batchRecords
                                                 + QStringLiteral("\r\n") + RpsnStr);
                    RpsnStr.clear();
                    host.DisplayStatusAndLog(k.infoLine);
                    // The table goes back to the failed batch's first record and TotalCounter to
                    // its value there, so those records are counted once when they are taken again
                    // one by one.
                    table.gotoBookmark(SavePlace);
                    host.TotalCounter = SaveTotalCounter;
                    // Makes the advance step skip table.next(), so the next pass reads the
                    // bookmarked record itself.
                    FromBegin = true;
                    iCount = 0;
                    BatchParcelStr.clear();
                    DoBatch = false;
                    // Keeps the LastChgTime update below from taking the stamp of the batch that
                    // just failed.
                    CurrentUpdateTime = LastChgTime;
                }
            } else if (!DoBatch) {
                // Single mode: each record is posted alone as soon as it is built. iCount keeps
                // rising, and after a success at kBatchSize or more, batch mode resumes with a
                // count of 0.
                if (k.poster(GLbUrlWeb, BatchParcelStr, RpsnStr, false)) {
                    BatchParcelStr.clear();
                    host.TotalSuccededCounter = checkedAdd(host.TotalSuccededCounter, 1);
                    // The number logged is iCount, the record's place in the resend, not the
                    // number just posted.
                    host.DisplayStatusAndLog(QString::number(iCount) + k.countedRecords + k.success);
                    if (iCount >= kBatchSize) {
                        DoBatch = true;
                        iCount = 0;
                    }
                } else {
                    BatchParcelStr.clear();
                    lastFailure = k.singleFailureHead + RpsnStr;
                    host.DisplayStatusAndLogFail(lastFailure);
                    notSent = checkedAdd(notSent, 1);
                    RpsnStr.clear();
                    // For a stamp of 09:30:10.500 this lowers storeLimit to 09:30:09, so the next
                    // walk takes the record again.
                    holdBackFor(CurrentUpdateTime);
                }
            }
            // LastChgTime ends as the latest stamp seen while a batch was pending; it is the
            // candidate upload time.
            if (TimeLessThan(LastChgTime, CurrentUpdateTime))
                LastChgTime = CurrentUpdateTime;
        }

        if (FromBegin) {
            FromBegin = false;
        } else {
            table.next();
            if (table.eof())
                break;
            // Once nothing is pending, the record just reached becomes the rewind point.
            if (iCount == 0) {
                SavePlace = table.bookmark();
                SaveTotalCounter = host.TotalCounter;
            }
        }
    }

    // Posted whether the walk reached the end or was stopped. If it fails, all iCount records
    // count as not sent.
    if (!BatchParcelStr.trimmed().isEmpty() && !postLastBatch(k, host, BatchParcelStr, iCount, lastFailure)) {
        holdBackFor(batchEarliest);
        notSent = checkedAdd(notSent, iCount);
    }
    // Only a walk through the whole table knows that nothing older was missed.
    if (reachedEnd && DataFound) {
        try {
            // With LastChgTime at 09:59:00 and storeLimit lowered to 09:30:09, the stored time is
            // 09:30:09. The next walk then sends the failed record and every later one again.
            storeUploadTime(k, UpdateAll, LastUpdateTime, std::min(LastChgTime, storeLimit));
        } catch (const std::exception& error) {
            // What was sent stays counted; the error says what it means for the next walk.
            reportTotals(k, host, DataFound);
            // Totals are logged first because the throw skips the call below. The guard still logs
            // the end line as the error leaves.
            throw errors::Error(QStringLiteral("The upload time could not be stored, so the next pass sends these "
                                               "records again: ")
                                + errors::errorText(error));
        }
    }
    reportTotals(k, host, DataFound);
    // Two failures in a site walk log "2 site records not sent - see the Error List", along with
    // the last failure text.
    if (notSent > 0)
        host.RecordsNotSent(recordsText(kind, notSent) + QStringLiteral(" not sent - see the Error List"), lastFailure);
}

} // namespace teamlink
