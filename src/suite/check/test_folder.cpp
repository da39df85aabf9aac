/*
 * Walks a test folder depth first, taking the names at each level in byte order, and turns each
 * file that ends in the contract suffix into a Contract with its reference text and, where a
 * matching input file sits beside it, that input's resolved path and digest. Walk holds the
 * resolved root, the folders already visited by device and inode, and the current depth. folder
 * lists and sorts a folder's names and hands each to entry, which follows links only within the
 * root, recurses into folders and reads contracts. read_tests resolves the root, runs the walk,
 * sorts all names and refuses a name that is also another's folder.
 */
#include "test_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "escape.h"
#include "fd.h"
#include "retry.h"

namespace {

constexpr std::string_view suffix = ".reference_output";
constexpr std::string_view input_suffix = ".input";

// A file read whole, as long as it is a regular file of at most most
// bytes: opened without waiting, so that a FIFO in its place cannot hold
// suite, and held to being a file once open.
Status read_regular(const std::string &path, long most, std::string &text)
{
    // O_NONBLOCK keeps open from waiting on a FIFO, and fstat on the open descriptor tests the
    // very file that is then read.
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0)
        return system_error("cannot read " + text_quoted(path));
    if (fstat(fd.get(), &st) != 0)
        return system_error("cannot read " + text_quoted(path));
    if (!S_ISREG(st.st_mode))
        return Error{text_quoted(path) + " is not a regular file"};
    // most >> 20 gives the limit in MiB, so contract_most_bytes (64 << 20) is reported as 64.
    if (st.st_size > most)
        return Error{text_quoted(path) + " is larger than suite reads (" + std::to_string(most >> 20) + " MiB)"};
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Reads until the buffer is full or end of file; if the file shrinks after fstat, the loop
    // ends early and the resize below keeps only the bytes read.
    while (done < text.size()) {
        const ssize_t n = retried([&] { return read(fd.get(), text.data() + done, text.size() - done); });
        if (n < 0)
            return system_error("cannot read " + text_quoted(path));
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return std::nullopt;
}

// A digest of a file's bytes, read a block at a time: FNV-1a, as a
// contract's digest is made.
Status digest_of(const std::string &path, long most, std::string &digest)
{
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0)
        return system_error("cannot read " + text_quoted(path));
    if (!S_ISREG(st.st_mode))
        return Error{text_quoted(path) + " is not a regular file"};
    if (st.st_size > most)
        return Error{text_quoted(path) + " is larger than suite reads (" + std::to_string(most >> 20) + " MiB)"};
    std::uint64_t h = 0xcbf29ce484222325ULL;
    char buf[65536];
    for (;;) {
        const ssize_t n = retried([&] { return read(fd.get(), buf, sizeof buf); });
        if (n < 0)
            return system_error("cannot read " + text_quoted(path));
        if (n == 0)
            break;
        // Each byte is XORed in before the multiply, the FNV-1a order.
        for (ssize_t i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 0x100000001b3ULL;
        }
    }
    char hex[17];
    // Sixteen zero-padded lower-case hex digits; the seventeenth byte holds the terminator.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    digest = hex;
    return std::nullopt;
}

// A name as a build folder holds it, and as reports carry it: no control
// byte in it, and no part that reads as a folder of its own (".", "..").
Status check_name(const std::string &name)
{
    // The cast to unsigned char lets bytes above 0x7f, such as UTF-8, through, while bytes below
    // 0x20 and 0x7f are refused.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return Error{"a test's name holds a control byte: " + text_quoted(name) + "; rename its files"};
    return std::nullopt;
}

// Collects contracts into a caller's vector while walking one root; one Walk serves one call of
// folder from the root, since seen_ persists across the whole walk.
class Walk {
public:
    Walk(std::string root, std::vector<Contract> &into) : root_(std::move(root)), into_(into) {}

