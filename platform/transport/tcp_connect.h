/*
 * Tries the host's addresses in the order getaddrinfo lists them and keeps the first that
 * connects. Each socket starts non-blocking so that poll can bound the wait; the caller receives
 * it in blocking mode and must close it.
 */
#pragma once
// A TCP connection with a bounded wait, for the transport and the status
// stand-ins. Answers the socket, or -1 with errno set (ECONNREFUSED,
// ETIMEDOUT, EHOSTUNREACH, ... or EADDRNOTAVAIL for a host that does not
// resolve).
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vbxprt {

// timeoutMs bounds each address, not the whole call: at 5000, a host with three silent addresses
// can take 15 seconds, and the name lookup comes on top.
inline int ConnectWithTimeout(const std::string& host, uint16_t port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    int lastError = ECONNREFUSED;
    int result = -1;
    for (addrinfo* ai = found; ai != nullptr && result < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, timeoutMs);
            if (rc == 0) {
                errno = ETIMEDOUT;
                rc = -1;
            } else if (rc > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                // A failed connect also ends the poll with a positive count; SO_ERROR tells the
                // outcome, and errno carries it to the failure branch below.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                errno = error;
                rc = error == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            result = fd;
        } else {
            // Saved before close, which may change errno.
            lastError = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (result < 0) errno = lastError;
    return result;
}

}  // namespace vbxprt
