#pragma once
// The program's own error type: a number and a message folded into one text.
#include <stdexcept>
#include <string>

namespace qdr {

class UserErrorException : public std::runtime_error {
public:
    UserErrorException(int number, const std::string& message);
};

}  // namespace qdr
