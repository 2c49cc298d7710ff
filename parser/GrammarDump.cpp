// The rule list of a grammar as log records.
#include "parser/Grammar.h"

void Grammar::dumpRules(const LogClient& client, int32_t level) const {
    for (size_t i = 0; i < rules.size(); ++i) {
        const std::string text = rules[i].toString();
        if (text.empty()) {
            client.logMessage(level, "[%d]: <EMPTY>", static_cast<int>(i));
        } else {
            client.logMessage(level, "[%d]: %s", static_cast<int>(i), text.c_str());
        }
    }
}
