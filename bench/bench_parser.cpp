// Parser generator benchmarks: LALR(1) table construction for an expression-and-
// statement grammar of about 70 rules (operators on twelve precedence levels, a
// dangling else, statement lists, declarations, functions) and for a grammar four
// times its size, plus the parse driver over programs of growing length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/LALRParser.h"
#include "parser/Lexer.h"
#include "parser/Lookaheads.h"
#include "parser/ParsingTable.h"

namespace {

// Rule texts: <name> is a non-terminal, one punctuation character a character
// terminal, "id" the identifier terminal, "num" the literal terminal, anything
// else a keyword. "$" is replaced by the copy's suffix in names and keywords.
struct RuleText {
    const char* text;
    // Level the rule brings to a conflict, on the same scale as the levels in kPrecedences; kNone
    // gives it no level.
    int16_t precedence;
};

constexpr int16_t kNone = kNoPrecedence;

// The levels settle the ambiguities. With "else" ahead after "if ( e ) s", the short rule has 16
// and "else" has 15, so the else binds tighter and stays with the nearest if. Unary minus has 2
// against 4 for the binary one, so -a + b groups as (-a) + b.
const RuleText kRules[] = {
    {"<program$> -> unit$ <stmts$>", kNone},
    {"<stmts$> -> <stmts$> <stmt$>", kNone},
    {"<stmts$> -> <stmt$>", kNone},
    {"<stmt$> -> { <stmts$> }", kNone},
    {"<stmt$> -> { }", kNone},
    {"<stmt$> -> <decl$> ;", kNone},
    {"<stmt$> -> <expr$> ;", kNone},
    {"<stmt$> -> ;", kNone},
    {"<stmt$> -> if$ ( <expr$> ) <stmt$>", 16},
    {"<stmt$> -> if$ ( <expr$> ) <stmt$> else$ <stmt$>", 15},
    {"<stmt$> -> while$ ( <expr$> ) <stmt$>", kNone},
    {"<stmt$> -> do$ <stmt$> while$ ( <expr$> ) ;", kNone},
    {"<stmt$> -> for$ ( <optexpr$> ; <optexpr$> ; <optexpr$> ) <stmt$>", kNone},
    {"<stmt$> -> break$ ;", kNone},
    {"<stmt$> -> continue$ ;", kNone},
    {"<stmt$> -> return$ <optexpr$> ;", kNone},
    {"<stmt$> -> print$ ( <args$> ) ;", kNone},
    {"<stmt$> -> <funcdef$>", kNone},
    {"<optexpr$> -> <expr$>", kNone},
    {"<optexpr$> ->", kNone},
    {"<decl$> -> <type$> id", kNone},
    {"<decl$> -> <type$> id = <expr$>", kNone},
    {"<decl$> -> <type$> id [ num ]", kNone},
    {"<type$> -> int$", kNone},
    {"<type$> -> float$", kNone},
    {"<type$> -> vec2$", kNone},
    {"<type$> -> vec3$", kNone},
    {"<type$> -> void$", kNone},
    {"<funcdef$> -> <type$> id ( <params$> ) { <stmts$> }", kNone},
    {"<funcdef$> -> <type$> id ( ) { <stmts$> }", kNone},
    {"<params$> -> <params$> , <param$>", kNone},
    {"<params$> -> <param$>", kNone},
    {"<param$> -> <type$> id", kNone},
    {"<expr$> -> id = <expr$>", 14},
    {"<expr$> -> id += <expr$>", 14},
    {"<expr$> -> id -= <expr$>", 14},
    {"<expr$> -> id *= <expr$>", 14},
    {"<expr$> -> id /= <expr$>", 14},
    {"<expr$> -> <expr$> ? <expr$> : <expr$>", 13},
    {"<expr$> -> <expr$> || <expr$>", 12},
    {"<expr$> -> <expr$> && <expr$>", 11},
    {"<expr$> -> <expr$> | <expr$>", 10},
    {"<expr$> -> <expr$> ^ <expr$>", 9},
    {"<expr$> -> <expr$> & <expr$>", 8},
    {"<expr$> -> <expr$> == <expr$>", 7},
    {"<expr$> -> <expr$> != <expr$>", 7},
    {"<expr$> -> <expr$> < <expr$>", 6},
    {"<expr$> -> <expr$> > <expr$>", 6},
    {"<expr$> -> <expr$> <= <expr$>", 6},
    {"<expr$> -> <expr$> >= <expr$>", 6},
    {"<expr$> -> <expr$> << <expr$>", 5},
    {"<expr$> -> <expr$> >> <expr$>", 5},
    {"<expr$> -> <expr$> + <expr$>", 4},
    {"<expr$> -> <expr$> - <expr$>", 4},
    {"<expr$> -> <expr$> * <expr$>", 3},
    {"<expr$> -> <expr$> / <expr$>", 3},
    {"<expr$> -> <expr$> % <expr$>", 3},
    {"<expr$> -> - <expr$>", 2},
    {"<expr$> -> ! <expr$>", 2},
    {"<expr$> -> ~ <expr$>", 2},
    {"<expr$> -> ( <type$> ) <expr$>", 2},
    {"<expr$> -> <expr$> . id", kNone},
    {"<expr$> -> id [ <expr$> ]", kNone},
    {"<expr$> -> ( <expr$> )", kNone},
    {"<expr$> -> id ( <args$> )", kNone},
    {"<expr$> -> id ( )", kNone},
    {"<expr$> -> vec2$ ( <args$> )", kNone},
    {"<expr$> -> vec3$ ( <args$> )", kNone},
    {"<expr$> -> id", kNone},
    {"<expr$> -> num", kNone},
    {"<args$> -> <args$> , <expr$>", kNone},
    {"<args$> -> <expr$>", kNone},
};

// Lookahead precedences shared by every copy (lower binds tighter).
const struct {
    const char* terminal;
    int16_t level;
    // Decides when the rule and the lookahead have the same level: in a - b - c both sides have 4,
    // and Left groups it as (a - b) - c, while Right turns a = b = c into a = (b = c).
    Associativity associativity;
} kPrecedences[] = {
    {".", 1, Associativity::Left},   {"[", 1, Associativity::Left},    {"*", 3, Associativity::Left},
    {"/", 3, Associativity::Left},   {"%", 3, Associativity::Left},    {"+", 4, Associativity::Left},
    {"-", 4, Associativity::Left},   {"<<", 5, Associativity::Left},   {">>", 5, Associativity::Left},
    {"<", 6, Associativity::Left},   {">", 6, Associativity::Left},    {"<=", 6, Associativity::Left},
    {">=", 6, Associativity::Left},  {"==", 7, Associativity::Left},   {"!=", 7, Associativity::Left},
    {"&", 8, Associativity::Left},   {"^", 9, Associativity::Left},    {"|", 10, Associativity::Left},
    {"&&", 11, Associativity::Left}, {"||", 12, Associativity::Left},  {"?", 13, Associativity::Right},
    {"=", 14, Associativity::Right}, {"+=", 14, Associativity::Right}, {"-=", 14, Associativity::Right},
    {"*=", 14, Associativity::Right}, {"/=", 14, Associativity::Right}, {"else", 15, Associativity::None},
};

// The two-character operators that kRules uses as single terminals. BM_Parse registers them with
// the lexer before tokenizing, so that "<=" arrives as one token and not as "<" and "=". An
// operator of this kind added to kRules has to be added here too if the parsed program uses it.
const char* const kOperatorTokens[] = {"==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "+=", "-=", "*=", "/="};

// Turns the rule texts into symbols and rules once, so that the benchmarks can install the
// finished grammar without timing the text handling. The symbols are made against the name tables
// held here, so the non-terminal table has to go along with the rules.
struct BenchGrammar {
    NameTable nonTerminals;
    NameTable keywords;
    SmallVector<GrammarRule, 32> rules;
    PrecedenceMap precedences;
    Symbol start;

    // The suffix goes in first, so the tests below see the final name. With suffix "2", <expr$>
    // becomes the non-terminal expr2 and while$ the keyword while2, whereas id, num and the
    // operators carry no $ and are shared by the copies.
    Symbol word(std::string text, const std::string& suffix) {
        // Each round removes one $, and the suffix is empty or made of digits, so the loop ends.
        for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, suffix);
        // Both brackets are required, so the operators <, <=, << and > fall through to the
        // terminals below.
        if (text.size() > 2 && text.front() == '<' && text.back() == '>') {
            return Symbol::nonTerminal(std::string_view(text).substr(1, text.size() - 2), nonTerminals);
        }
        if (text == "id") return Symbol::special(SymbolKind::Identifier);
        if (text == "num") return Symbol::special(SymbolKind::Literal);
        if (text.size() == 1 && Lexer::symbolCharacterSet().test(text[0])) return Symbol::character(text[0]);
        return Symbol::keyword(text, keywords);
    }

    void addRule(int32_t number, const char* text, int16_t precedence, const std::string& suffix) {
        std::vector<std::string> words;
        std::string current;
        // The loop header has no end condition because the terminating zero must first flush the
        // last word; the break follows that. The test for an empty word lets repeated blanks pass.
        for (const char* c = text;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!current.empty()) words.push_back(current);
                current.clear();
                if (*c == '\0') break;
            } else {
                current += *c;
            }
        }
        // This reference stays valid below because word() changes the name tables only and never
        // adds to rules.
        GrammarRule& rule = rules.emplaceBack();
        rule.number = number;
        rule.precedence = precedence;
        rule.left = word(words[0], suffix);
        // words[1] is the arrow, hence the start at 2. For "<optexpr$> ->" there are just two
        // words, so the loop does not run and the right side stays empty.
        for (size_t i = 2; i < words.size(); ++i) rule.right.pushBack(word(words[i], suffix));
    }

    // `copies` copies of the grammar, each entered by its own "unit" keyword.
    explicit BenchGrammar(int copies) {
        // Numbers run on across the copies. With four copies the first top rule is 1 and the 72
        // rules of its copy are 2 to 73, the next top rule is 74, and the total is 4 * 73 = 292.
        int32_t number = 1;
        const bool single = copies == 1;
        for (int copy = 0; copy < copies; ++copy) {
            const std::string suffix = single ? "" : std::to_string(copy);
            // "<top>" has no $, so the copies share it as their common start symbol, and the
            // keywords unit0, unit1 and so on tell after one token which copy is meant.
            if (!single) addRule(number++, "<top> -> <program$>", kNone, suffix);
            for (const RuleText& rule : kRules) addRule(number++, rule.text, rule.precedence, suffix);
        }
        // Done after the rules, when their left sides have already passed this name through
        // nonTerminals. A single copy has an empty suffix, so its start is plain "program".
        start = Symbol::lookup(single ? "program" : "top", nonTerminals);
        for (const auto& entry : kPrecedences) {
            // "else" is the one entry here that is spelled with a suffix in the rules. Several
            // copies have else0, else1 and so on, and each needs the level, or the dangling else
            // would be unresolved in that copy.
            if (std::string_view(entry.terminal) == "else" && !single) {
                for (int copy = 0; copy < copies; ++copy) {
                    precedences[word("else$", std::to_string(copy))] = Precedence{entry.level, entry.associativity};
                }
                continue;
            }
            precedences[word(entry.terminal, "")] = Precedence{entry.level, entry.associativity};
        }
    }

    // Const, so that one grammar can be installed in a new parser in each iteration.
    Result install(LALRParser& parser) const { return parser.setGrammar(rules, nonTerminals, start, &precedences); }
};

