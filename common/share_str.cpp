#include "common/share_str.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <QCoreApplication>

#include "platform/bus/bus.h"
#include "platform/error/error.h"
#include "platform/shm/shm.h"

quint16 msgRefreshShareData = 0;

namespace {

constexpr int lockTimeoutMs = 2000;

// "<what> Error #<errno>.", and on a line of its own the refused private folder and why: the
// number alone cannot tell the user which folder to mend.
QString failureText(const char* what, const shm::Error& error)
{
    QString text =
        QLatin1String(what) + QStringLiteral(" Error #") + QString::number(error.systemError()) + QLatin1Char('.');
    if (error.privateFolderRefused())
        text += QLatin1Char('\r') + error.message();
    return text;
}

void registerShareStrMessage()
{
    if (msgRefreshShareData == 0)
        msgRefreshShareData = bus::registerMessage(QStringLiteral("Orvan Share Memory Data Refreshing."));
}

} // namespace

// Registers the refresh message as soon as the application object exists.
Q_COREAPP_STARTUP_FUNCTION(registerShareStrMessage)

TShareStr::TShareStr(const QString& xName, qint32 xLength) : MemName(xName)
{
    registerShareStrMessage();
    // The spare byte past the value area is part of the block, as programs that share it expect.
    if (xLength < 0 || qint64(xLength) * 2 + 1 > std::numeric_limits<qint32>::max())
        throw errors::Error(QStringLiteral("Unable to create shared memory. Error #%1.").arg(EINVAL));
    MemLength = xLength * 2;
    try {
        // A new block holds the 16-bit character "#" (bytes 23h 00h) over its value area.
        hMapFile = std::make_unique<shm::SharedBlock>(MemName, qsizetype(MemLength) + 1, [this](char* data, qsizetype) {
            for (qint32 i = 0; i + 1 < MemLength; i += 2) {
                data[i] = '#';
                data[i + 1] = '\0';
            }
        });
    } catch (const shm::Error& error) {
        throw errors::Error(failureText("Unable to create shared memory.", error));
    }
    FSharedBuffer = hMapFile->data();
    try {
        hMutex = std::make_unique<shm::NamedMutex>(MemName + QStringLiteral("Mutex"));
    } catch (const shm::Error& error) {
        throw errors::Error(failureText("Cannot create mutex.", error));
    }
}

TShareStr::~TShareStr() = default;

bool TShareStr::created() const
{
    return hMapFile->created();
}

qsizetype TShareStr::valueSize() const
{
    // Never more than the block holds (a block smaller than asked is refused when opened).
    return std::min<qsizetype>(MemLength, hMapFile->size());
}

void TShareStr::store(const QByteArray& xStr)
{
    hMapFile->write(0, QByteArrayView(xStr).first(std::min(xStr.size(), valueSize())));
}

void TShareStr::announceWrite()
{
    const bus::Window* application = bus::applicationWindow();
    bus::broadcast(msgRefreshShareData, 0, application ? qint64(application->handle()) : 0);
}

void TShareStr::SetValue(const QByteArray& xStr)
{
    store(xStr);
    announceWrite();
}

void TShareStr::GetValue(QByteArray& xStr) const
{
    xStr = hMapFile->read(0, valueSize());
}

void TShareStr::ExclusiveSetValue(const QByteArray& xStr)
{
    // A lock that times out is ignored: the write goes ahead without exclusion.
    hMutex->lock(lockTimeoutMs);
    store(xStr);
    hMutex->unlock();
    announceWrite();
    QCoreApplication::processEvents();
}

void TShareStr::ExclusiveGetValue(QByteArray& xStr)
{
    hMutex->lock(lockTimeoutMs);
    xStr = hMapFile->read(0, valueSize());
    hMutex->unlock();
}
