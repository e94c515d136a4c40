#pragma once

#include <optional>

#include <sys/types.h>

// Only programs of the same user may talk on the bus: every accepted connection is checked
// against the kernel's record of who opened it, and every outgoing one against who listens.
namespace bus::detail {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The kernel's credentials of the other end of a connected local socket.
std::optional<PeerCredentials> peerCredentials(int fd);

bool peerAllowed(uid_t peerUid, uid_t ownUid);

// The user id peers must have: this process's effective user id, unless a test has set
// another one to play a stranger's connection.
uid_t expectedPeerUid();
void setExpectedPeerUidForTesting(std::optional<uid_t> uid);

// How many incoming connections were refused so far (for tests and diagnostics).
int refusedConnectionCount();
void countRefusedConnection();

} // namespace bus::detail
