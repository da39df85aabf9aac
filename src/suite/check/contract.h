// The contracts: what each program must print and, where defined, the status
// it must end with.
#ifndef SUITE_CONTRACT_H
#define SUITE_CONTRACT_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct Contract {
    const char *name;
    std::string_view reference; // the exact output, then "exit N" where the status is defined
};

std::span<const Contract> contracts();

struct Expected {
    std::string_view out;
    std::optional<int> status;
};

Expected expected(const Contract &c);

// A digest of a program's contract, its expected output and status: 16
// hex digits of FNV-1a.  Two checks whose digests differ held the program
// to different outputs.
std::string contract_digest(const Contract &c);

#endif
