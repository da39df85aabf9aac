#include "reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "retry.h"

Status read_file(const std::string &path, const std::string &name, std::string &text)
{
    // Not blocking, so that a FIFO nobody writes to is refused, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Error{"cannot read the stored check " + name, errno};
    struct stat st {};
    std::string wrong;
    if (fstat(fd, &st) != 0)
        wrong = std::string("cannot tell what it is: ") + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        wrong = "it is a folder";
    else if (!S_ISREG(st.st_mode))
        wrong = "it is not a regular file";
    else if (st.st_size > stored_max_bytes)
        wrong = "it holds " + std::to_string(st.st_size) + " bytes, more than any check (" +
                std::to_string(stored_max_bytes) + ")";
    if (!wrong.empty()) {
        close(fd);
        return Error{"the stored check " + name + ": " + wrong};
    }
    // Whole, then parsed from memory: a character at a time from a stream
    // takes the parser twice as long.
    text.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    ssize_t n = 1;
    while (got < text.size() && (n = retried([&] { return read(fd, text.data() + got, text.size() - got); })) > 0)
        got += static_cast<size_t>(n);
    const int code = errno;
    close(fd); // read-only: nothing to lose
    if (n < 0)
        return Error{"cannot read the stored check " + name, code};
    // Shorter than it said: it is parsed as far as it goes.
    text.resize(got);
    return std::nullopt;
}
