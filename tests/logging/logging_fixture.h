#pragma once

#include "common/datetime.h"
#include "logging/line_format.h"
#include "logging/logger_error.h"
#include "logging/rotating_log.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// A temporary log folder, a clock the test sets, and a fixed machine name.
class LoggingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        setClock(2024, 3, 15, 14, 25, 30); // a Friday
        datetime::setNowFunction([this] { return clock; });
        logging::setMachineNameSource([] { return QStringLiteral("testhost"); });
    }

    void TearDown() override
    {
        datetime::resetNowFunction();
        logging::setMachineNameSource({});
    }

    void setClock(int year, int month, int day, int hour, int minute, int second)
    {
        clock = EncodeDateTime(year, month, day, hour, minute, second, 0);
    }
    void advanceSeconds(int seconds) { clock = IncSecond(clock, seconds); }

    // What every logger of these tests shares: the prefix "CwHn", the test folder, the title's
    // program and version, and the limits (the loggers' own defaults unless given).
    void configure(logging::RotatingLog& logger, qint32 sizeKb = 1024, qint32 count = 100) const
    {
        logger.SetFileNamePrefix(QStringLiteral("CwHn"));
        logger.SetFilePath(folder);
        logger.SetProgramNameToUseInTitle(QStringLiteral("prog"));
        logger.SetProgramVersion(QStringLiteral("1.0"));
        logger.SetMaxAllowableFileSize(sizeKb);
        logger.SetMaxFilesToKeep(count);
    }

    // File names in the folder, sorted.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    QStringList lines(const QString& name) const
    {
        QString text = QString::fromUtf8(testing_support::readFile(folder + name));
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }
    QByteArray bytes(const QString& name) const { return testing_support::readFile(folder + name); }
    void write(const QString& name, const QByteArray& content) const
    {
        testing_support::writeFile(folder + name, content);
    }
    // Grows a file to exactly `size` bytes with a filler line.
    void padTo(const QString& name, qint64 size) const
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::Append));
        const qint64 missing = size - file.size();
        ASSERT_GE(missing, 2);
        file.write(QByteArray(missing - 2, 'x') + "\r\n");
        file.close();
        ASSERT_EQ(QFileInfo(folder + name).size(), size);
    }

    // The message of the logger error that `call` raises; "(no error)" when it raises none.
    static QString loggingError(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const logging::Error& error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }

    static QStringList titleLines(const QString& startTime = QStringLiteral("Fri, 15Mar2024, 02:25:30 PM"))
    {
        return {QString(43, QLatin1Char('_')),
                QStringLiteral("Log Session Start Information:"),
                QStringLiteral("    Start Time:  ") + startTime,
                QStringLiteral("    Computer:    testhost"),
                QStringLiteral("    User:        N/A"),
                QStringLiteral("    Program:     prog"),
                QStringLiteral("    Pgm Version: 1.0"),
                QString()};
    }

    QString folder;
    TDateTime clock = 0;
};
