#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Process-local interning of message names to ids 0xC000..0xFFFF.
namespace bus::detail {

class MessageRegistry {
public:
    // 0 for an empty or too long name, or once every id is taken.
    quint16 intern(const QString& name);
    QString name(quint16 id) const;

private:
    QHash<QString, quint16> m_ids;   // by folded name
    QList<QString> m_names;          // index = id - 0xC000, spelling of the first registration
};

// The program's registry (guarded; registration may happen from static initialisers).
MessageRegistry& processRegistry();

} // namespace bus::detail
