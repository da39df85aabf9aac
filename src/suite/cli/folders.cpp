// The words after the options: folders, each a build, and the names of
// programs, guessing at nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "escape.h"
#include "table.h"

namespace {

// The folder that holds this executable.
std::optional<std::string> own_folder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> program_names(std::span<const Contract> tests)
{
    std::vector<std::string> v;
    v.reserve(tests.size());
    for (const Contract &c : tests)
        v.push_back(c.name);
    return v;
}

// The folders of the command line, each with its label if one was given.
struct Folder {
    std::string label;
    bool labelled = false;
    std::string dir;
};

bool is_folder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const Contract *program_named(std::span<const Contract> tests, std::string_view name)
{
    for (const Contract &c : tests)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Tells a folder from a program's name, guessing at nothing: a word that
// holds a slash is a folder, or LABEL=DIR where the part before the first
// '=' holds none; a program's name is a NAME.  A word that could be read
// both ways is refused.
Status classify(const std::string &word, std::span<const Contract> tests, std::vector<Folder> &folders,
                std::vector<const Contract *> &programs)
{
    const size_t eq = word.find('=');
    const size_t slash = word.find('/');
    const bool labelled = eq != std::string::npos && (slash == std::string::npos || eq < slash);
    const Contract *program = slash == std::string::npos && !labelled ? program_named(tests, word) : nullptr;
    if (program != nullptr) {
        if (is_folder(word))
            return usage_error("'" + word + "' is both a program's name and a folder here; write ./" + word +
                               " for the folder, or run suite from another folder to check the program");
        programs.push_back(program);
        return std::nullopt;
    }
    if (labelled && is_folder(word))
        return usage_error("'" + word + "' is a folder and reads as LABEL=DIR too; write ./" + word + " for the folder");
    Folder f = labelled ? Folder{word.substr(0, eq), true, word.substr(eq + 1)} : Folder{"", false, word};
    if (labelled && f.label.empty())
        return usage_error("'" + word + "' gives an empty label");
    if (!is_folder(f.dir))
    {
        if (slash != std::string::npos || labelled)
            return usage_error("no such folder: " + f.dir);
        return usage_error((folders.empty() && programs.empty() ? "no program or folder named '" + word + "'"
                                                                : "no program named '" + word + "'") +
                           did_you_mean(word, program_names(tests)));
    }
    if (!programs.empty())
        return usage_error("the folder " + f.dir + " comes after a program's name; give the folders first");
    folders.push_back(f);
    return std::nullopt;
}

// The folder as an absolute path without a trailing slash, for labels.
std::string absolute(const std::string &dir)
{
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr)
        return dir;
    std::string r = real;
    std::free(real);
    return r == "/" ? "" : r;
}

// The builds, each folder checked once, with their labels and reference.
Status make_builds(const std::vector<Folder> &folders, const std::string &reference, Plan &plan)
{
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> paths;
    for (const Folder &f : folders) {
        struct stat st {};
        if (stat(f.dir.c_str(), &st) != 0)
            return usage_error("no such folder: " + f.dir);
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == std::pair(st.st_dev, st.st_ino))
                return usage_error(folders[i].dir + " and " + f.dir + " are the same folder");
        seen.emplace_back(st.st_dev, st.st_ino);
        paths.push_back(absolute(f.dir));
    }
    std::vector<std::string> labels = default_labels(paths);
    plan.builds.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        std::string dir = folders[i].dir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        plan.builds.push_back({folders[i].labelled ? folders[i].label : labels[i], dir});
    }
    for (size_t i = 0; i < plan.builds.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (plan.builds[i].label == plan.builds[j].label)
                return usage_error("two builds are labelled '" + plan.builds[i].label + "'; label one as LABEL=DIR");
    return plan.set_reference(reference);
}

// How many of the programs the folder holds.
std::size_t programs_in(const std::string &dir, const std::vector<const Contract *> &programs)
{
    std::size_t n = 0;
    for (const Contract *c : programs)
        n += access((dir + "/" + c->name).c_str(), F_OK) == 0 ? 1 : 0;
    return n;
}

// A build tree given where its bin was meant: noticed, and the check goes
// on as asked.
void hint_bin(const std::string &dir, Options &o)
{
    const std::string bin = (dir == "/" ? "" : dir) + "/bin";
    if (programs_in(dir, o.plan.programs) == 0 && programs_in(bin, o.plan.programs) > 0)
        o.notices.push_back(text_quoted(dir) + " holds none of the programs; did you mean " + text_quoted(bin) + "?");
}

} // namespace

Status take_words(char **words, int count, const std::string &reference_label, Options &o)
{
    std::vector<Folder> folders;
    for (int i = 0; i < count; ++i)
        if (Status e = classify(words[i], o.plan.tests, folders, o.plan.programs))
            return e;
    if (folders.empty()) {
        std::optional<std::string> own = own_folder();
        if (!own)
            return usage_error("cannot tell which folder holds suite; name the folder to check");
        folders.push_back({"", false, *own});
    }
    // A reference among the stored builds is found once they are read.
    if (Status e = make_builds(folders, o.baselines.empty() ? reference_label : "", o.plan))
        return e;
    if (o.plan.programs.empty())
        for (const Contract &c : o.plan.tests)
            o.plan.programs.push_back(&c);
    for (const Build &b : o.plan.builds)
        hint_bin(b.dir, o);
    return std::nullopt;
}
