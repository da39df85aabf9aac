// Reads a stored check as suite --baseline does, and prints how long that
// took and the peak memory of the whole process: "ms KiB".
//
//     read_stored FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "stored.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_stored FILE\n");
        return 2;
    }
    Stored s;
    const auto start = std::chrono::steady_clock::now();
    const Status e = read_stored(argv[1], contracts(), false, s);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (e) {
        std::fprintf(stderr, "read_stored: %s\n", e->message().c_str());
        return 1;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%.1f %ld\n", took.count(), u.ru_maxrss);
    return 0;
}
