#pragma once
// Whether the process runs with administrator rights (an elevated token on Windows, root
// elsewhere).
namespace qdr::platform {

// False also when the process's rights cannot be read.
bool IsProcessElevated();

}  // namespace qdr::platform
