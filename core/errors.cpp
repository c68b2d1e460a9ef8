#include "core/errors.h"

#include <fmt/format.h>

namespace qdr {

namespace {
// Number 99 marks a message that speaks for itself.
std::string lf_errorText(int number, const std::string& message) {
    if (number == 99) return message;
    return fmt::format("{}: {}", number, message);
}
}  // namespace

UserErrorException::UserErrorException(int number, const std::string& message)
    : std::runtime_error(lf_errorText(number, message)) {}

}  // namespace qdr
