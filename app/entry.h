#pragma once
// The process entry, as on Windows: one instance at a time, the log, then the application.
#include "app/win32_api.h"

// Returns -1 when another instance runs, else the result of the application main.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
