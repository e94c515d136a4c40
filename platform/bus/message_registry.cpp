/*
 * Maps message names to 16-bit ids and back, one process-wide registry shared by registration from
 * the program's own code and by names learnt from other programs. Names are matched
 * case-insensitively through their case-folded key, while the spelling first seen is kept for
 * lookups by id. Own ids count up from firstRegisteredId and learnt ids count down from 0xFFFF, so
 * ownCapacity keeps the two ranges apart. The free functions at the end take one shared mutex
 * around every access.
 */
#include "platform/bus/message_registry.h"

#include "platform/bus/bus.h"

#include <QMutex>
#include <QMutexLocker>

namespace bus::detail {

namespace {

constexpr quint16 lastId = 0xFFFF;

bool acceptable(const QString& name)
{
    return !name.isEmpty() && name.size() <= maxMessageNameLength;
}

} // namespace

quint16 MessageRegistry::intern(const QString& name)
{
    if (!acceptable(name))
        return 0;
    const QString key = name.toCaseFolded();
    const auto found = m_ids.constFind(key);
    if (found != m_ids.constEnd())
        return found.value();
    // Registered here after it arrived: it keeps the id the program has seen it with.
    if (const auto learnt = m_learntSlots.constFind(key); learnt != m_learntSlots.constEnd()) {
        m_learnt[size_t(learnt.value())].registered = true;
        const auto id = quint16(lastId - learnt.value());
        m_ids.insert(key, id);
        return id;
    }
    if (m_names.size() >= ownCapacity)
        return 0;
    // The first own name gets firstRegisteredId, the second firstRegisteredId + 1, and so on;
    // m_names' index is the id's offset.
    const auto id = quint16(firstRegisteredId + m_names.size());
    m_names.append(name);
    m_ids.insert(key, id);
    return id;
}

quint16 MessageRegistry::learn(const QString& name)
{
    if (!acceptable(name))
        return 0;
    const QString key = name.toCaseFolded();
    if (const auto own = m_ids.constFind(key); own != m_ids.constEnd())
        return own.value();
    // m_uses is a logical clock: each lookup of a learnt name stamps its entry, and the smallest
    // stamp marks the entry to evict.
    ++m_uses; // learnt entries that are registered are found above
    if (const auto found = m_learntSlots.constFind(key); found != m_learntSlots.constEnd()) {
        m_learnt[size_t(found.value())].lastUse = m_uses;
        return quint16(lastId - found.value());
    }
    int slot = 0;
    if (m_learnt.size() < size_t(learntCapacity)) {
        slot = int(m_learnt.size());
        m_learnt.push_back({});
    } else {
        slot = -1;
        // Eviction picks the unregistered entry with the oldest stamp; its old id now stands for
        // the new name.
        for (int i = 0; i < learntCapacity; ++i) {
            const Learnt& entry = m_learnt[size_t(i)];
            if (!entry.registered && (slot < 0 || entry.lastUse < m_learnt[size_t(slot)].lastUse))
                slot = i;
        }
        if (slot < 0)
            return 0;
        m_learntSlots.remove(m_learnt[size_t(slot)].folded);
    }
    m_learnt[size_t(slot)] = Learnt{name, key, m_uses};
    m_learntSlots.insert(key, slot);
    // Slot 0 maps to 0xFFFF, slot 3 to 0xFFFC.
    return quint16(lastId - slot);
}

QString MessageRegistry::name(quint16 id) const
{
    if (id < firstRegisteredId)
        return {};
    const int index = id - firstRegisteredId;
    if (index < m_names.size())
        return m_names.at(index);
    // An id past the own names is read as a learnt slot; an id in neither table gives an empty
    // string.
    const int slot = lastId - id;
    return slot < int(m_learnt.size()) ? m_learnt[size_t(slot)].name : QString();
}

namespace {
// Constant-initialised, so registration from other static initialisers is safe.
QBasicMutex registryMutex;
} // namespace

// Built on first call, so it exists whatever order static initialisers run in.
MessageRegistry& processRegistry()
{
    static MessageRegistry registry;
    return registry;
}

quint16 learnMessage(const QString& name)
{
    QMutexLocker lock(&registryMutex);
    return processRegistry().learn(name);
}

} // namespace bus::detail

namespace bus {

quint16 registerMessage(const QString& name)
{
    QMutexLocker lock(&detail::registryMutex);
    return detail::processRegistry().intern(name);
}

QString messageName(quint16 id)
{
    QMutexLocker lock(&detail::registryMutex);
    return detail::processRegistry().name(id);
}

} // namespace bus
