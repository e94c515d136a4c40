/*
 * Shared fixture for the data module tests. Each test gets a TVynDb_Dm whose host and local
 * folders are fresh temporary directories, whose clock returns m_now, and whose general messages
 * are appended to m_messages. SetUp saves the global settings it overrides, and TearDown destroys
 * the module before restoring them, so one test's settings do not reach the next. Helpers create
 * catalogue tables and week schedule files, move the clock forward and pick recorded texts by
 * kind.
 */
#pragma once

#include "database/data_module.h"
#include "database/table_catalogue.h"

#include "common/datetime.h"
#include "platform/tables/error.h"
#include "platform/tables/session.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/nuv_integration.h"
#include "settings/startup.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <memory>
#include <ostream>

namespace moduletest {

// One recorded general message. The equality operator and PrintTo let gtest compare lists of
// messages and print them when they differ.
struct Message {
    TGeneralMsgTypes kind;
    QString text;
    bool operator==(const Message& other) const { return kind == other.kind && text == other.text; }
};

// gtest finds this by argument-dependent lookup and prints a Message as {kind number, "text"}.
inline void PrintTo(const Message& m, std::ostream* os)
{
    *os << "{" << int(m.kind) << ", \"" << m.text.toStdString() << "\"}";
}

// A data module over a temporary host folder and local folder (both with their trailing
// separator), a fixed clock, and a sink that records every message.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The catalogue must be registered before createTable can find table definitions with
        // findTableDef.
        database::registerTableCatalogue();
        const QString root = testing_support::makeTempDir();
        m_host = root + QStringLiteral("/host/");
        m_local = root + QStringLiteral("/local/");
        QDir().mkpath(m_host);
        QDir().mkpath(m_local);

        // The globals are saved before being overridden so that TearDown can put them back.
        m_savedFirstCompany = FirstCompanyDBPath;
        m_savedLocal = GlbLocalDataDir;
        m_savedNotIntegrated = GlbNotIntegratedWithNUVMode;
        m_savedAltDatabase = GlbIsAltDatabaseEnabled;
        FirstCompanyDBPath = m_host;
        GlbLocalDataDir = m_local;
        GlbNotIntegratedWithNUVMode = false;
        GlbIsAltDatabaseEnabled = false;

        m_now = EncodeDateTime(2024, 5, 6, 10, 0, 0, 0);
        // The clock reads m_now on every call, so advanceMinutes moves the module's time without
        // setting the function again.
        datetime::setNowFunction([this] { return m_now; });

        m_dm = std::make_unique<TVynDb_Dm>();
        // The host folder ends in a separator, so table file names are appended to it directly.
        m_dm->NUVDataDir = m_host;
        m_dm->setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) { m_messages.append({kind, text}); });
    }

    void TearDown() override
    {
        // The module is destroyed first, before the session is reopened and the globals are
        // restored.
        m_dm.reset();
        tb::session().open();
        // Sets the busy timeout back to 2000 for the next test, undoing any change a test made to
        // it.
        tb::setBusyTimeout(2000);
        datetime::resetNowFunction();
        FirstCompanyDBPath = m_savedFirstCompany;
        GlbLocalDataDir = m_savedLocal;
        GlbNotIntegratedWithNUVMode = m_savedNotIntegrated;
        GlbIsAltDatabaseEnabled = m_savedAltDatabase;
    }

    // A table file of the catalogue in `folder`, with rows (logical values by field name).
    static QString createTable(const QString& folder, const QString& tableName, const QList<QVariantMap>& rows = {})
    {
        const tb::TableDef* def = database::findTableDef(tableName);
        // EXPECT_NE reports the table name when the catalogue has no definition for it.
        EXPECT_NE(def, nullptr) << tableName.toStdString();
        return fixtures::createTable(folder, *def, rows);
    }

    // The schedule file of a week in the host folder, e.g. "<host>20240505.SCH/SchCurr.Dat".
    QString weekFile(const char* week) const
    {
        return m_host + QString::fromLatin1(week) + QStringLiteral(".SCH/SchCurr.Dat");
    }
    // The same, made: its folder and an empty schedule table.
    QString createWeekFile(const char* week)
    {
        const QString file = weekFile(week);
        // The schedule table is created inside the week's .SCH folder, which mkpath creates first.
        const QString folder = QFileInfo(file).path();
        QDir().mkpath(folder);
        createTable(folder, QStringLiteral("ScheduleCurrent"));
        return file;
    }

    QStringList textsOf(TGeneralMsgTypes kind) const
    {
        // Collects the texts of the recorded messages of one kind, in the order they were sent.
        QStringList texts;
        for (const Message& m : m_messages)
            if (m.kind == kind)
                texts << m.text;
        return texts;
    }

    // IncMinute moves the fixed clock that the module reads.
    void advanceMinutes(qint64 minutes) { m_now = IncMinute(m_now, minutes); }

    QString m_host;
    QString m_local;
    TDateTime m_now = 0.0;
    std::unique_ptr<TVynDb_Dm> m_dm;
    QList<Message> m_messages;

private:
    QString m_savedFirstCompany;
    QString m_savedLocal;
    bool m_savedNotIntegrated = false;
    bool m_savedAltDatabase = false;
};

} // namespace moduletest