void reportFailure(benchmark::State& state, const Result& result) {
    state.SkipWithError(("grammar failed: " + result.message).c_str());
}

// Times the whole installation, including the construction and destruction of the parser. A first
// installation outside the loop catches a faulty grammar and supplies the table sizes for the
// counters.
void BM_BuildTables(benchmark::State& state) {
    const BenchGrammar grammar(static_cast<int>(state.range(0)));
    LALRParser probe;
    Result result = grammar.install(probe);
    if (result.failed()) {
        reportFailure(state, result);
        return;
    }
    // Read only after a successful installation, since both pointers are followed without a test.
    const ParsingTable& table = *probe.grammar()->table;
    size_t actions = 0;
    for (const auto& [s, row] : table.action) actions += row.size();
    state.counters["rules"] = static_cast<double>(grammar.rules.size());
    state.counters["states"] = static_cast<double>(table.action.size());
    state.counters["actions"] = static_cast<double>(actions);
    for (auto _ : state) {
        LALRParser parser;
        Result built = grammar.install(parser);
        benchmark::DoNotOptimize(built.code);
        benchmark::DoNotOptimize(parser.grammar());
    }
}
BENCHMARK(BM_BuildTables)->Arg(1)->Arg(4)->ArgName("copies")->Unit(benchmark::kMicrosecond);

