// The parsing table as the driver reads it during one parse: ACTION and GOTO as
// arrays indexed by dense state ids and small column numbers, so a step is two
// array reads instead of two hash probes. Built from the table at the start of
// every parse, so it always shows the table as it is at that moment: from its
// compact form while the hashed rows were never made, else from the rows.
//
// Columns: every terminal that an input token can stand for and that some ACTION
// row names gets one column (<E-O-S>, <IDENTIFIER>, <LITERAL>, each character and
// each keyword; read off the compact form, every terminal of the grammar that a
// token can stand for); every distinct left side of a production gets one GOTO
// column. A column that no row names holds Error in every row.
// ACTION keys that no token can ever equal (a non-terminal, a keyword spelled
// unlike the grammar's keyword table) can never be looked up and are left out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "parser/Grammar.h"
#include "parser/ParsingTable.h"
#include "parser/Symbol.h"

// Dense number of a parse state during one parse. Ids are the state numbers
// themselves when those are small, else numbers handed out in order of appearance.
using StateId = int32_t;
using TerminalColumn = int32_t;
inline constexpr TerminalColumn kNoColumn = -1;

class ParseDriverTables {
public:
    // An ACTION entry: its kind, and for a Shift the dense id of the target state
    // (whose number is the stored target), for any other kind the stored target.
    // No member initialisers: rows are allocated unset and set when first read.
    struct Action {
        ActionKind kind;
        int32_t value;
    };
    // A GOTO entry: the dense id of the target state, or kNoGoto.
    static constexpr StateId kNoGoto = -1;
    // What a reduction by one production needs.
    struct Reduction {
        const GrammarRule* rule = nullptr;
        uint32_t length = 0;  // right-side symbols popped (0 for a lone <EPSILON>)
        int32_t gotoColumn = 0;
    };

    ParseDriverTables(const ParsingTable& table, const Grammar& grammar);

    StateId startState() const { return idOf(0); }
    int32_t stateNumber(StateId id) const { return identityIds_ ? id : numbers_[static_cast<size_t>(id)]; }
    uint32_t stateCount() const { return stateCount_; }

    TerminalColumn endColumn() const { return endColumn_; }
    TerminalColumn identifierColumn() const { return identifierColumn_; }
    TerminalColumn literalColumn() const { return literalColumn_; }
    TerminalColumn characterColumn(char c) const { return characterColumns_[static_cast<unsigned char>(c)]; }
    TerminalColumn keywordColumn(int32_t keyword) const {
        return keyword >= 0 && static_cast<size_t>(keyword) < keywordColumns_.size()
                   ? keywordColumns_[static_cast<size_t>(keyword)]
                   : kNoColumn;
    }
    // The terminal of a column (a key of the ACTION table).
    const Symbol& columnSymbol(TerminalColumn column) const { return columnSymbols_[static_cast<size_t>(column)]; }

    // Makes the rows of a state readable; the driver calls it for every state it
    // pushes, so action and goTo below only ever read states it has reached.
    void reach(StateId state) const {
        if (!rowSet_[static_cast<size_t>(state)]) setRow(state);
    }

    // The entry, or the Error action for a column no row names (of a reached state).
    const Action& action(StateId state, TerminalColumn column) const {
        if (column < 0) return kErrorEntry;
        return actions_[static_cast<size_t>(state) * columnCount_ + static_cast<size_t>(column)];
    }
    // The ParserAction an entry stands for (as the table stores it).
    ParserAction storedAction(const Action& entry) const {
        return ParserAction{entry.kind, entry.kind == ActionKind::Shift ? stateNumber(entry.value) : entry.value};
    }
    // The GOTO entry of a reached state.
    StateId goTo(StateId state, int32_t gotoColumn) const {
        return gotos_[static_cast<size_t>(state) * gotoColumnCount_ + static_cast<size_t>(gotoColumn)];
    }
    // Null for an index outside the production list.
    const Reduction* reduction(int32_t production) const {
        return production >= 0 && static_cast<size_t>(production) < reductions_.size()
                   ? &reductions_[static_cast<size_t>(production)]
                   : nullptr;
    }

private:
    static const Action kErrorEntry;

    // The reductions by production, and the distinct left sides (one GOTO column each).
    std::vector<const Symbol*> numberReductions(const ParsingTable& table);
    static int32_t leftColumn(const std::vector<const Symbol*>& lefts, const Symbol& symbol);
    void readCompact(const CompactTable& compact, const Grammar& grammar, const std::vector<const Symbol*>& lefts);
    // Sets the ACTION and GOTO rows of a state from the compact table.
    void setRow(StateId state) const;
    void readRows(const ParsingTable& table, const Grammar& grammar, const std::vector<const Symbol*>& lefts);
    void numberStates(const ParsingTable& table);
    StateId idOf(int32_t number) const;
    TerminalColumn columnOf(const Symbol& key, const Grammar& grammar);
    TerminalColumn addColumn(TerminalColumn& slot, const Symbol& symbol);

    bool identityIds_ = true;
    uint32_t stateCount_ = 0;
    std::vector<int32_t> numbers_;                            // by id, when not the identity
    FlatHashMap<int32_t, StateId, StateHash> ids_;            // number to id, when not the identity

    TerminalColumn endColumn_ = kNoColumn;
    TerminalColumn identifierColumn_ = kNoColumn;
    TerminalColumn literalColumn_ = kNoColumn;
    std::array<TerminalColumn, 256> characterColumns_;
    std::vector<TerminalColumn> keywordColumns_;  // by keyword index
    std::vector<Symbol> columnSymbols_;
    size_t columnCount_ = 0;
    size_t gotoColumnCount_ = 0;
    // stateCount_ rows of columnCount_ ACTION entries and of gotoColumnCount_ GOTO
    // entries. Read off the rows of the table, they are all set at once; read off
    // the compact table, a state's rows are set when the parse first reaches it (a
    // parse meets few of the states), and the rest of the memory is never touched.
    std::unique_ptr<Action[]> actions_;
    std::unique_ptr<StateId[]> gotos_;
    mutable std::vector<uint8_t> rowSet_;  // by state id
    const CompactTable* compact_ = nullptr;  // the source of unset rows
    std::vector<TerminalColumn> terminalColumns_;  // by dense terminal number
    std::vector<int32_t> gotoColumns_;             // by dense symbol number, -1: no GOTO column
    std::vector<Reduction> reductions_;  // by production index
};
