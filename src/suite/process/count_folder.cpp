/*
 * Makes a private temporary folder, under TMPDIR or else /tmp, with one subfolder per cell named
 * by its zero-padded index, each holding a symlink called program to the real program. The
 * destructor removes the whole tree, and take_file reads a file whole and then deletes it.
 */
#include "count_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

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
        // lstat does not follow links, so the program link is unlinked rather than its target
        // being descended into.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            remove_folder(path);
        else
            unlink(path.c_str());
    }
    closedir(d);
    rmdir(folder.c_str());
}

} // namespace

CountFolder::~CountFolder()
{
    if (!path_.empty())
        remove_folder(path_);
}

Status CountFolder::make()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/suite-count-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        return system_error("cannot make a folder to count the programs in: " + folder);
    path_ = folder;
    return std::nullopt;
}

std::string CountFolder::cell(std::size_t cell) const
{
    char name[32];
    // For example, cell 12 gives "/000012".
    std::snprintf(name, sizeof name, "/%06zu", cell);
    return path_ + name;
}

std::string CountFolder::ready(std::size_t cell, const std::string &path) const
{
    // The link needs an absolute target, since it is read from the cell's folder; a missing
    // program returns empty here.
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return "";
    const std::string target = real;
    std::free(real);
    const std::string dir = this->cell(cell);
    // EEXIST is accepted, so readying a cell twice succeeds and keeps the link already there.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make the folder to count it in, " + dir + ": " + std::strerror(errno);
    if (symlink(target.c_str(), (dir + "/program").c_str()) != 0 && errno != EEXIST)
        return "cannot link it into the folder it is counted in, " + dir + ": " + std::strerror(errno);
    return "";
}

bool take_file(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    // Once read, the file is unlinked, so a later call with the same path returns false.
    unlink(path.c_str());
    return true;
}
