// The one error type of the program: an exception carrying a user-facing
// Czech message as UTF-8.
#pragma once

#include <stdexcept>
#include <string>

class QraError : public std::runtime_error {
public:
    explicit QraError(const std::string& utf8Message) : std::runtime_error(utf8Message) {}
};
