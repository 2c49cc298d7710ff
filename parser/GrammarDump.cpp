// The rule list and the tables of a grammar as log records.
#include "parser/Grammar.h"

#include "core/Timestamp.h"
#include "parser/ParsingTable.h"

// Logs a grammar in two steps that LALRParser::buildAndInstall places around the table build: the
// rules before it, the tables after it.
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

void Grammar::dumpTables(const LogClient& client, int32_t level) const {
    LogClient target = client;
    {
        // The inner block ends the stream, and with it the '=' line, before the tables write their
        // own records.
        ProgressStream out(&target, level);
        out << Repeat('=', 80) << std::flush;
    }
    if (table) {
        table->dump(client, level);
    }
}
