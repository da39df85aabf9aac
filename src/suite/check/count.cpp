/*
 * Counts programs under valgrind's callgrind. Counter::start must come first: it finds valgrind,
 * records the conditions a count depends on, builds two runner command lines and makes a temporary
 * folder. launch then gives each cell a numbered subfolder holding a link to the program and picks
 * the runner by has_main's look at the ELF symbols. read takes the pid-named callgrind file from
 * that subfolder, parses it with parse_callgrind and deletes it, and the destructor removes the
 * whole folder.
 */
#include "count.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The valgrind that PATH finds, as the shell would.
std::string on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // Each pass takes the text up to the next colon or the end, and the loop stops once at passes
    // the end; an empty entry means the current folder, so "/usr/bin:" tries /usr/bin/valgrind,
    // then ./valgrind.
    for (size_t at = 0; at <= folders.size();) {
        const size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, colon - at);
        at = colon + 1;
        std::string candidate = folder.empty() ? "." : folder;
        candidate.append("/").append(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// What a command prints on standard output, its first line.
std::string first_line_of(const std::vector<std::string> &words)
{
    // Made before the fork, so that the child only calls what is safe there.
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd command, while dup2 gives the child a
    // standard output without the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard error goes to /dev/null so only standard output is read; if exec fails, the
        // child ends with 127 having written nothing, and the result is empty.
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    // Reads until every writer has closed the pipe, which needs the parent's write end closed
    // first; when fork failed nothing is read and the result is empty.
    for (ssize_t n = 0; pid > 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return out.substr(0, out.find('\n'));
}

// The processor's features that glibc picks its string routines by.
std::string processor_features()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("flags")) {
            std::string kept;
            std::istringstream words(line.substr(line.find(':') + 1));
            // Kept in the order /proc/cpuinfo lists them, space-separated, from the first "flags"
            // line only; a processor with none of them gives an empty string.
            for (std::string w; words >> w;)
                for (const char *f : {"sse4_2", "avx", "avx2", "avx512f", "avx512bw", "bmi2", "erms", "fsrm"})
                    if (w == f)
                        kept += (kept.empty() ? "" : " ") + w;
            return kept;
        }
    return "";
}

// Removes a folder and what it holds, a level of folders deep.
void remove_folder(const std::string &folder)
{
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder;
        path.append("/").append(name);
        struct stat st {};
        // lstat rather than stat: a link, such as each cell's program link, is itself unlinked and
        // never followed, so the program it points to stays; subfolders are removed by recursion.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            remove_folder(path);
        else
            unlink(path.c_str());
    }
    closedir(d);
    rmdir(folder.c_str());
}

std::string cell_folder(const std::string &folder, size_t cell)
{
    char name[32];
    // Cell 42 gives folder + "/000042".
    std::snprintf(name, sizeof name, "/%06zu", cell);
    return folder + name;
}

} // namespace

bool operator==(const CountConditions &a, const CountConditions &b)
{
    return a.counter == b.counter && a.tool == b.tool && a.libc == b.libc && a.environment == b.environment &&
           a.processor == b.processor;
}

