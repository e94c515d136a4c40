/*
 * Builds a sample installation on disk: INI files for the program, local data and host folders,
 * host tables of generated employees, clients, sites, posts, cities and time zones, and empty
 * local tables. It then fills the local employee table through the data module's own
 * synchronisation and writes a small call-in file. make() drives every step in order. The
 * anonymous helpers write files, replace catalogue tables, derive change stamps and names from
 * record numbers, and borrow, then restore, the global local-folder and integration settings. The
 * table catalogue is registered before any table is written. Failures that the helpers detect
 * surface as std::runtime_error.
 */
#include "tools/demo/demo_maker.h"

#include "common/datetime.h"
#include "database/data_module.h"
#include "database/table_catalogue.h"
#include "settings/glb/global.h"
#include "settings/glb/nuv_integration.h"
#include "settings/scrambled_password.h"
#include "settings/startup.h"
#include "tests/fixtures/table_fixtures.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <iterator>
#include <stdexcept>

namespace {

// Creates the parent folder first, so callers can name files in folders not yet made. The open
// truncates any earlier file. A failed open, or a write of fewer bytes than text.size(), throws
// with the path.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Replaces one catalogue table under folder with the given rows. The definition is looked up by
// name, and an unknown name throws before anything on disk is touched. folder must end in '/',
// because the definition's file name is appended directly, as the Folders paths do.
void table(const QString& folder, const char* name, const QList<QVariantMap>& rows)
{
    const tb::TableDef* def = database::findTableDef(QString::fromLatin1(name));
    if (!def)
        throw std::runtime_error(std::string("no catalogue table ") + name);
    // The old table file is removed first so the fixture starts from no file. When there is no
    // file, remove returns false and the result is ignored.
    QFile::remove(folder + def->fileName);
    fixtures::createTable(folder, *def, rows);
}

// Each record changed on one of the last 30 days, at some time of day.
double changedDate(int n)
{
    // n % 30 gives 0..29 days back, so id 101 is dated 11 days before today and id 120 is dated
    // today.
    return datetime::fromQDate(QDate::currentDate().addDays(-(n % 30)));
}
double changedTime(int n)
{
    // Hours run 6..17. For id 101 this is 6 + 101 % 12 = 11 hours, 101 % 60 = 41 minutes and 707 %
    // 60 = 47 seconds, so 11:41:47.
    return EncodeTime(6 + n % 12, n % 60, (n * 7) % 60, 0);
}

// Builds one EmployeeMaster row whose derived fields are reproducible from the id. VynPassword
// stays in 1000..9999; for id 101 it is 3737 % 9000 + 1000 = 4737. CtyId is 1..4, matching the
// four CityMaster rows. The street number is id * 7, so 707 for id 101.
QVariantMap employee(int id, const QString& first, const QString& last, const QString& phone, const char* status)
{
    return QVariantMap{{QStringLiteral("EmpID"), id},
                       {QStringLiteral("FirstName"), first},
                       {QStringLiteral("LastName"), last},
                       {QStringLiteral("PhoneNo"), phone},
                       {QStringLiteral("VynPassword"), 1000 + (id * 37) % 9000},
                       {QStringLiteral("Address1"), QStringLiteral("%1 Harbour Road").arg(id * 7)},
                       {QStringLiteral("CtyId"), 1 + id % 4},
                       {QStringLiteral("City"), QStringLiteral("Springfield")},
                       {QStringLiteral("State"), QStringLiteral("IL")},
                       {QStringLiteral("Zip"), QStringLiteral("62701")},
                       {QStringLiteral("Status"), QString::fromLatin1(status)},
                       {QStringLiteral("ChangedBy"), QStringLiteral("DEMO")},
                       {QStringLiteral("ChangedDt"), changedDate(id)},
                       {QStringLiteral("ChangedTime"), changedTime(id)}};
}

// The generated part of the sample: guards 201.. with names from two short lists, clients
// with their sites and posts. Every tenth record is inactive (it is not uploaded).
constexpr int kGeneratedEmployees = 292;
// 40 clients give ClnID 301..340. With three sites each and two posts per site, the loops in
// make() produce sites 501..620 and posts 901..1140.
constexpr int kClients = 40;
constexpr int kSitesPerClient = 3;
constexpr int kPostsPerSite = 2;

// There are 20 first names and 18 last names. Generated record n uses firstNames[n % 20] and
// lastNames[(n * 7) % 18], so n = 1 gives Ben Hughes.
const char* const firstNames[] = {"Amara", "Ben",  "Carla", "Dev", "Emil", "Fatima", "Gus",   "Hana", "Ivan", "Jade",
                                  "Kofi",  "Lena", "Marco", "Nia", "Omar", "Priya",  "Quinn", "Rosa", "Sami", "Tess"};
const char* const lastNames[] = {"Adams",  "Baker", "Chen",  "Diaz",   "Evans", "Fischer", "Gomez", "Hughes", "Ito",
                                 "Jensen", "Khan",  "Lopez", "Moreau", "Novak", "Olsen",   "Patel", "Reyes",  "Silva"};

// Multiples of ten give "I" and every other number gives "A". It is applied to the loop counter
// for generated employees and clients, but to the id for sites and posts. So site 510 and post 910
// are inactive whatever their client's status.
const char* statusOf(int n)
{
    return n % 10 == 0 ? "I" : "A";
}

// The local employee table filled from the host's by the data module's own synchronisation,
// the one the call-in handler runs: the local employees are the host's, as on a site where
// the handler has run once. The local folder and integration settings are put back after.
void fillLocalEmployees(const demo::Folders& made)
{
    // Both globals are saved, then overridden for the data module's lifetime: the local folder
    // becomes the demo's data folder, and the not-integrated flag is set to false.
    const QString savedLocal = GlbLocalDataDir;
    const bool savedNotIntegrated = GlbNotIntegratedWithNUVMode;
    GlbLocalDataDir = made.data;
    GlbNotIntegratedWithNUVMode = false;
    QStringList failures;
    {
        // The data module sits in its own block, so it is destroyed after its tables are closed
        // and before the globals are put back.
        TVynDb_Dm dm;
        dm.NUVDataDir = made.host;
        // Only critical errors and logged failures are collected; every other message kind is
        // dropped. The lambda holds failures by reference, and failures outlives the module.
        dm.setOnGeneralMsg([&failures](TGeneralMsgTypes kind, const QString& text) {
            if (kind == tgmsgDoCriticalError || kind == tgmsgLogFailMsg || kind == tgmsgLogFailMsgWithDesc)
                failures << text;
        });
        // If the databases do not open, the synchronisation is skipped. The function then throws
        // only if one of the collected kinds was raised along the way.
        if (dm.OpenDatabases())
            dm.SynchronizeEmpFilesMainline(true);
        // Runs whether or not the open succeeded.
        dm.CloseAllOpenDBTable();
    }
    // Restored before the possible throw below, so a failed fill still leaves the caller's
    // settings as they were.
    GlbLocalDataDir = savedLocal;
    GlbNotIntegratedWithNUVMode = savedNotIntegrated;
    if (!failures.isEmpty())
        throw std::runtime_error("cannot fill the local employee table: "
                                 + failures.join(QStringLiteral("; ")).toStdString());
}

// A call-in of each employee named, on the day the demo is made, as the import reads them:
// "employee id,call type,ddMMMyyyy,hh:mm" (the month in English letters whatever the locale),
// check-ins (type 1) from 06:50 on and a check-out (type 2) last.
void writeCallIns(const QString& path, const QList<int>& employeeIds)
{
    // Indexed by today.month() - 1, which is 0..11 for a valid date, so the month letters do not
    // depend on QDate's or the locale's month names.
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QDate today = QDate::currentDate();
    // The day is padded to two digits and the year to four. The 5th of March becomes 05MAR
    // followed by the four-digit year.
    const QString day = QStringLiteral("%1%2%3")
                            .arg(today.day(), 2, 10, QLatin1Char('0'))
                            .arg(QLatin1String(months[today.month() - 1]))
                            .arg(today.year(), 4, 10, QLatin1Char('0'));
    QByteArray text;
    for (qsizetype n = 0; n < employeeIds.size(); ++n) {
        // With a single id, that entry is both first and last, so the file holds one check-out and
        // no check-in. An empty list writes an empty file.
        const bool last = n + 1 == employeeIds.size();
        // Check-ins step seven minutes from 06:50 (410 minutes), and the last line adds nine
        // hours. For six ids the times are 06:50, 06:57, 07:04, 07:11 and 07:18, then 410 + 35 +
        // 540 = 985 minutes, 16:25, for the check-out.
        const int minutes = 6 * 60 + 50 + int(n) * 7 + (last ? 9 * 60 : 0);
        // Lines end in CR LF. Every character is ASCII, so toLatin1 loses nothing.
        text += QStringLiteral("%1,%2,%3,%4:%5\r\n")
                    .arg(employeeIds.at(n))
                    .arg(last ? 2 : 1)
                    .arg(day)
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    }
    write(path, text);
}

} // namespace

