#include "platform/bus/message_registry.h"

#include "platform/bus/bus.h"

#include <QMutex>
#include <QMutexLocker>

namespace bus::detail {

namespace {
constexpr int idCount = 0x10000 - firstRegisteredId;
}

quint16 MessageRegistry::intern(const QString& name)
{
    if (name.isEmpty() || name.size() > maxMessageNameLength)
        return 0;
    const QString key = name.toCaseFolded();
    const auto found = m_ids.constFind(key);
    if (found != m_ids.constEnd())
        return found.value();
    if (m_names.size() >= idCount)
        return 0;
    const auto id = quint16(firstRegisteredId + m_names.size());
    m_names.append(name);
    m_ids.insert(key, id);
    return id;
}

QString MessageRegistry::name(quint16 id) const
{
    if (id < firstRegisteredId)
        return {};
    const int index = id - firstRegisteredId;
    return index < m_names.size() ? m_names.at(index) : QString();
}

namespace {
// Constant-initialised, so registration from other static initialisers is safe.
QBasicMutex registryMutex;
}

MessageRegistry& processRegistry()
{
    static MessageRegistry registry;
    return registry;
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
