// Turning a validated grammar into its ParsingTable: the working record of one
// construction.
#pragma once

#include <memory>

#include "parser/Lookaheads.h"
#include "parser/ParsingTable.h"

struct TableBuildContext {
    std::unique_ptr<LALRTableBuilder> builder;  // replaced when a new construction starts
    std::shared_ptr<ParsingTable> table;        // the result, set only on success

    std::shared_ptr<ParsingTable> getTable() const { return table; }
    LALRTableBuilder* getBuilder() const { return builder.get(); }
};
