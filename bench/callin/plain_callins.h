#pragma once

#include <QDate>
#include <QHash>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The baseline of the call-in benchmark: the reads and writes the engine makes for a waiting
// check-in and for a missed check-in, in plain SQLite calls with statements prepared once and
// files kept open, in the journal modes the table layer keeps (host files a rollback journal on
// every machine, local ones WAL with synchronous=NORMAL), with the same durability (per call-in
// one flushed journal line before the host row is written, and one sync of the host folder
// after it, which puts the removal of the commit's journal on disk, before the local row is
// deleted) and the same texts to the same gateway (one HTTP client for the run). What it leaves out is the program around it: the table layer, the
// data module, the messages and the settings.
//
// For each call-in, oldest first: the local row; the employee's first row on the call day (the
// time zone) and its zone; the shifts of the day before, the day and the day after (the
// neighbouring week's file at the week's edges); the matched row by its id; the authorised
// numbers of post, site and client; with texts, the site and post names and the first level of
// recipients, a text to each and a log row each; the schedule row's check-in marks; the host's
// highest key, the journal line, the host row, the host folder synced, the local row's deletion,
// the journal emptied.
class PlainCallIns {
public:
    struct Gateway {
        QUrl baseUrl; // empty: no texts
        QString sid;
        QString token;
        QString from;
    };

    // `week`: the first day of the current schedule week (folders of the weeks before and
    // after it are used at its edges).
    PlainCallIns(const QString& hostFolder, const QString& localFolder, const QDate& week, const Gateway& gateway);
    ~PlainCallIns();
    PlainCallIns(const PlainCallIns&) = delete;
    PlainCallIns& operator=(const PlainCallIns&) = delete;

    // Processes every waiting call-in; how many. Late check-ins get their text when texts are on.
    int pass();
    // The missed check-in scan of the current week at `now` (day-based), texts to the
    // administrators and the employee: how many shifts it reported.
    int scan(double now, int graceMinutes, int lookBackMinutes);

    int textsSent() const { return m_texts; }

private:
    class Statement;
    struct Shift;

    sqlite3* open(const QString& path);
    bool processOne();
    void sendText(const QString& to, const QString& body, qint32 callType, const QString& callerId, qint32 empId,
                  const QString& type, qint32 vynId, const QString& name);
    void textRecipients(const QString& body, qint32 pstId, qint32 sitId, qint32 clnId, qint32 callType,
                        const QString& callerId);
    QString siteName(qint32 sitId);
    QString postName(qint32 sitId, qint32 postNo);
    void appendJournal(const QByteArray& line);
    void syncHostFolder();
    void emptyJournal();

    QString m_host;
    QString m_local;
    QDate m_week;
    Gateway m_gateway;
    QNetworkAccessManager m_http;
    int m_texts = 0;
    int m_journalFd = -1;
    QString m_setupFile;

    std::vector<sqlite3*> m_dbs;
    sqlite3* m_localDb = nullptr;
    sqlite3* m_hostDb = nullptr;
    sqlite3* m_weeks[3] = {}; // previous, current, next
    sqlite3* m_zones = nullptr;
    sqlite3* m_auth = nullptr;
    sqlite3* m_sendTo = nullptr;
    sqlite3* m_log = nullptr;
    sqlite3* m_sites = nullptr;
    sqlite3* m_posts = nullptr;
    sqlite3* m_employees = nullptr;
    sqlite3* m_phones = nullptr;
    std::vector<std::unique_ptr<Statement>> m_statements;
    QHash<QPair<const void*, const void*>, Statement*> m_found;
    Statement& statement(sqlite3* db, const char* sql);
};
