// A file descriptor suite opened to read, closed when it goes out of scope.
#ifndef SUITE_FD_H
#define SUITE_FD_H

#include <unistd.h>

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_); // read-only: nothing to lose
    }
    int get() const { return fd_; }

private:
    int fd_;
};

#endif
