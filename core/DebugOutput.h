// The platform's debugger-output channel: one zero-terminated text per call. On Linux
// the nearest equivalent is the system log, so each text becomes one record at debug
// priority under the identity "kelv" (nothing happens when no system log runs).
#pragma once

// Sends one text to the debugger output. Null and empty texts are not sent.
void writeDebugOutput(const char* text);
