// SHA-256, for the digest of a program's code: fed in pieces, so that a
// large program is read a block at a time.
#ifndef SUITE_SHA256_H
#define SUITE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
public:
    Sha256();
    void add(const void *data, std::size_t size);
    void add(std::string_view s) { add(s.data(), s.size()); }
    // A number as eight bytes, little-endian, so that fields of any width
    // add alike.
    void add_number(std::uint64_t n);
    // The digest in 64 lower-case hex digits; the object is spent after it.
    std::string hex();

private:
    void block(const unsigned char *p);

    std::array<std::uint32_t, 8> h_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes added
};

#endif
