#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// Process-local interning of message names to ids 0xC000..0xFFFF.
//
// The program's own names (registered by its code) keep their ids for good. Names that only
// arrive from other programs get ids from a small table of their own at the top of the range,
// which reuses the least recently seen entry when full: a peer sending ever new names cannot
// use up the program's ids or memory. A learnt name that the program registers later keeps
// the id it arrived with, and its entry is never reused.
namespace bus::detail {

class MessageRegistry {
public:
    static constexpr int learntCapacity = 256;
    static constexpr int ownCapacity = 0x10000 - 0xC000 - learntCapacity;

    // 0 for an empty or too long name, or once every id of the program's own is taken.
    quint16 intern(const QString& name);
    // The id for a name that came from another program: the program's own id when it has
    // registered the name, else one from the table of learnt names. 0 for an empty or too long
    // name, or when every entry of that table has been registered.
    quint16 learn(const QString& name);
    QString name(quint16 id) const;
    int learntCount() const { return int(m_learntSlots.size()); }

private:
    QHash<QString, quint16> m_ids; // by folded name
    QList<QString> m_names;        // index = id - 0xC000, spelling of the first registration

    struct Learnt {
        QString name;
        QString folded;
        quint64 lastUse = 0;
        bool registered = false; // registered here since: kept for good
    };
    QHash<QString, int> m_learntSlots; // folded name -> slot; id = 0xFFFF - slot
    std::vector<Learnt> m_learnt;
    quint64 m_uses = 0;
};

// The program's registry (guarded; registration may happen from static initialisers).
MessageRegistry& processRegistry();

// MessageRegistry::learn on the program's registry.
quint16 learnMessage(const QString& name);

} // namespace bus::detail
