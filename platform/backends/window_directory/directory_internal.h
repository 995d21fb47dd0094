// What the socket directory's files share: the report line, waits on the real clock, socket
// addresses and credentials, the names of the folder's entries, and whether this process has
// published a window.
#pragma once

#include "kernel/clock.h"

#include <cstdint>
#include <string>

#include <sys/un.h>

namespace platform {

// One line on standard error per distinct message, so a broken folder does not flood it.
void directory_report_once(const std::string& line);
// Milliseconds left until a real-clock deadline, for poll (at most a minute).
int directory_remaining_ms(clock_us deadline);

// The address of a socket in the folder; false when the path does not fit.
bool fill_address(const std::string& path, sockaddr_un& addr);
// Whether the other end of a connection is a process of this user; its pid in `pid`.
bool peer_is_us(int fd, long* pid = nullptr);

// The names of a new window's socket (folder.cpp): `path`, where lookups find it, and `temp`,
// where it is bound and set up before it is renamed to `path`.
void name_window_socket(const std::string& folder, std::uint64_t seq, std::uint32_t salt,
                        std::string& path, std::string& temp);
// Whether a folder entry is the socket of another process's window (a temporary one left by
// a crash is removed on the way); its full path in `path`.
bool is_window_socket(const std::string& folder, const std::string& name, std::string& path);

// Whether this process has published a window of its own (listener.cpp).
bool published_any_window();

} // namespace platform
