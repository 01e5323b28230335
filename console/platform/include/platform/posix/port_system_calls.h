#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace console {

int64_t monotonic_ms();

// The system calls a printer port makes. The port's code is a template over this set, so
// the program calls the system directly while a test can play a printer device in its place.
struct SystemCalls {
    int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
    int stat(const char* path, struct stat* st) { return ::stat(path, st); }
    // The path a symbolic link holds; none for anything else.
    std::optional<std::string> read_link(const char* path) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path, target, sizeof target);
        if (n < 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
        return std::string(target, static_cast<size_t>(n));
    }
    // An existing path with every //, . and .. and link resolved; none when it cannot be.
    std::optional<std::string> real_path(const char* path) {
        char resolved[PATH_MAX];
        if (::realpath(path, resolved) == nullptr) return std::nullopt;
        return std::string(resolved);
    }
    int close(int fd) { return ::close(fd); }
    ssize_t write(int fd, const void* bytes, size_t n) { return ::write(fd, bytes, n); }
    ssize_t read(int fd, void* bytes, size_t n) { return ::read(fd, bytes, n); }
    off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
    int poll(pollfd* fds, nfds_t n, int ms) { return ::poll(fds, n, ms); }
    int ioctl(int fd, unsigned long request, long argument) {
        return ::ioctl(fd, request, argument);
    }
    int ioctl(int fd, unsigned long request, int* result) { return ::ioctl(fd, request, result); }
    int flock(int fd, int operation) { return ::flock(fd, operation); }
    void sleep_ms(int ms) {
        const timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    int64_t now_ms() { return monotonic_ms(); }
};

}  // namespace console