// The table construction alone (Grammar::buildParsingTable), without the intake.
void BM_BuildTablesOnly(benchmark::State& state) {
    const BenchGrammar source(static_cast<int>(state.range(0)));
    // Filled by hand with what install() would pass to a parser, so that setRules() stays outside
    // the timed loop.
    Grammar grammar;
    grammar.nonTerminalNames = source.nonTerminals;
    grammar.start = source.start;
    grammar.precedences = source.precedences;
    Result result = grammar.setRules(source.rules, 0);
    if (result.failed()) {
        reportFailure(state, result);
        return;
    }
    LALRParser parser;
    for (auto _ : state) {
        result = grammar.buildParsingTable(parser);
        benchmark::DoNotOptimize(result.code);
        // Drops the finished table, so that the next round does not start with it in place. The
        // release is part of the measured time.
        grammar.table.reset();
    }
}
BENCHMARK(BM_BuildTablesOnly)->Arg(1)->Arg(4)->ArgName("copies")->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// For comparison: the same construction done the textbook way, on hash sets of
// items: an LR(0) goto and closure for every symbol in every state, an LR(1)
// closure per kernel item for the lookaheads, propagation in passes, and an LR(1)
// goto for every symbol in every state to find the transitions by core.

struct PairHash {
    // Mixes the state number into the item's hash, because the same item can be a target in more
    // than one state.
    size_t operator()(const std::pair<int32_t, LR0Item>& pair) const {
        return static_cast<size_t>(fnv1aOfBytes(static_cast<uint32_t>(pair.first), 4) ^ pair.second.hash());
    }
};