    Status folder(const std::string &path, const std::string &prefix, size_t depth = 0)
    {
        // Deeper than any tree of tests: a runaway of folders.
        if (depth > 64)
            return Error{"the test folder " + text_quoted(path) + " lies more than 64 folders deep"};
        // Records this folder's depth so that entry can hand depth + 1 to a nested folder.
        depth_ = depth;
        struct stat st {};
        // stat follows links, so a folder reached through a link is identified by its target's
        // device and inode.
        if (stat(path.c_str(), &st) != 0)
            return system_error("cannot read the test folder " + text_quoted(path));
        // A folder reached again: a cycle of links, or two names for one.
        if (!seen_.insert({st.st_dev, st.st_ino}).second)
            return Error{"the test folder " + text_quoted(path) + " is reached twice (a cycle of links, or a second "
                         "link to it); tests must be reached one way"};
        DIR *d = opendir(path.c_str());
        if (d == nullptr)
            return system_error("cannot read the test folder " + text_quoted(path));
        std::vector<std::string> names;
        // readdir returns null both at the end and on error, so errno is cleared first and read
        // right after the loop to tell them apart.
        errno = 0;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        const int error = errno;
        // Closed before any error is returned, so no path leaves the DIR open.
        closedir(d);
        if (error != 0)
            return Error{"cannot read the test folder " + text_quoted(path), error};
        // In the order of the names' bytes, whatever the folder's listing.
        std::sort(names.begin(), names.end());
        // The first entry that fails stops the whole walk with its error.
        for (const std::string &name : names) {
            std::string inner = path;
            inner.append("/").append(name);
            if (Status e = entry(inner, prefix + name))
                return e;
        }
        return std::nullopt;
    }

private:
    Status entry(const std::string &path, const std::string &name)
    {
        struct stat st {};
        // lstat sees the link itself rather than what it leads to.
        if (lstat(path.c_str(), &st) != 0)
            return system_error("cannot read " + text_quoted(path));
        if (S_ISLNK(st.st_mode)) {
            char *real = realpath(path.c_str(), nullptr);
            // A dangling link matters only where it would be a contract.
            if (real == nullptr)
                return name.ends_with(suffix) ? Status(system_error("cannot follow the link " + text_quoted(path)))
                                              : std::nullopt;
            const std::string target = real;
            std::free(real);
            // Requiring root or root + "/" as a prefix keeps a sibling such as "/tests2" from
            // passing for the root "/tests".
            if (target != root_ && !target.starts_with(root_ + "/"))
                return Error{"the link " + text_quoted(path) + " leads out of the test folder, to " +
                             text_quoted(target)};
            // Once the target is known to lie within the root, stat gives its type so that a
            // linked folder or file is handled as the target.
            if (stat(path.c_str(), &st) != 0)
                return system_error("cannot follow the link " + text_quoted(path));
        }
        if (S_ISDIR(st.st_mode)) {
            const size_t depth = depth_;
            // The nested call overwrites depth_, so it is restored for the entries that follow at
            // this level.
            Status e = folder(path, name + "/", depth + 1);
            depth_ = depth;
            return e;
        }
        // Files other than contracts, inputs and programs included, are passed over here.
        if (!name.ends_with(suffix))
            return std::nullopt;
        Contract c;
        // "arrays/negative.reference_output" under the root gives "arrays/negative", since each
        // folder level adds its name and "/" to the prefix.
        c.name = name.substr(0, name.size() - suffix.size());
        if (Status e = check_name(c.name))
            return e;
        std::string text;
        if (Status e = read_regular(path, contract_most_bytes, text))
            return Error{"a test's contract: " + e->message()};
        if (Status e = contract_text(std::move(text), c.reference))
            return Error{text_quoted(path) + ": " + e->what};
        // The input is looked for beside the contract: ".../arrays/negative.input".
        const std::string input = path.substr(0, path.size() - suffix.size()) + std::string(input_suffix);
        struct stat in {};
        // A missing input leaves c.input empty; an input that is present but cannot be resolved,
        // such as a dangling link, is an error.
        if (lstat(input.c_str(), &in) == 0) {
            char *real = realpath(input.c_str(), nullptr);
            if (real == nullptr)
                return system_error("cannot follow the link " + text_quoted(input));
            // The input is stored as its resolved absolute path.
            c.input = real;
            std::free(real);
            if (c.input != root_ && !c.input.starts_with(root_ + "/"))
                return Error{"the link " + text_quoted(input) + " leads out of the test folder, to " +
                             text_quoted(c.input)};
            if (Status e = digest_of(c.input, input_most_bytes, c.input_digest))
                return Error{"a test's input: " + e->message()};
        }
        into_.push_back(std::move(c));
        return std::nullopt;
    }

    // The resolved root that every resolved link and input path is checked against.
    const std::string root_;
    std::vector<Contract> &into_;
    // The device and inode of every folder visited in this walk.
    std::set<std::pair<dev_t, ino_t>> seen_;
    size_t depth_ = 0;
};

} // namespace

Status contract_text(std::string text, std::string &reference)
{
    // CRLF read as LF, as a contract written on another system has it.
    std::string lf;
    lf.reserve(text.size());
    // Only a CR directly followed by LF is dropped; a lone CR is kept.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lf.push_back(text[i]);
    // A last line that means to be an exit status must be one.
    if (lf.ends_with('\n')) {
        // For "a\nexit 3\n" (9 bytes), rfind from index 7 finds 1, so start is 2 and last is "exit
        // 3"; with no earlier newline rfind gives npos and npos + 1 wraps to 0, the whole first
        // line.
        const size_t start = lf.rfind('\n', lf.size() - 2) + 1;
        const std::string_view last = std::string_view(lf).substr(start, lf.size() - 1 - start);
        if (last.starts_with("exit ")) {
            int status = -1;
            const std::string_view digits = last.substr(5);
            // Every digit must be consumed and the value must fall in 0 to 255, so "exit 3x",
            // "exit -1", "exit 256" and "exit " are all refused.
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
            if (error != std::errc() || end != digits.data() + digits.size() || status < 0 || status > 255)
                return Error{"its last line " + text_quoted(last) + " is no exit status (0 to 255)"};
        }
    }
    reference = std::move(lf);
    return std::nullopt;
}

Status read_tests(const std::string &dir, std::vector<Contract> &into)
{
    // The root is resolved so that it compares with the resolved targets of links and inputs.
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr)
        return system_error("cannot read the test folder " + text_quoted(dir));
    const std::string root = real;
    std::free(real);
    // into is cleared so that it holds only this folder's tests.
    into.clear();
    Walk walk(root, into);
    if (Status e = walk.folder(root, ""))
        return e;
    if (into.empty())
        return Error{"the test folder " + text_quoted(dir) + " holds no <name>" + std::string(suffix) + " file"};
    // The walk orders names level by level, so "a/b" comes before "a-b", while whole names sort
    // "a-b" first ('-' is below '/'); after this sort every name that starts with another follows
    // it directly, which lets the check below stop at the first name without that prefix.
    std::sort(into.begin(), into.end(), [](const Contract &a, const Contract &b) { return a.name < b.name; });
    // A test named like another's folder cannot be both a file and a
    // folder in a build.
    for (size_t i = 0; i + 1 < into.size(); ++i)
        for (size_t j = i + 1; j < into.size() && into[j].name.starts_with(into[i].name); ++j)
            if (into[j].name[into[i].name.size()] == '/')
                return Error{"the tests " + text_quoted(into[i].name) + " and " + text_quoted(into[j].name) +
                             " cannot both be in a build: " + text_quoted(into[i].name) +
                             " would be a program and a folder"};
    return std::nullopt;
}
