// The platform's debugger-output channel: one zero-terminated text per call. On Linux
// the nearest equivalent is the system log, so each text becomes one record at debug
// priority under the identity "kelv" (nothing happens when no system log runs). Bytes
// that are neither printable ASCII, a tab nor a line feed are sent as "\x" and two hex
// digits (core/EscapedText.h), as on the console.
#pragma once

// Sends one text to the debugger output. Null and empty texts are not sent.
void writeDebugOutput(const char* text);
