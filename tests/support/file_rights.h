#pragma once
// Who may open a file the program made private to the user.
#include <filesystem>

namespace hmor::test {

// Whether only the user may open the file: mode 0600, or on Windows a list of rights that grants
// access to the user and to the system's own account, to no one else (Wine adds the system's
// account to the one entry the program writes).
bool onlyTheUserMayOpen(const std::filesystem::path& path);

}  // namespace hmor::test