// What is known about one kernel item of one state: the lookaheads found so far, and the kernel
// items in successor states, given as state number and item, that must receive all of them as
// well.
struct LookaheadEntry {
    FlatHashSet<std::pair<int32_t, LR0Item>, PairHash> targets;
    SymbolSet lookaheads;
};

// Runs the construction in four steps: the LR(0) states, the discovery of lookaheads, their
// propagation, and the LR(1) transitions matched by core. The builder must already be built, as
// its collection, closure and goto are used here. The result is the number of transitions found,
// which gives the caller a value that depends on the work.
size_t buildLiterally(const LALRTableBuilder& builder) {
    const LR0Collection& lr0 = builder.collection();
    const DenseGrammar& dense = builder.dense();
    // A marker that no rule text produces. Where it turns up in a closure, the lookahead was
    // inherited from the kernel item and not generated by the grammar.
    const Symbol probe = Symbol::special(SymbolKind::FreeSymbol);

    // LR(0) collection, states found by content.
    std::vector<LR0ItemSet> states;
    // Several ids may share a hash, so a hit counts only after the item sets themselves have been
    // compared.
    std::unordered_multimap<uint64_t, int32_t> stateIds;
    std::vector<std::vector<std::pair<Symbol, int32_t>>> transitions;
    // Returns the number of an equal state or appends the set as a new one. states and transitions
    // grow together, so one index serves both.
    auto findOrAdd = [&](LR0ItemSet&& set) {
        const uint64_t hash = itemSetHash(set);
        auto range = stateIds.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it) {
            if (sameItems(states[static_cast<size_t>(it->second)], set)) return it->second;
        }
        const int32_t id = static_cast<int32_t>(states.size());
        stateIds.emplace(hash, id);
        states.push_back(std::move(set));
        transitions.emplace_back();
        return id;
    };
    LR0ItemSet start;
    start.insert(lr0.item(0));
    findOrAdd(lr0.closure(start));
    // The list serves as its own work queue: findOrAdd() appends states while the loop runs, and
    // the size is read again each time. An index is used because appending may move the elements.
    for (size_t s = 0; s < states.size(); ++s) {
        for (const Symbol& symbol : dense.symbols) {
            LR0ItemSet next = lr0.goTo(states[s], symbol);
            if (next.empty()) continue;
            // Kept as a separate statement: findOrAdd() may enlarge transitions, so transitions[s]
            // must not be evaluated before it returns.
            const int32_t target = findOrAdd(std::move(next));
            transitions[s].emplace_back(symbol, target);
        }
    }

    // Lookaheads: discovery with the probe, then propagation in passes.
    std::vector<FlatHashMap<LR0Item, LookaheadEntry, LR0ItemHash>> table(states.size());
    for (size_t s = 0; s < states.size(); ++s) {
        // The bare index expression creates an empty entry. The propagation below looks up entries
        // while it walks a table, and a state can be its own target, so each kernel item needs its
        // entry beforehand; an insertion there would disturb the walk.
        for (const LR0Item& item : LR0Collection::kernel(states[s])) table[s][item];
    }
    // The end of the input is the only lookahead put in by hand; the others come from discovery
    // and propagation.
    table[0][lr0.item(0)].lookaheads.insert(Symbol::special(SymbolKind::EndOfStream));
    for (size_t h = 0; h < states.size(); ++h) {
        for (const LR0Item& kernel : LR0Collection::kernel(states[h])) {
            LR1ItemSet seed;
            seed.insert(LR1Item{kernel, probe});
            const LR1ItemSet closed = builder.closure(seed);
            for (const auto& [symbol, target] : transitions[h]) {
                for (const LR1Item& item : closed) {
                    if (item.isComplete() || item.nextSymbol() != symbol) continue;
                    const LR0Item moved{item.core.production, item.core.productionIndex, item.core.dot + 1};
                    // From the kernel item expr -> ( . expr ), the closure yields expr -> . id
                    // with lookahead ")". That one is generated, so it goes straight to the
                    // target. The kernel item itself still carries the probe, so only a link is
                    // recorded and its lookaheads follow later.
                    if (item.lookahead == probe) {
                        table[h][kernel].targets.insert({target, moved});
                    } else {
                        table[static_cast<size_t>(target)][moved].lookaheads.insert(item.lookahead);
                    }
                }
            }
        }
    }
    // A lookahead may have to cross several states, and one pass need not carry it all the way.
    // The passes repeat until none of the sets has grown; sets only gain members from a finite
    // stock of terminals, so this ends.
    for (bool grown = true; grown;) {
        grown = false;
        for (size_t h = 0; h < states.size(); ++h) {
            for (auto& [kernel, entry] : table[h]) {
                for (const auto& [target, moved] : entry.targets) {
                    SymbolSet& into = table[static_cast<size_t>(target)][moved].lookaheads;
                    const size_t before = into.size();
                    into.insert(entry.lookaheads.begin(), entry.lookaheads.end());
                    grown = grown || into.size() != before;
                }
            }
        }
    }

    // Closed LR(1) states, their cores, and the transitions found by core.
    std::vector<LR1ItemSet> closedStates;
    std::unordered_multimap<uint64_t, int32_t> coreIds;
    std::vector<LR0ItemSet> cores;
    // Expands each kernel item into one LR(1) item per lookahead and closes the set. The results
    // are stored in state order, so an index into closedStates or cores is the state number.
    for (size_t s = 0; s < states.size(); ++s) {
        LR1ItemSet items;
        for (const auto& [kernel, entry] : table[s]) {
            for (const Symbol& lookahead : entry.lookaheads) items.insert(LR1Item{kernel, lookahead});
        }
        closedStates.push_back(builder.closure(items));
        cores.push_back(LALRTableBuilder::coresOf(closedStates.back()));
        coreIds.emplace(itemSetHash(cores.back()), static_cast<int32_t>(s));
    }
    size_t found = 0;
    for (const Symbol& symbol : dense.symbols) {
        for (size_t s = 0; s < closedStates.size(); ++s) {
            const LR1ItemSet next = builder.goTo(closedStates[s], symbol);
            if (next.empty()) continue;
            const LR0ItemSet core = LALRTableBuilder::coresOf(next);
            auto range = coreIds.equal_range(itemSetHash(core));
            for (auto it = range.first; it != range.second; ++it) {
                // The hash only narrows the choice, the comparison confirms it. The break makes
                // each pair of state and symbol count at most once.
                if (sameItems(cores[static_cast<size_t>(it->second)], core)) {
                    ++found;
                    break;
                }
            }
        }
    }
    return found;
}

