// make_demo: builds the demo installation that scripts/run opens MAVO on.
//
//   make_demo <demo folder> <ULEX base URL> <ULEX user> <ULEX password>
//
// Below the demo folder (which must exist; what is there is replaced):
//   MAVO/        the program folder: MAVO.INI, Version.INI, Temp/ and Logs/ (the script copies
//                the programs in)
//   data/        the local data folder: MAVOSys.ini and the local tables
//   NUV Data/    the host's company folder: nuvsys.ini and tables with sample employees
#include "console/settings_writer.h"
#include "database/table_catalogue.h"
#include "tests/fixtures/table_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>
#include <exception>

namespace {

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void table(const QString& folder, const char* name, const QList<QVariantMap>& rows)
{
    const tb::TableDef* def = database::findTableDef(QString::fromLatin1(name));
    if (!def)
        throw std::runtime_error(std::string("no catalogue table ") + name);
    QFile::remove(folder + def->fileName);
    fixtures::createTable(folder, *def, rows);
}

QVariantMap employee(int id, const char* first, const char* last, const char* phone, const char* status)
{
    return QVariantMap{{QStringLiteral("EmpID"), id},
                       {QStringLiteral("FirstName"), QString::fromUtf8(first)},
                       {QStringLiteral("LastName"), QString::fromUtf8(last)},
                       {QStringLiteral("PhoneNo"), QString::fromLatin1(phone)},
                       {QStringLiteral("Address1"), QStringLiteral("%1 Harbour Road").arg(id * 7)},
                       {QStringLiteral("CtyId"), 1},
                       {QStringLiteral("City"), QStringLiteral("Springfield")},
                       {QStringLiteral("State"), QStringLiteral("IL")},
                       {QStringLiteral("Zip"), QStringLiteral("62701")},
                       {QStringLiteral("Status"), QString::fromLatin1(status)}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 5) {
        std::fputs("usage: make_demo <demo folder> <ULEX base URL> <ULEX user> <ULEX password>\n", stderr);
        return 2;
    }
    try {
        const QString root = QDir(args.at(1)).absolutePath();
        const QString program = root + QStringLiteral("/MAVO/");
        const QString data = root + QStringLiteral("/data/");
        const QString host = root + QStringLiteral("/NUV Data/");
        for (const QString& dir : {program + QStringLiteral("Temp"), program + QStringLiteral("Logs"), data, host})
            QDir().mkpath(dir);
        database::registerTableCatalogue();

        write(program + QStringLiteral("MAVO.INI"),
              "[Global]\r\nIDHandle=DEMO\r\nLogFilePath=" + (program + QStringLiteral("Logs/")).toUtf8()
                  + "\r\nIdlTime=2\r\nUlexWebIdlTime=3\r\nEmpSyncIdlTime=10\r\n"
                    "[Setup]\r\nMaximumLogKiloBytes=2048\r\nMaxLogFilesToKeep=30\r\nAutoChangeLogWhenOverLoad=1\r\n"
                    "AutoRunHandlersEnabled=0\r\nEmpSyncReStart=0\r\nEmpSyncReStartTime=23:45\r\nAutoUpdateClientData="
                    "0\r\n"
                    "[Nuv Integration]\r\nNotIntegrated=0\r\n"
                    "[Database Setup]\r\nIsAltDatabaseEnabled=0\r\nFirstCompanyDBPath="
                  + host.toUtf8()
                  + "\r\n"
                    "[URL]\r\nIP="
                  + args.at(2).toUtf8()
                  + "\r\n"
                    "[User]\r\nUserName="
                  + args.at(3).toUtf8() + "\r\npwd=" + Encrypt(args.at(4)).toUtf8()
                  + "\r\nRember=1\r\nTencyName=default\r\n"
                    "[DATA]\r\nPath="
                  + data.toUtf8() + "\r\n");
        QFile::setPermissions(program + QStringLiteral("MAVO.INI"), QFile::ReadOwner | QFile::WriteOwner);
        write(program + QStringLiteral("Version.INI"), "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=12\r\n");
        write(data + QStringLiteral("MAVOSys.ini"), "[Branches]\r\nBrnID=1\r\n");
        write(host + QStringLiteral("nuvsys.ini"),
              "[VynlineSystem]\r\nEnabled=1\r\n[SCHEDULE]\r\nStartDayOfWeek=1\r\n[TimeZones]\r\nEnabled=0\r\n");

        table(host, "VynlineMaster", {});
        table(host, "EmployeeMaster",
              {employee(101, "Ann", "Carter", "555-0101", "A"), employee(102, "Bashir", "Okafor", "555-0102", "A"),
               employee(103, "Chloé", "Dubois", "555-0103", "A"), employee(104, "Dmitri", "Ivanov", "555-0104", "A"),
               employee(105, "Elena", "García", "555-0105", "A"), employee(106, "Farid", "Haddad", "555-0106", "I"),
               employee(107, "Grace", "Liu", "555-0107", "A"), employee(108, "Hugo", "Mendes", "555-0108", "A")});
        table(host, "TimeZoneMaster",
              {QVariantMap{{QStringLiteral("TznID"), 2},
                           {QStringLiteral("TznCode"), QStringLiteral("CST")},
                           {QStringLiteral("Description"), QStringLiteral("Central Time")},
                           {QStringLiteral("GmtOffsetSign"), QStringLiteral("-")},
                           {QStringLiteral("GmtOffset"), 0.25}}});
        table(host, "CityMaster",
              {QVariantMap{{QStringLiteral("CtyID"), 1},
                           {QStringLiteral("City"), QStringLiteral("Springfield")},
                           {QStringLiteral("TznId"), 2}}});
        QList<QVariantMap> emails;
        QList<QVariantMap> phones;
        for (int id = 101; id <= 108; ++id) {
            emails << QVariantMap{{QStringLiteral("EmpId"), id},
                                  {QStringLiteral("EmailAddress"), QStringLiteral("guard%1@example.com").arg(id)}};
            phones << QVariantMap{{QStringLiteral("EmpID"), id},
                                  {QStringLiteral("SortOrder"), QStringLiteral("1")},
                                  {QStringLiteral("PhoneType"), QStringLiteral("Mobile")},
                                  {QStringLiteral("PhoneNo"), QStringLiteral("555-01%1").arg(id % 100, 2, 10, QLatin1Char('0'))}};
        }
        table(host, "EmployeeEmail", emails);
        table(host, "EmployeeTelePhones", phones);
        table(data, "LocalVYNMaster", {});
        table(data, "LocalEmployeeMaster", {});
        QTextStream(stdout) << "demo folder " << root << "\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
