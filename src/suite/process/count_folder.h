// Where counted programs run: a folder of suite's own, under TMPDIR, with a
// folder for each cell, named the same in every call, in which the program
// is linked as ./program, so that what the caller hands a program (the
// folder it sits in, suite's own folder) moves no count.  Removed, and all
// it holds, with the counter.
#ifndef SUITE_COUNT_FOLDER_H
#define SUITE_COUNT_FOLDER_H

#include <cstddef>
#include <string>

#include "error.h"

class CountFolder {
public:
    CountFolder() = default;
    CountFolder(const CountFolder &) = delete;
    CountFolder &operator=(const CountFolder &) = delete;
    ~CountFolder();

    // Makes the folder; an error that names it where it cannot be made.
    Status make();
    const std::string &path() const { return path_; }
    // The cell's folder: "<folder>/000012".
    std::string cell(std::size_t cell) const;
    // Makes the cell's folder and links the program at path into it as
    // ./program; empty where it is ready, else why not.  A program that is
    // not there is left for its run to find so.
    std::string ready(std::size_t cell, const std::string &path) const;

private:
    std::string path_;
};

// A file read whole, then removed; false where there was none.
bool take_file(const std::string &path, std::string &text);

#endif
