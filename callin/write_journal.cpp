#include "callin/write_journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>

#include <unistd.h>

namespace callin {

namespace {

QJsonObject toJson(const JournalEntry& e)
{
    return QJsonObject{
        {QStringLiteral("localVynId"), e.localVynId},
        {QStringLiteral("hostFloor"), QString::number(e.hostFloor)},
        {QStringLiteral("empId"), e.empId},
        {QStringLiteral("localCallMs"), QString::number(e.localCallMs)},
        {QStringLiteral("callType"), e.callType},
        {QStringLiteral("callerId"), e.callerId},
        {QStringLiteral("stampMs"), QString::number(e.stampMs)},
        {QStringLiteral("handlerId"), e.handlerId},
    };
}

JournalEntry fromJson(const QJsonObject& o)
{
    JournalEntry e;
    e.localVynId = o.value(QStringLiteral("localVynId")).toInt();
    e.hostFloor = o.value(QStringLiteral("hostFloor")).toString().toLongLong();
    e.empId = o.value(QStringLiteral("empId")).toInt();
    e.localCallMs = o.value(QStringLiteral("localCallMs")).toString().toLongLong();
    e.callType = o.value(QStringLiteral("callType")).toInt();
    e.callerId = o.value(QStringLiteral("callerId")).toString();
    e.stampMs = o.value(QStringLiteral("stampMs")).toString().toLongLong();
    e.handlerId = o.value(QStringLiteral("handlerId")).toString();
    return e;
}

} // namespace

void WriteJournal::setFile(const QString& path)
{
    if (path != m_path) {
        m_path = path;
        reload();
    }
}

void WriteJournal::reload()
{
    m_entries.clear();
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& v : list) {
        const JournalEntry e = fromJson(v.toObject());
        if (e.localVynId != 0)
            m_entries.append(e);
    }
}

QList<JournalEntry> WriteJournal::entries() const
{
    return m_entries;
}

const JournalEntry* WriteJournal::find(qint32 localVynId) const
{
    for (const JournalEntry& e : m_entries)
        if (e.localVynId == localVynId)
            return &e;
    return nullptr;
}

void WriteJournal::add(const JournalEntry& entry)
{
    const QList<JournalEntry> before = m_entries;
    remove(entry.localVynId);
    m_entries.append(entry);
    try {
        save();
    } catch (...) {
        m_entries = before;
        throw;
    }
}

void WriteJournal::remove(qint32 localVynId)
{
    const qsizetype count = m_entries.size();
    m_entries.removeIf([localVynId](const JournalEntry& e) { return e.localVynId == localVynId; });
    if (m_entries.size() != count)
        save();
}

void WriteJournal::save() const
{
    if (m_path.isEmpty())
        throw std::runtime_error("No journal file");
    if (m_entries.isEmpty()) {
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            throw std::runtime_error((QStringLiteral("Cannot remove ") + m_path).toStdString());
        return;
    }
    QJsonArray list;
    for (const JournalEntry& e : m_entries)
        list.append(toJson(e));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            (QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ") + file.errorString()).toStdString());
    const QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
    // On disk before the host row is: a crash right after the post must find the entry.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0 || !file.commit())
        throw std::runtime_error(
            (QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ") + file.errorString()).toStdString());
}

} // namespace callin