// The builder's own run happens once, before the loop, so the figure covers buildLiterally()
// alone.
void BM_BuildTablesTextbook(benchmark::State& state) {
    const BenchGrammar source(static_cast<int>(state.range(0)));
    Grammar grammar;
    grammar.nonTerminalNames = source.nonTerminals;
    grammar.start = source.start;
    grammar.precedences = source.precedences;
    Result result = grammar.setRules(source.rules, 0);
    GrammarInfo info(grammar, true);
    LALRTableBuilder builder(info);  // supplies FIRST sets, numbering and the item-set operations
    // Skipped if the rules were refused, so that the one test below reports a failure of either
    // step.
    if (!result.failed()) result = builder.build();
    if (result.failed()) {
        reportFailure(state, result);
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildLiterally(builder));
    }
}
BENCHMARK(BM_BuildTablesTextbook)->Arg(1)->ArgName("copies")->Unit(benchmark::kMillisecond);

// A program of `count` statements mixing declarations, assignments with
// operators of every level, nested if/else and loops.
std::string program(int count) {
    // "unit" is the entry keyword of the single-copy grammar, where the suffix is empty.
    std::string text = "unit\n";
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0: text += "int a" + std::to_string(i) + " = b * (c + 3) - d / 2;\n"; break;
        case 1: text += "if (a < b && c != d) x = y << 2; else { z += v.x * -w; }\n"; break;
        case 2: text += "while (i <= 10 || !done) { i = i + 1; print(i, f(i, 2)); }\n"; break;
        // Two ifs and one else: the else belongs to if (q), which exercises the levels 15 and 16.
        default: text += "for (i = 0; i < n; i += 1) if (p) if (q) r = s ? t : u; else w = 1;\n"; break;
        }
    }
    return text;
}

