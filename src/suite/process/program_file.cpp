#include "program_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fd.h"
#include "retry.h"
#include "sha256.h"

namespace {

// No sane program's headers or symbol tables come near this; a file that
// claims more is read no further.
constexpr std::uint64_t most_table_bytes = std::uint64_t{256} << 20;

// A file up to this size is read whole, in one call, and taken apart in
// memory: the nine and most test programs are a few tens of KiB.
constexpr std::uint64_t read_whole_below = std::uint64_t{1} << 20;

// A section as the reader needs it, whatever the file's class and byte order.
struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t flags = 0;
    std::uint64_t addr = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint64_t entsize = 0;
};

struct Segment {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
    std::uint64_t memsz = 0;
};

class Reader {
public:
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size)
    {
        if (size <= read_whole_below && load(0, size))
            whole_ = true;
    }

    // Reads the header; false for a file that is no ELF suite can read.
    bool header()
    {
        std::string scratch;
        std::string_view ident;
        if (!view(0, EI_NIDENT, ident, scratch) || std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0)
            return false;
        wide_ = ident[EI_CLASS] == ELFCLASS64;
        big_ = ident[EI_DATA] == ELFDATA2MSB;
        if ((!wide_ && ident[EI_CLASS] != ELFCLASS32) || (!big_ && ident[EI_DATA] != ELFDATA2LSB))
            return false;
        std::string_view h;
        if (!view(0, wide_ ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), h, scratch))
            return false;
        type = u(h, 16, 2);
        machine = static_cast<unsigned>(u(h, 18, 2));
        entry = wide_ ? u(h, 24, 8) : u(h, 24, 4);
        const std::uint64_t phoff = wide_ ? u(h, 32, 8) : u(h, 28, 4);
        const std::uint64_t shoff = wide_ ? u(h, 40, 8) : u(h, 32, 4);
        const size_t at = wide_ ? 54 : 42; // e_phentsize, then e_phnum, e_shentsize, e_shnum, e_shstrndx
        const std::uint64_t phentsize = u(h, at, 2);
        std::uint64_t phnum = u(h, at + 2, 2);
        const std::uint64_t shentsize = u(h, at + 4, 2);
        std::uint64_t shnum = u(h, at + 6, 2);
        std::uint64_t shstrndx = u(h, at + 8, 2);
        if (shoff != 0 && shentsize == (wide_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr))) {
            // Past 0xff00 sections, the counts are in section 0.
            Section zero;
            if (shnum == 0 || shstrndx == SHN_XINDEX) {
                if (!section_at(shoff, zero))
                    return false;
                shnum = shnum == 0 ? zero.size : shnum;
                shstrndx = shstrndx == SHN_XINDEX ? zero.link : shstrndx;
            }
            if (shnum * shentsize > most_table_bytes)
                return false;
            // The table in one read, where the file is not in memory.
            if (!whole_ && !load(shoff, shnum * shentsize))
                return false;
            sections.resize(shnum);
            for (std::uint64_t i = 0; i < shnum; ++i)
                if (!section_at(shoff + i * shentsize, sections[i]))
                    return false;
            std::string_view names;
            if (shstrndx < shnum && sections[shstrndx].type == SHT_STRTAB &&
                table(sections[shstrndx], names, scratch))
                names_ = names;
        }
        if (phoff != 0 && phentsize == (wide_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr)) && phnum < 0xffff) {
            segments.resize(phnum);
            for (std::uint64_t i = 0; i < phnum; ++i)
                if (!segment_at(phoff + i * phentsize, segments[i]))
                    return false;
        }
        return true;
    }

    bool wide() const { return wide_; }

    std::string section_name(const Section &s) const
    {
        if (s.name >= names_.size())
            return "";
        return names_.c_str() + s.name;
    }

    // Whether the symbol tables define a function main, and the sanitizer
    // whose start they name, if any.
    void symbols(bool &has_main, std::string &sanitizer)
    {
        for (const Section &s : sections) {
            if ((s.type != SHT_SYMTAB && s.type != SHT_DYNSYM) || s.link >= sections.size())
                continue;
            std::string_view syms;
            std::string_view strings;
            std::string syms_read;
            std::string strings_read;
            if (!table(s, syms, syms_read) || !table(sections[s.link], strings, strings_read))
                continue;
            const size_t step = wide_ ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
            for (size_t at = 0; at + step <= syms.size(); at += step) {
                const std::uint64_t name = u(syms, at, 4);
                const unsigned info = static_cast<unsigned>(u(syms, at + (wide_ ? 4 : 12), 1));
                const std::uint64_t shndx = u(syms, at + (wide_ ? 6 : 14), 2);
                const std::uint64_t value = wide_ ? u(syms, at + 8, 8) : u(syms, at + 4, 4);
                if (name >= strings.size())
                    continue;
                // A name runs to its NUL, or to the table's end.
                std::string_view n = strings.substr(name);
                n = n.substr(0, n.find('\0'));
                if (n == "main" && ELF64_ST_TYPE(info) == STT_FUNC && shndx != SHN_UNDEF && value != 0)
                    has_main = true;
                for (auto [start, words] : {std::pair{"__asan_init", "AddressSanitizer"},
                                            std::pair{"__tsan_init", "ThreadSanitizer"},
                                            std::pair{"__msan_init", "MemorySanitizer"}})
                    if (n == start)
                        sanitizer = words;
            }
        }
    }

    // Adds the part of the file from offset to the digest, a block at a
    // time; false where the file is shorter.
    bool digest_bytes(Sha256 &d, std::uint64_t offset, std::uint64_t size)
    {
        if (offset > size_ || size > size_ - offset)
            return false;
        if (whole_) {
            d.add(cache_.get() + offset, static_cast<size_t>(size));
            return true;
        }
        char buf[65536];
        while (size > 0) {
            const size_t want = static_cast<size_t>(std::min<std::uint64_t>(size, sizeof buf));
            const ssize_t n = retried([&] { return pread(fd_, buf, want, static_cast<off_t>(offset)); });
            if (n <= 0)
                return false;
            d.add(buf, static_cast<size_t>(n));
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

    std::uint64_t type = 0;
    unsigned machine = 0;
    std::uint64_t entry = 0;
    std::vector<Section> sections;
    std::vector<Segment> segments;

    // The loader a dynamically linked program names; empty for none.
    std::string interpreter() const
    {
        for (const Segment &p : segments)
            if (p.type == PT_INTERP && p.filesz > 1 && p.filesz < 4096) {
                std::string scratch;
                std::string_view name;
                if (view(p.offset, p.filesz, name, scratch))
                    return std::string(name.substr(0, name.find('\0')));
            }
        return "";
    }

private:
    // A field of the given width at the offset, in the file's byte order;
    // the caller has read that far.
    std::uint64_t u(std::string_view b, size_t at, size_t width) const
    {
        std::uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(b[at + (big_ ? i : width - 1 - i)]);
            v = v << 8 | byte;
        }
        return v;
    }

    // What the file holds there: in what was read of it where that holds
    // it, else read into scratch.
    bool view(std::uint64_t offset, std::uint64_t size, std::string_view &out, std::string &scratch) const
    {
        if (offset > size_ || size > size_ - offset || size > most_table_bytes)
            return false;
        if (offset >= cache_at_ && offset - cache_at_ + size <= cache_size_) {
            out = std::string_view(cache_.get() + (offset - cache_at_), static_cast<size_t>(size));
            return true;
        }
        scratch.resize(static_cast<size_t>(size));
        if (!read_at(offset, scratch.data(), scratch.size()))
            return false;
        out = scratch;
        return true;
    }

    bool read_at(std::uint64_t offset, char *into, size_t size) const
    {
        for (size_t done = 0; done < size;) {
            const ssize_t n = retried([&] { return pread(fd_, into + done, size - done, static_cast<off_t>(offset + done)); });
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool table(const Section &s, std::string_view &out, std::string &scratch) const
    {
        return s.type != SHT_NOBITS && view(s.offset, s.size, out, scratch);
    }

    bool section_at(std::uint64_t offset, Section &s) const
    {
        std::string scratch;
        std::string_view b;
        if (!view(offset, wide_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr), b, scratch))
            return false;
        if (wide_)
            s = {static_cast<std::uint32_t>(u(b, 0, 4)), static_cast<std::uint32_t>(u(b, 4, 4)), u(b, 8, 8),
                 u(b, 16, 8), u(b, 24, 8), u(b, 32, 8), static_cast<std::uint32_t>(u(b, 40, 4)), u(b, 56, 8)};
        else
            s = {static_cast<std::uint32_t>(u(b, 0, 4)), static_cast<std::uint32_t>(u(b, 4, 4)), u(b, 8, 4),
                 u(b, 12, 4), u(b, 16, 4), u(b, 20, 4), static_cast<std::uint32_t>(u(b, 24, 4)), u(b, 36, 4)};
        return true;
    }

    bool segment_at(std::uint64_t offset, Segment &p) const
    {
        std::string scratch;
        std::string_view b;
        if (!view(offset, wide_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr), b, scratch))
            return false;
        if (wide_)
            p = {static_cast<std::uint32_t>(u(b, 0, 4)), static_cast<std::uint32_t>(u(b, 4, 4)), u(b, 8, 8),
                 u(b, 16, 8), u(b, 32, 8), u(b, 40, 8)};
        else
            p = {static_cast<std::uint32_t>(u(b, 0, 4)), static_cast<std::uint32_t>(u(b, 24, 4)), u(b, 4, 4),
                 u(b, 8, 4), u(b, 16, 4), u(b, 20, 4)};
        return true;
    }

    // Reads that part of the file into the cache, in memory that is not
    // first filled with zeros.
    bool load(std::uint64_t offset, std::uint64_t size)
    {
        cache_size_ = 0;
        if (offset > size_ || size > size_ - offset || size > most_table_bytes)
            return false;
        cache_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
        if (!read_at(offset, cache_.get(), static_cast<size_t>(size)))
            return false;
        cache_at_ = offset;
        cache_size_ = static_cast<size_t>(size);
        return true;
    }

    int fd_;
    std::uint64_t size_;
    std::unique_ptr<char[]> cache_; // what was read of the file, from cache_at_
    std::uint64_t cache_at_ = 0;
    size_t cache_size_ = 0;
    bool whole_ = false;            // the cache holds the whole file
    std::string names_;
    bool wide_ = false;
    bool big_ = false;
};

