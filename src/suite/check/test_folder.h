// A folder of a person's own tests, in the format of programs/: every
// <name>.reference_output under it, in subfolders too, is a contract, its
// name the path under the folder without the suffix ("arrays/negative"),
// and a <name>.input beside it the test's standard input.  Anything that
// would make a name leave the folder, two tests collide, or a file be read
// without end is refused, with what and where, before anything runs.
#ifndef SUITE_TEST_FOLDER_H
#define SUITE_TEST_FOLDER_H

#include <string>
#include <vector>

#include "contract.h"
#include "error.h"

// No contract a person writes comes near these.
constexpr long contract_most_bytes = 64L << 20;
constexpr long input_most_bytes = 1L << 30;

// Reads the tests under dir, in the order of their names' bytes.  Symbolic
// links are followed where they lead to a file or folder within dir; one
// that leads out of it, or a folder reached twice (a cycle), is refused.
Status read_tests(const std::string &dir, std::vector<Contract> &into);

// A contract's text as a file holds it: CRLF line ends read as LF.  An
// error where its last line reads as an exit status out of range.
Status contract_text(std::string text, std::string &reference);

#endif