Status Counter::start()
{
    valgrind_ = on_path("valgrind");
    if (valgrind_.empty())
        return Error{"--count instructions needs valgrind, which is not on PATH (Debian's package valgrind)", 0,
                     "Install it, or check without --count."};
    conditions_.counter = first_line_of({valgrind_, "--version"});
    // glibc picks its string routines by the processor's features, and
    // valgrind shows programs a processor of its own: the baseline's
    // routines, pinned, count the same on any x86-64.
    environment_ = {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2"};
    conditions_.environment = environment_.front();
    conditions_.libc = gnu_get_libc_version();
    conditions_.processor = processor_features();
    // runner_[true] adds --toggle-collect=main and counts from main on; runner_[false] counts the
    // whole process; valgrind replaces %p in both file names with the counted process's pid, which
    // read looks for.
    for (bool from_main : {true, false}) {
        std::vector<std::string> &words = runner_[from_main];
        words = {valgrind_, "--tool=callgrind", "--callgrind-out-file=callgrind.%p", "--log-file=valgrind.%p"};
        if (from_main)
            words.emplace_back("--toggle-collect=main");
    }
    conditions_.tool = "callgrind --toggle-collect=main";
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/suite-count-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        return system_error("cannot make a folder to count the programs in: " + folder);
    folder_ = folder;
    return std::nullopt;
}

Counter::~Counter()
{
    if (!folder_.empty())
        remove_folder(folder_);
}

Launch Counter::launch(const std::string &path, size_t cell, bool &from_main)
{
    from_main = has_main(path);
    const std::string folder = cell_folder(folder_, cell);
    // A cell whose folder cannot be made runs where it is, and its count
    // says so by differing.
    mkdir(folder.c_str(), 0700);
    // The link gets the resolved absolute path, since a relative one would be read from inside the
    // cell's folder; where realpath fails the path is used as given.
    char *real = realpath(path.c_str(), nullptr);
    const std::string target = real != nullptr ? real : path;
    std::free(real);
    // On a cell's later rounds the folder and link already exist, so mkdir and symlink fail and
    // the first round's link stays.
    symlink(target.c_str(), (folder + "/program").c_str());
    return {path, &runner_[from_main], folder, "./program", &environment_};
}

std::optional<Counted> Counter::read(size_t cell, pid_t pid) const
{
    const std::string folder = cell_folder(folder_, cell);
    const std::string file = folder + "/callgrind." + std::to_string(pid);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const bool opened = in.is_open();
    // Both files go whether or not they opened, so a cell's folder does not fill up over its
    // rounds.
    unlink(file.c_str());
    unlink((folder + "/valgrind." + std::to_string(pid)).c_str());
    return opened ? parse_callgrind(text.str()) : std::nullopt;
}

bool has_main(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr h{};
    // A missing file reads as empty, and it, a script, or anything but a 64-bit ELF gives false.
    if (elf.size() < sizeof h || elf.compare(0, SELFMAG, ELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64)
        return false;
    std::memcpy(&h, elf.data(), sizeof h);
    if (h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shoff + h.e_shnum * sizeof(Elf64_Shdr) > elf.size())
        return false;
    auto section = [&](size_t i) {
        Elf64_Shdr s{};
        std::memcpy(&s, elf.data() + h.e_shoff + i * sizeof s, sizeof s);
        return s;
    };
    for (size_t i = 0; i < h.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // Only the static and dynamic symbol tables are searched; sh_link names the string table
        // that holds their symbols' names.
        if ((symbols.sh_type != SHT_SYMTAB && symbols.sh_type != SHT_DYNSYM) || symbols.sh_link >= h.e_shnum ||
            symbols.sh_offset + symbols.sh_size > elf.size())
            continue;
        const Elf64_Shdr names = section(symbols.sh_link);
        if (names.sh_offset + names.sh_size > elf.size())
            continue;
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym{};
            std::memcpy(&sym, elf.data() + symbols.sh_offset + at, sizeof sym);
            // A defined function named main: st_value 0 marks an undefined symbol, such as a main
            // imported from elsewhere, which does not count.
            if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_name < names.sh_size &&
                std::strcmp(elf.c_str() + names.sh_offset + sym.st_name, "main") == 0 && sym.st_value != 0)
                return true;
        }
    }
    return false;
}

std::optional<Counted> parse_callgrind(const std::string &text)
{
    // Names are compressed: "fn=(12) name" the first time, "fn=(12)" after,
    // for the functions that costs are of (fn) and that calls go to (cfn)
    // alike.  A cost line after a "calls=" line is the call's inclusive
    // cost, which is not the caller's own.
    std::map<std::string, std::string> names;
    Counted count;
    bool summed = false;
    // One position column until a positions: line says otherwise; "positions: instr line" makes
    // two, so a cost line's third word is its first cost.
    size_t positions = 1;
    std::string function;
    bool after_call = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // For "(12) main" it records main under "(12)" and returns it; a bare "(12)" returns the
        // recorded name, empty if none was recorded; text without a parenthesis is returned as is.
        auto name_of = [&](std::string rest) {
            if (rest.starts_with("(")) {
                const size_t close = rest.find(')');
                const std::string id = rest.substr(0, close + 1);
                std::string name = close + 2 <= rest.size() ? rest.substr(close + 2) : "";
                if (!name.empty())
                    names[id] = name;
                return names[id];
            }
            return rest;
        };
        if (line.starts_with("positions:")) {
            std::istringstream words(line.substr(10));
            positions = 0;
            for (std::string w; words >> w;)
                ++positions;
        } else if (line.starts_with("fn=")) {
            function = name_of(line.substr(3));
        } else if (line.starts_with("cfn=")) {
            name_of(line.substr(4));
        } else if (line.starts_with("calls=")) {
            after_call = true;
        } else if (line.starts_with("summary:") || line.starts_with("totals:")) {
            count.instructions = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
            summed = true;
        } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) != 0 || line[0] == '+' ||
                                     line[0] == '-' || line[0] == '*')) {
            if (!after_call) {
                std::istringstream words(line);
                std::string position;
                for (size_t i = 0; i < positions; ++i)
                    words >> position;
                double cost = 0;
                if (words >> cost)
                    count.functions[function] += cost;
            }
            // The skip covers only the one cost line after calls=: with "calls=1 0" then "16 400",
            // the 400 is not added, and a following "17 5" adds 5 to the current function.
            after_call = false;
        }
    }
    // Without a summary: or totals: line there is no count, even when cost lines were read.
    if (!summed)
        return std::nullopt;
    return count;
}
