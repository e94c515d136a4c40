/*
 * Reads the kernel's credentials for the far end of a local socket and compares user ids, with a
 * test override for the expected id and a running count of refused connections. getsockopt failure
 * or an unexpected result size yields no credentials rather than zeros.
 */
#include "platform/bus/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace bus::detail {

namespace {
std::optional<uid_t> testUid;
int refusedCount = 0;
} // namespace

std::optional<PeerCredentials> peerCredentials(int fd)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

bool peerAllowed(uid_t peerUid, uid_t ownUid)
{
    return peerUid == ownUid;
}

uid_t expectedPeerUid()
{
    // With no override set, the effective user id is used, so a set-user-id program expects peers
    // of that effective user.
    return testUid ? *testUid : ::geteuid();
}

void setExpectedPeerUidForTesting(std::optional<uid_t> uid)
{
    testUid = uid;
}

int refusedConnectionCount()
{
    return refusedCount;
}

void countRefusedConnection()
{
    ++refusedCount;
}

} // namespace bus::detail
