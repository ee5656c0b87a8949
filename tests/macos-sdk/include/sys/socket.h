// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's setsockopt(2) manual page: the C library's sockets, with the option
// Apple's adds that the networking library sets on a Mac (a write to a closed
// peer fails with EPIPE instead of raising SIGPIPE).
#pragma once

#include_next <sys/socket.h>

#ifndef SO_NOSIGPIPE
#define SO_NOSIGPIPE 0x1022
#endif
