// The parser object: grammar intake and installation, rule lookup.
#include "parser/LALRParser.h"

// Keeps one installed grammar and replaces it only as a whole: setGrammar fills a fresh Grammar,
// and buildAndInstall moves it into grammar_ once its tables are built.
LALRParser::LALRParser() = default;

LALRParser::~LALRParser() = default;

void LALRParser::setLog(uint64_t context, ProgressLog* log) {
    logClient_.context = context;
    logClient_.log = log;
}

Result LALRParser::setGrammar(std::span<const GrammarRule> rules, const NameTable& nonTerminals,
                              const Symbol& start, const PrecedenceMap* precedences) {
    auto grammar = std::make_unique<Grammar>();
    grammar->nonTerminalNames = nonTerminals;
    // Checked against the grammar's own copy of the names, which must therefore be assigned first.
    if (start.isValid(grammar->nonTerminalNames)) {
        grammar->start = start;
    }
    if (precedences != nullptr) {
        // Must precede setRules, which re-keys these entries; passing flags 0 there keeps them
        // from being cleared.
        grammar->precedences = *precedences;
    }
    Result result = grammar->setRules(rules, 0);
    if (result.failed()) {
        return result;
    }
    return buildAndInstall(std::move(grammar));
}

Result LALRParser::buildAndInstall(std::unique_ptr<Grammar> grammar) {
    // The dumps go out only when a log wants level 0 at this moment.
    if (logClient_.isEnabled(0)) {
        grammar->dumpRules(logClient_, 0);
    }
    Result result = grammar->buildParsingTable(*this);
    if (result.failed()) {
        return result;
    }
    if (logClient_.isEnabled(0)) {
        grammar->dumpTables(logClient_, 0);
    }
    // Destroys the previous grammar, so pointers obtained earlier from grammar() or findRule
    // become invalid.
    grammar_ = std::move(grammar);
    return Result();
}

const GrammarRule* LALRParser::findRule(int32_t number) const {
    if (!grammar_) {
        return nullptr;
    }
    for (const GrammarRule& rule : grammar_->rules) {
        if (rule.number == number) {
            return &rule;
        }
    }
    return nullptr;
}
