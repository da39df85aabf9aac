/*
 * Builds an Error's message, and an Error from the current errno.
 */
#include "error.h"

#include <cerrno>
#include <cstring>
#include <utility>

std::string Error::message() const
{
    return code == 0 ? what : what + ": " + std::strerror(code);
}

Error system_error(std::string what)
{
    return Error{std::move(what), errno};
}
