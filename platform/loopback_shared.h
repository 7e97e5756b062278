#pragma once
// What loopback_linux.cpp and loopback_windows.cpp take from loopback.cpp, the part of the
// loopback sockets that both systems share. Platform-internal.

#include "platform/loopback.h"

namespace orvane::platform {

// Closes a socket of the system's that is open.
void close_native_socket(NativeSocket socket);

// Closes `socket` when it is open and marks it closed.
void close_loopback_socket(NativeSocket& socket);

}  // namespace orvane::platform
