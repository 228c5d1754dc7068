// The one owner of a file descriptor: closes it when it goes, moves but
// never copies, and hands it over only through release().
#pragma once

#include <cerrno>
#include <unistd.h>

class unique_fd {
public:
    constexpr unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    bool is_valid() const { return fd_ >= 0; }

    // The descriptor for the caller to own; this owner then holds none.
    [[nodiscard]] int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor held, if any, and holds fd instead. Returns 0 or
    // close's -errno: for a file just written, a failed close can mean lost
    // data, and only the caller knows whether that matters.
    int reset(int fd = -1)
    {
        int old = fd_;
        fd_ = fd;
        if (old < 0 || old == fd)
            return 0;
        return close(old) == 0 ? 0 : -errno;
    }

private:
    int fd_ = -1;
};
