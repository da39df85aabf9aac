/*
 * Holds the built-in contracts and derives from each what a run is checked against: the output and
 * optional exit status split from its reference text, and a digest that differs when the contract
 * does.
 */
#include "contract.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

std::span<const Contract> contracts()
{
    // Generated from programs/<name>.reference_output at configure time;
    // made at the first call rather than before main.
    static const Contract table[] = {
#include "contracts.inc"
    };
    return table;
}

Expected expected(const Contract &c)
{
    std::string_view ref = c.reference;
    Expected e{ref, std::nullopt};
    if (ref.empty() || ref.back() != '\n')
        return e;
    // For "ok\nexit 3\n", end is 9, the final newline, the newline before it is at 2, and the last
    // line "exit 3" spans 3 to 9; a one-line reference starts at 0.
    size_t end = ref.size() - 1;
    size_t nl = end == 0 ? std::string_view::npos : ref.rfind('\n', end - 1);
    size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view last = ref.substr(start, end - start);
    if (!last.starts_with("exit "))
        return e;
    std::string_view digits = last.substr(5);
    int status = 0;
    auto [end_of_number, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    // A leading plus or space, trailing text, or a value outside 0 to 255 leaves the whole
    // reference as output, with no status.
    if (error != std::errc() || end_of_number != digits.data() + digits.size() || status < 0 || status > 255)
        return e;
    // The output keeps the newline before "exit N": for "ok\nexit 3\n" it is "ok\n".
    e.out = ref.substr(0, start);
    e.status = status;
    return e;
}

std::string contract_digest(const Contract &c)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&h](std::string_view text) {
        for (char ch : text) {
            h ^= static_cast<unsigned char>(ch);
            h *= 0x100000001b3ULL;
        }
    };
    add(c.reference);
    if (!c.input.empty()) {
        add(std::string_view("\0input\0", 7));
        add(c.input_digest);
    }
    if (c.tolerance.any()) {
        add(std::string_view("\0tolerance\0", 11));
        add(c.tolerance.text());
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}
