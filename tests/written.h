// What a writer writes, as a string: the reports, written to memory.
#ifndef SUITE_TESTS_WRITTEN_H
#define SUITE_TESTS_WRITTEN_H

#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Write>
std::string written(Write write)
{
    char *buf = nullptr;
    size_t size = 0;
    std::FILE *f = open_memstream(&buf, &size);
    write(f);
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
}

#endif