// The digest of a file that has sections: the header's fields, then each
// loaded section but the notes, in the order of the section table.
std::string section_digest(Reader &r)
{
    Sha256 d;
    d.add("sections");
    for (std::uint64_t v : {std::uint64_t{r.wide()}, r.type, std::uint64_t{r.machine}, r.entry})
        d.add_number(v);
    for (const Section &s : r.sections) {
        if ((s.flags & SHF_ALLOC) == 0 || s.type == SHT_NOTE)
            continue;
        const std::string name = r.section_name(s);
        d.add_number(name.size());
        d.add(name);
        for (std::uint64_t v : {std::uint64_t{s.type}, s.flags, s.addr, s.size, s.entsize})
            d.add_number(v);
        if (s.type != SHT_NOBITS && !r.digest_bytes(d, s.offset, s.size))
            return "";
    }
    return d.hex();
}

// The digest of a file with no section table: its loaded segments, less
// what its notes take up.
std::string segment_digest(Reader &r)
{
    Sha256 d;
    d.add("segments");
    for (std::uint64_t v : {std::uint64_t{r.wide()}, r.type, std::uint64_t{r.machine}, r.entry})
        d.add_number(v);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> notes;
    for (const Segment &p : r.segments)
        if (p.type == PT_NOTE)
            notes.emplace_back(p.offset, p.offset + p.filesz);
    for (const Segment &p : r.segments) {
        if (p.type != PT_LOAD)
            continue;
        for (std::uint64_t v : {std::uint64_t{p.flags}, p.vaddr, p.filesz, p.memsz})
            d.add_number(v);
        // The bytes between the notes that fall inside it.
        std::uint64_t at = p.offset;
        const std::uint64_t end = p.offset + p.filesz;
        std::sort(notes.begin(), notes.end());
        for (auto [from, to] : notes) {
            if (to <= at || from >= end)
                continue;
            if (from > at && !r.digest_bytes(d, at, from - at))
                return "";
            at = std::max(at, std::min(to, end));
        }
        if (end > at && !r.digest_bytes(d, at, end - at))
            return "";
    }
    return d.hex();
}

