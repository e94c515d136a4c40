#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

class QSaveFile;

// The files the updater writes (downloads and unpacked files) go through a QSaveFile opened
// with kSavedFileMode: unbuffered, so that a write that fails fails there, with the system's
// own reason in the file's errorString() ("No space left on device"), not later in a flush
// whose failure the save file turns into a text of its own.
constexpr QIODevice::OpenMode kSavedFileMode = QIODevice::WriteOnly | QIODevice::Unbuffered;

// Writes all of `bytes`. A write that falls short (a disk that fills up under it) is taken up
// again, so that the failure that follows carries the system's reason; false, with that reason
// in file.errorString(), when not all of it could be written.
bool writeWhole(QSaveFile& file, QByteArrayView bytes);

// Syncs what was written to the disk and gives the file its name (QSaveFile::commit syncs
// too, but takes no notice of a sync that fails). Empty when the file is in place; else the
// reason, and the file never takes its name.
QString commitToDisk(QSaveFile& file);
