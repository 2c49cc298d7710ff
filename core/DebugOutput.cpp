// writeDebugOutput on top of syslog.
#include "core/DebugOutput.h"

#include <string>

#include "core/EscapedText.h"

#if defined(__unix__) || defined(__APPLE__)
#include <syslog.h>

void writeDebugOutput(const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    // The identity must stay valid while the log is open: a string literal does.
    static const bool opened = [] {
        openlog("kelv", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_DEBUG, "%s", escapeText(text, LineFeeds::Keep).c_str());
}
#else
#include <cstdio>

void writeDebugOutput(const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    std::fputs(escapeText(text, LineFeeds::Keep).c_str(), stderr);
}
#endif
