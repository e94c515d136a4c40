#pragma once

// Counts the disk syncs (fsync, fdatasync) of the whole process, SQLite's and Qt's included:
// the benchmark's own definitions of the two calls stand in for the C library's (which they
// call) wherever the process calls them.
namespace benchsync {

unsigned long syncCount();

} // namespace benchsync
