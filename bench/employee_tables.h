#pragma once

// The host tables of the employee upload benchmarks: `count` active employees with their
// e-mail and telephone rows, the cities and the time zones.

#include "common/datetime.h"
#include "tests/fixtures/program_folder.h"

#include <QList>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

#include <sqlite3.h>

namespace benchsupport {

inline QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [name, value] : values)
        map.insert(QString::fromLatin1(name), value);
    return map;
}

inline TDateTime stampOf(int id)
{
    return EncodeDateTime(2024, 5, 1, 0, 0, 0, 0) + id / 86400.0;
}

// The host folder's tables: `count` active employees (one e-mail row, two telephone rows
// each), 200 cities and 20 time zones.
inline void setHostTables(fixtures::ProgramFolder& folder, int count)
{
    QList<QVariantMap> zones, cities, employees, emails, phones;
    for (int z = 1; z <= 20; ++z)
        zones << row({{"TznID", z},
                      {"TznCode", QStringLiteral("Z%1").arg(z)},
                      {"Description", QStringLiteral("Zone %1").arg(z)},
                      {"GmtOffsetSign", z % 2 ? QStringLiteral("-") : QStringLiteral("+")},
                      {"GmtOffset", EncodeTime(z % 12, 0, 0, 0)}});
    for (int c = 1; c <= 200; ++c)
        cities << row({{"CtyID", c}, {"City", QStringLiteral("City %1").arg(c)}, {"TznId", 1 + c % 20}});
    for (int id = 1; id <= count; ++id) {
        const TDateTime stamp = stampOf(id);
        employees << row({{"EmpID", id},
                          {"FirstName", QStringLiteral("First%1").arg(id)},
                          {"LastName", QStringLiteral("Last%1").arg(id)},
                          {"VynPassword", 1000 + id % 9000},
                          {"PhoneNo", QStringLiteral("555-%1").arg(id)},
                          {"Address1", QStringLiteral("%1 Main Street").arg(id)},
                          {"CtyId", 1 + id % 200},
                          {"City", QStringLiteral("City %1").arg(1 + id % 200)},
                          {"State", QStringLiteral("IL")},
                          {"Zip", QStringLiteral("62701")},
                          {"Status", QStringLiteral("A")},
                          {"ChangedDt", DateOf(stamp)},
                          {"ChangedTime", TimeOf(stamp)}});
        emails << row({{"EmpId", id}, {"EmailAddress", QStringLiteral("guard%1@example.com").arg(id)}});
        phones << row({{"EmpID", id},
                       {"SortOrder", QStringLiteral("1")},
                       {"PhoneType", QStringLiteral("Home")},
                       {"PhoneNo", QStringLiteral("555-1%1").arg(id)}});
        phones << row({{"EmpID", id},
                       {"SortOrder", QStringLiteral("2")},
                       {"PhoneType", QStringLiteral("Mobile")},
                       {"PhoneNo", QStringLiteral("555-2%1").arg(id)}});
    }
    folder.setHostTable(QStringLiteral("TimeZoneMaster"), zones);
    folder.setHostTable(QStringLiteral("CityMaster"), cities);
    folder.setHostTable(QStringLiteral("EmployeeMaster"), employees);
    folder.setHostTable(QStringLiteral("EmployeeEmail"), emails);
    folder.setHostTable(QStringLiteral("EmployeeTelePhones"), phones);
}

// The plain program's unchanged pass over an open employee file: every row's stamp and status
// looked at; how many changed after `after` and are active (none in an unchanged pass).
inline qint64 plainScan(sqlite3* db, double after)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT EmpID, Status, ChangedDt, ChangedTime FROM data ORDER BY EmpID", -1, &statement,
                       nullptr);
    qint64 taken = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const double stamp = sqlite3_column_double(statement, 2) + sqlite3_column_double(statement, 3) / 86400000.0;
        if (stamp > after + 1.0 / 86400.0 && sqlite3_column_text(statement, 1)[0] == 'A')
            ++taken;
    }
    sqlite3_finalize(statement);
    return taken;
}

} // namespace benchsupport
