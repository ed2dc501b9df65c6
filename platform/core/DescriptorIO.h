// Whole reads and writes on descriptors, and a request sent with a descriptor attached: what the
// batch workers and the warm engines say to each other. Header-only, so that the engine programs,
// which link no library of ours, use the same code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vs {

// Writes all of data; false when the other end has gone (no SIGPIPE on a socket) or on an error.
inline bool writeWhole(int descriptor, void const* data, std::size_t size)
{
    auto const* bytes = static_cast<char const*>(data);
    while (size > 0) {
        ssize_t count = ::send(descriptor, bytes, size, MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK)
            count = ::write(descriptor, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= std::size_t(count);
    }
    return true;
}

// Reads exactly size bytes; false at the end of input or on an error.
inline bool readWhole(int descriptor, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t count = ::read(descriptor, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= std::size_t(count);
    }
    return true;
}

// Sends size bytes with descriptor attached, in one message (requests are far smaller than a socket's buffer).
inline bool sendWithDescriptor(int socket, void const* data, std::size_t size, int descriptor)
{
    char control[CMSG_SPACE(sizeof(int))] {};
    iovec part { const_cast<void*>(data), size };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    ssize_t count;
    do
        count = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (count < 0 && errno == EINTR);
    return count == ssize_t(size);
}

// Receives exactly size bytes and the descriptor that came with them (-1 when none did; any more
// are closed); false at the end of input.
inline bool receiveWithDescriptor(int socket, void* data, std::size_t size, int& descriptor)
{
    descriptor = -1;
    auto* bytes = static_cast<char*>(data);
    std::size_t received = 0;
    while (received < size) {
        char control[CMSG_SPACE(sizeof(int))] {};
        iovec part { bytes + received, size - received };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int)))
                continue;
            int given = -1;
            std::memcpy(&given, CMSG_DATA(header), sizeof given);
            if (descriptor >= 0)
                ::close(given);
            else
                descriptor = given;
        }
        received += std::size_t(count);
    }
    return true;
}

}