// Times the parse driver and the release of its tree. Tables and tokens are made once beforehand,
// and the same token list is parsed in each iteration.
void BM_Parse(benchmark::State& state) {
    const BenchGrammar grammar(1);
    LALRParser parser;
    Result result = grammar.install(parser);
    if (result.failed()) {
        reportFailure(state, result);
        return;
    }
    Lexer lexer;
    for (const char* token : kOperatorTokens) lexer.addPredefinedToken(token, TokenType::Predefined);
    const std::string text = program(static_cast<int>(state.range(0)));
    TokenList tokens;
    lexer.tokenize(result, text, tokens, 1, 0);
    if (result.failed()) {
        reportFailure(state, result);
        return;
    }
    for (auto _ : state) {
        ValueResult<ParseTreeNode*> tree = parser.parse(tokens);
        if (tree.failed()) {
            state.SkipWithError(tree.result.message.c_str());
            break;
        }
        // The tree belongs to the caller. Without this each iteration would leave a whole tree
        // behind.
        delete tree.value;
    }
    // Counts tokens, not statements, so the rate can be compared between program lengths.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * tokens.size());
    state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(BM_Parse)->Arg(100)->Arg(1000)->Arg(10000)->ArgName("statements")->Unit(benchmark::kMicrosecond);

// Machine calibration for reading the figures above: 10000 inserts into a
// std::unordered_map<int, int> (a few hundred microseconds on a typical desktop
// core would be unusual; tens of microseconds are usual).
void BM_BaselineHashMapInserts(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<int, int> map;
        // The factor 7 spreads the keys from 0 to 69993 without repeating one, so each step is a
        // real insertion.
        for (int i = 0; i < 10000; ++i) map[i * 7] = i;
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_BaselineHashMapInserts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
