/*
 * Records where a check ran: the host name, the processor model from /proc/cpuinfo, the count of
 * online processors and the kernel release. Each falls back to a plain value where the system
 * gives none.
 */
#include "machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = "";
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0')
        return "localhost";
    // gethostname need not terminate a name it truncated, so the last byte is set by hand.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

// The first "model name" line of /proc/cpuinfo, its value.
std::string processor_model()
{
    // "e" opens the file close-on-exec, so programs launched later do not inherit it.
    std::FILE *f = std::fopen("/proc/cpuinfo", "re");
    if (f == nullptr)
        return "";
    std::string model;
    char line[512];
    while (model.empty() && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "model name", 10) != 0)
            continue;
        const char *colon = std::strchr(line, ':');
        if (colon == nullptr)
            continue;
        // Skips the colon and any spaces or tabs after it. The trailing newline and spaces go
        // next.
        model = colon + 1 + std::strspn(colon + 1, " \t");
        while (!model.empty() && (model.back() == '\n' || model.back() == ' '))
            model.pop_back();
    }
    std::fclose(f);
    return model;
}

} // namespace

Machine this_machine()
{
    Machine m;
    m.name = host_name();
    m.processor = processor_model();
    m.processors = sysconf(_SC_NPROCESSORS_ONLN);
    utsname u{};
    // If uname fails, kernel is left empty.
    if (uname(&u) == 0)
        m.kernel = u.release;
    return m;
}

