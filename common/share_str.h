#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace shm {
class NamedMutex;
class SharedBlock;
} // namespace shm

// Unit zSharStr: a block of memory that the suite's running programs share by name. The first
// program that asks for a name creates the block, fills it with "#" and creates its mutex; the
// others open both. Values are byte images; every write is announced to all windows of all
// programs with msgRefreshShareData (first parameter 0, second the writer's application
// window). The block lives while any program holds it.
//
// Reads and writes are bounded by the block: a longer value is cut to the block's size, and a
// read always gives exactly the bytes of the value area. No terminating zero is written.

// "Orvan Share Memory Data Refreshing." (registered as soon as the application object exists, before the first window).
extern quint16 msgRefreshShareData;

class TShareStr {
public:
    // Opens or creates the block `xName` with a value area of 2 × `xLength` bytes.
    // Throws errors::Error "Unable to create shared memory. Error #<code>." or
    // "Cannot create mutex. Error #<code>."; when the user's private folder for the blocks was
    // refused, a second line ("\r" first) names that folder and says why.
    TShareStr(const QString& xName, qint32 xLength);
    virtual ~TShareStr();

    TShareStr(const TShareStr&) = delete;
    TShareStr& operator=(const TShareStr&) = delete;

    // Plain write and read (no lock).
    void SetValue(const QByteArray& xStr);
    void GetValue(QByteArray& xStr) const;
    // The same under the block's mutex (waited for at most 2000 ms, then done regardless).
    // ExclusiveSetValue processes pending events after announcing the write.
    void ExclusiveSetValue(const QByteArray& xStr);
    void ExclusiveGetValue(QByteArray& xStr);

    QString MemName;
    qint32 MemLength = 0;

    // Whether this object created the block (it filled it with "#").
    bool created() const;

private:
    qsizetype valueSize() const;
    void store(const QByteArray& xStr);
    void announceWrite();

    std::unique_ptr<shm::SharedBlock> hMapFile;
    std::unique_ptr<shm::NamedMutex> hMutex;
    char* FSharedBuffer = nullptr;
};