namespace demo {

// Lays out the paths, then writes configuration, host tables and empty local tables inside the
// block. Only after the block does it fill local employees and write the call-ins. Existing files
// are overwritten one by one rather than the folder being cleared, so other files already under
// folder stay.
Folders make(const QString& folder, const QString& ulexUrl, const QString& ulexUser, const QString& ulexPassword)
{
    Folders made;
    // absolutePath drops any trailing slash, so appending "/MAVO/" gives exactly one separator. A
    // relative folder is resolved against the current directory.
    made.root = QDir(folder).absolutePath();
    made.program = made.root + QStringLiteral("/MAVO/");
    made.data = made.root + QStringLiteral("/data/");
    made.host = made.root + QStringLiteral("/NUV Data/");
    made.callIns = made.data + QLatin1String(kCallInFileName);
    const QString& program = made.program;
    const QString& data = made.data;
    const QString& host = made.host;
    {
        for (const QString& dir : {program + QStringLiteral("Temp"), program + QStringLiteral("Logs"), data, host})
            QDir().mkpath(dir);
        // Registered before the first table() call, so findTableDef can resolve each table name.
        database::registerTableCatalogue();

        // The host folder is written as the first company database path and data as the local data
        // path, so the installation points at the folders made here. The password is written
        // through Encrypt, not as typed.
        write(program + QStringLiteral("MAVO.INI"),
              "[Global]\r\nIDHandle=DEMO\r\nLogFilePath=" + (program + QStringLiteral("Logs/")).toUtf8()
                  + "\r\nIdlTime=2\r\nUlexWebIdlTime=3\r\nEmpSyncIdlTime=10\r\n"
                    "[Setup]\r\nMaximumLogKiloBytes=2048\r\nMaxLogFilesToKeep=30\r\nAutoChangeLogWhenOverLoad=1\r\n"
                    "AutoRunHandlersEnabled=1\r\nEmpSyncReStart=0\r\nEmpSyncReStartTime=23:45\r\nAutoUpdateClientData="
                    "1\r\n"
                    "[Nuv Integration]\r\nNotIntegrated=0\r\n"
                    "[Database Setup]\r\nIsAltDatabaseEnabled=0\r\nFirstCompanyDBPath="
                  + host.toUtf8()
                  + "\r\n"
                    "[URL]\r\nIP="
                  + ulexUrl.toUtf8()
                  + "\r\n"
                    "[User]\r\nUserName="
                  + ulexUser.toUtf8() + "\r\npwd=" + Encrypt(ulexPassword).toUtf8()
                  + "\r\nRember=1\r\nTencyName=default\r\n"
                    "[DATA]\r\nPath="
                  + data.toUtf8() + "\r\n");
        // Limited to owner read and write after writing, since the file now holds the scrambled
        // password.
        QFile::setPermissions(program + QStringLiteral("MAVO.INI"), QFile::ReadOwner | QFile::WriteOwner);
        write(program + QStringLiteral("Version.INI"), "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=12\r\n");
        write(data + QStringLiteral("MAVOSys.ini"), "[Branches]\r\nBrnID=1\r\n");
        write(host + QStringLiteral("nuvsys.ini"),
              "[VynlineSystem]\r\nEnabled=1\r\n[SCHEDULE]\r\nStartDayOfWeek=1\r\n[TimeZones]\r\nEnabled=0\r\n");

        table(host, "VynlineMaster", {});
        QList<QVariantMap> employees{
            employee(101, QStringLiteral("Ann"), QStringLiteral("Carter"), QStringLiteral("555-0101"), "A"),
            employee(102, QStringLiteral("Bashir"), QStringLiteral("Okafor"), QStringLiteral("555-0102"), "A"),
            employee(103, QStringLiteral("Chloé"), QStringLiteral("Dubois"), QStringLiteral("555-0103"), "A"),
            employee(104, QStringLiteral("Dmitri"), QStringLiteral("Ivanov"), QStringLiteral("555-0104"), "A"),
            employee(105, QStringLiteral("Elena"), QStringLiteral("García"), QStringLiteral("555-0105"), "A"),
            employee(106, QStringLiteral("Farid"), QStringLiteral("Haddad"), QStringLiteral("555-0106"), "I"),
            employee(107, QStringLiteral("Grace"), QStringLiteral("Liu"), QStringLiteral("555-0107"), "A"),
            employee(108, QStringLiteral("Hugo"), QStringLiteral("Mendes"), QStringLiteral("555-0108"), "A")};
        // The ids are kept in the same order as the rows and drive the one email and one phone per
        // employee written further down.
        QList<int> employeeIds{101, 102, 103, 104, 105, 106, 107, 108};
        // n = 1..292 gives ids 201..492, so with the eight fixed rows there are 300 employees. n =
        // 10, 20, ..., 290 make 29 generated employees inactive, for example id 210.
        for (int n = 1; n <= kGeneratedEmployees; ++n) {
            const int id = 200 + n;
            employees << employee(id, QString::fromLatin1(firstNames[n % std::size(firstNames)]),
                                  QString::fromLatin1(lastNames[(n * 7) % std::size(lastNames)]),
                                  QStringLiteral("555-2%1").arg(n, 3, 10, QLatin1Char('0')), statusOf(n));
            employeeIds << id;
        }
        table(host, "EmployeeMaster", employees);

        QList<QVariantMap> clients;
        QList<QVariantMap> sites;
        QList<QVariantMap> siteEmails;
        QList<QVariantMap> posts;
        int siteId = 500;
        int postId = 900;
        for (int c = 1; c <= kClients; ++c) {
            const int clientId = 300 + c;
            // Client c takes lastNames[c % 18], with "Logistics" for odd c and "Holdings" for even
            // c. So c = 1 and c = 19 are both Baker Logistics: names can repeat, though ClnID
            // never does.
            const QString name =
                QStringLiteral("%1 %2").arg(QString::fromLatin1(lastNames[c % std::size(lastNames)]),
                                            c % 2 ? QStringLiteral("Logistics") : QStringLiteral("Holdings"));
            clients << QVariantMap{
                {QStringLiteral("ClnID"), clientId},
                {QStringLiteral("Name"), name},
                {QStringLiteral("Status"), QString::fromLatin1(statusOf(c))},
                {QStringLiteral("Address1"), QStringLiteral("%1 Market Street").arg(c)},
                {QStringLiteral("CtyId"), 1 + c % 4},
                {QStringLiteral("City"), QStringLiteral("Springfield")},
                {QStringLiteral("State"), QStringLiteral("IL")},
                {QStringLiteral("Zip"), QStringLiteral("62701")},
                {QStringLiteral("Email"), QStringLiteral("office%1@example.com").arg(clientId)},
                {QStringLiteral("ContactName"), QString::fromLatin1(firstNames[c % std::size(firstNames)])},
                {QStringLiteral("ContactPhone"), QStringLiteral("555-3%1").arg(c, 3, 10, QLatin1Char('0'))},
                {QStringLiteral("BrnId"), 1},
                {QStringLiteral("ChangedBy"), QStringLiteral("DEMO")},
                {QStringLiteral("ChangedDt"), changedDate(clientId)},
                {QStringLiteral("ChangedTime"), changedTime(clientId)}};
            for (int s = 1; s <= kSitesPerClient; ++s) {
                // siteId and postId are pre-incremented, so numbering starts at 501 and 901 and
                // continues across clients.
                ++siteId;
                // TznId 2 + siteId % 2 is 2 or 3, the two TimeZoneMaster ids; each post copies its
                // site's value.
                sites << QVariantMap{
                    {QStringLiteral("SitId"), siteId},
                    {QStringLiteral("ClnID"), clientId},
                    {QStringLiteral("Name"), QStringLiteral("%1 - Site %2").arg(name).arg(s)},
                    {QStringLiteral("SiteCode"), QStringLiteral("S%1").arg(siteId)},
                    {QStringLiteral("Status"), QString::fromLatin1(statusOf(siteId))},
                    {QStringLiteral("CtyId"), 1 + siteId % 4},
                    {QStringLiteral("TznId"), 2 + siteId % 2},
                    {QStringLiteral("City"), QStringLiteral("Springfield")},
                    {QStringLiteral("State"), QStringLiteral("IL")},
                    {QStringLiteral("Zip"), QStringLiteral("62702")},
                    {QStringLiteral("ContactName"), QString::fromLatin1(firstNames[siteId % std::size(firstNames)])},
                    {QStringLiteral("ContactPhone"),
                     QStringLiteral("555-4%1").arg(siteId % 1000, 3, 10, QLatin1Char('0'))},
                    {QStringLiteral("BrnId"), 1},
                    {QStringLiteral("ChangedBy"), QStringLiteral("DEMO")},
                    {QStringLiteral("ChangedDt"), changedDate(siteId)},
                    {QStringLiteral("ChangedTime"), changedTime(siteId)}};
                siteEmails << QVariantMap{
                    {QStringLiteral("SitId"), siteId},
                    {QStringLiteral("EmailAddress"), QStringLiteral("site%1@example.com").arg(siteId)}};
                for (int p = 1; p <= kPostsPerSite; ++p) {
                    ++postId;
                    posts << QVariantMap{
                        {QStringLiteral("PstId"), postId},
                        {QStringLiteral("SitId"), siteId},
                        {QStringLiteral("ClnID"), clientId},
                        {QStringLiteral("PostNo"), p},
                        {QStringLiteral("Name"), p == 1 ? QStringLiteral("Main Gate") : QStringLiteral("Patrol")},
                        {QStringLiteral("Status"), QString::fromLatin1(statusOf(postId))},
                        {QStringLiteral("TznId"), 2 + siteId % 2},
                        {QStringLiteral("BrnId"), 1},
                        {QStringLiteral("ChangedBy"), QStringLiteral("DEMO")},
                        {QStringLiteral("ChangedDt"), changedDate(postId)},
                        {QStringLiteral("ChangedTime"), changedTime(postId)}};
                }
            }
        }
        // The host tables are written only after the loops, once every list is complete.
        table(host, "ClientMaster", clients);
        table(host, "SiteMaster", sites);
        table(host, "SiteEmail", siteEmails);
        table(host, "PostMaster", posts);
        // Only TznID 2 and 3 exist, which are the two values sites, posts and cities compute.
        table(host, "TimeZoneMaster",
              {QVariantMap{{QStringLiteral("TznID"), 2},
                           {QStringLiteral("TznCode"), QStringLiteral("CST")},
                           {QStringLiteral("Description"), QStringLiteral("Central Time")},
                           {QStringLiteral("GmtOffsetSign"), QStringLiteral("-")},
                           {QStringLiteral("GmtOffset"), 0.25}},
               QVariantMap{{QStringLiteral("TznID"), 3},
                           {QStringLiteral("TznCode"), QStringLiteral("EST")},
                           {QStringLiteral("Description"), QStringLiteral("Eastern Time")},
                           {QStringLiteral("GmtOffsetSign"), QStringLiteral("-")},
                           {QStringLiteral("GmtOffset"), 5.0 / 24.0}}});
        QList<QVariantMap> cities;
        const char* const cityNames[] = {"Springfield", "Riverton", "Lakeside", "Hillview"};
        // City ids 1..4 cover every CtyId computed above. TznId 2 + cityId % 2 puts city 1 in zone
        // 3 and city 2 in zone 2.
        for (int cityId = 1; cityId <= 4; ++cityId)
            cities << QVariantMap{{QStringLiteral("CtyID"), cityId},
                                  {QStringLiteral("City"), QString::fromLatin1(cityNames[cityId - 1])},
                                  {QStringLiteral("TznId"), 2 + cityId % 2}};
        table(host, "CityMaster", cities);
        QList<QVariantMap> emails;
        QList<QVariantMap> phones;
        // One email and one mobile phone per employee id, 300 of each. Every id has three digits,
        // so the phone is 555-1 followed by the id, for example 555-1101.
        for (const int id : std::as_const(employeeIds)) {
            emails << QVariantMap{{QStringLiteral("EmpId"), id},
                                  {QStringLiteral("EmailAddress"), QStringLiteral("guard%1@example.com").arg(id)}};
            phones << QVariantMap{
                {QStringLiteral("EmpID"), id},
                {QStringLiteral("SortOrder"), QStringLiteral("1")},
                {QStringLiteral("PhoneType"), QStringLiteral("Mobile")},
                {QStringLiteral("PhoneNo"), QStringLiteral("555-1%1").arg(id, 3, 10, QLatin1Char('0'))}};
        }
        table(host, "EmployeeEmail", emails);
        table(host, "EmployeeTelePhones", phones);
        // The local tables start empty; LocalEmployeeMaster is filled afterwards by
        // fillLocalEmployees.
        table(data, "LocalVYNMaster", {});
        table(data, "LocalEmployeeMaster", {});
    }
    // Runs outside the block, after every host and local table has been written.
    fillLocalEmployees(made);
    // Six of the fixed employees are listed. 106, the inactive one, is left out, and 107, listed
    // last, gets the check-out.
    writeCallIns(made.callIns, {101, 102, 103, 104, 105, 107});
    return made;
}

} // namespace demo
