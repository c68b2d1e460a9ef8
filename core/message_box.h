#pragma once
// A message box for the user, also written to the log as a warning line.
#include <string_view>

#include "platform/shell.h"

namespace qdr {

using MessageBoxIcon = platform::MessageBoxIcon;

inline constexpr std::string_view programShortName = "HMOR";

// Logs the text as a warning and shows it with the caption `programShortName`.
void gf_messageBox(std::string_view text, MessageBoxIcon icon);

}  // namespace qdr
