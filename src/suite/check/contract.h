// The contracts: what each program must print and, where defined, the status
// it must end with; the nine built in, or a person's own tests read from a
// folder (test_folder.h), with the standard input each is given and the
// tolerance its numbers are held to.
#ifndef SUITE_CONTRACT_H
#define SUITE_CONTRACT_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compare.h"

struct Contract {
    std::string name;      // "skerrow"; a test's path under its folder, "arrays/negative"
    std::string reference; // the exact output, then "exit N" where the status is defined
    std::string input{};   // the file that is its standard input; empty: /dev/null
    std::string input_digest{}; // of that file's bytes
    Tolerance tolerance{};  // none: held byte for byte
    // Expected to fail, as lit's XFAIL: a failure is no failure of the
    // check, and a pass is (not part of the digest: the contract is the same).
    bool expected_to_fail = false;
};

// The nine programs' contracts, built into suite.
std::span<const Contract> contracts();

struct Expected {
    std::string_view out;
    std::optional<int> status;
};

Expected expected(const Contract &c);

// A digest of a program's contract: 16 hex digits of FNV-1a of its
// expected output and status, and of its input's digest and its tolerance
// where it has them (so that a contract without either keeps the digest it
// always had).  Two checks whose digests differ held the program to
// different contracts.
std::string contract_digest(const Contract &c);

#endif
