// Asking a tool about itself, before any program runs: finding it on PATH,
// and the first line it prints, as `valgrind --version` answers.  Started
// as programs are (spawn), within a time limit, and reaped.
#ifndef SUITE_ASK_H
#define SUITE_ASK_H

#include <string>
#include <vector>

#include "error.h"

// The file that PATH finds for name, as a shell would; empty where none.
std::string on_path(const std::string &name);

// The first line the command prints on standard output, its standard
// error dropped, within limit seconds; an error where it cannot be started,
// or prints nothing before it ends or the limit passes.
Status first_line(const std::vector<std::string> &words, double limit, std::string &line);

#endif