// The size of the file fd is open on, where it is a regular file.
std::optional<std::uint64_t> regular_size(const Fd &fd)
{
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace

ProgramFile read_program(const std::string &path, Reading what)
{
    ProgramFile f;
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::optional<std::uint64_t> size = regular_size(fd);
    if (!size)
        return f;
    f.found = true;
    Reader r(fd.get(), *size);
    if (!r.header())
        return f;
    f.elf = true;
    f.machine = r.machine;
    f.wide = r.wide();
    f.interpreter = r.interpreter();
    if (what.symbols)
        r.symbols(f.has_main, f.sanitizer);
    std::uint64_t code = 0;
    if (!r.sections.empty()) {
        for (const Section &s : r.sections)
            if ((s.flags & SHF_ALLOC) != 0 && (s.flags & SHF_EXECINSTR) != 0)
                code += s.size;
        f.code_size = code;
        f.digest = what.digest ? section_digest(r) : "";
    } else if (!r.segments.empty()) {
        for (const Segment &p : r.segments)
            if (p.type == PT_LOAD && (p.flags & PF_X) != 0)
                code += p.filesz;
        f.code_size = code;
        f.digest = what.digest ? segment_digest(r) : "";
    }
    return f;
}

ProgramFile read_processor(const std::string &path)
{
    ProgramFile f;
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!regular_size(fd))
        return f;
    f.found = true;
    unsigned char h[20];
    if (pread(fd.get(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || std::memcmp(h, ELFMAG, SELFMAG) != 0 ||
        (h[EI_CLASS] != ELFCLASS32 && h[EI_CLASS] != ELFCLASS64) ||
        (h[EI_DATA] != ELFDATA2LSB && h[EI_DATA] != ELFDATA2MSB))
        return f;
    f.elf = true;
    f.wide = h[EI_CLASS] == ELFCLASS64;
    // e_machine, two bytes at 18 in the file's byte order.
    f.machine = h[EI_DATA] == ELFDATA2LSB ? h[18] | h[19] << 8U : h[18] << 8U | h[19];
    return f;
}

std::string machine_name(unsigned machine, bool wide)
{
    switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "x86";
    case EM_AARCH64: return "AArch64";
    case EM_ARM: return "ARM";
    case EM_RISCV: return wide ? "RISC-V (64-bit)" : "RISC-V (32-bit)";
    case EM_MIPS: return "MIPS";
    case EM_PPC64: return "PowerPC (64-bit)";
    case EM_PPC: return "PowerPC";
    case EM_S390: return "s390x";
    default: break;
    }
    return "machine " + std::to_string(machine);
}

std::string machine_key(unsigned machine, bool wide)
{
    switch (machine) {
    case EM_X86_64: return "x86_64";
    case EM_386: return "i386";
    case EM_AARCH64: return "aarch64";
    case EM_ARM: return "arm";
    case EM_RISCV: return wide ? "riscv64" : "riscv32";
    case EM_MIPS: return wide ? "mips64" : "mips";
    case EM_PPC64: return "ppc64";
    case EM_PPC: return "ppc";
    case EM_S390: return "s390x";
    default: break;
    }
    return "machine-" + std::to_string(machine);
}
