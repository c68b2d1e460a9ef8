#pragma once
// Whether the process runs with administrator rights (an elevated token; root here).
namespace qdr::platform {

// False also when the process's rights cannot be read.
bool IsProcessElevated();

}  // namespace qdr::platform
