// Grammars from text: the input's first line is a token text, every further line a
// rule text. The rules go into setGrammarFromText; when they make a grammar, the
// token text is parsed with it. A failed grammar must leave the parser's previous
// grammar in force, and a second parse of the same text must give the same outcome.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "parser/LALRParser.h"
#include "parser/ParseTree.h"

namespace {

// Line feeds split the input; at most this many rules keep a run short.
constexpr size_t kMaxRules = 64;

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() <= kMaxRules) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines = splitLines(input);
    if (lines.size() < 2) return 0;
    const std::string_view tokens = lines.front();
    std::vector<std::string_view> rules(lines.begin() + 1, lines.end());

    LALRParser parser;
    const std::string_view known[] = {"<top> -> <sum>", "<sum> -> <sum> + <num>", "<sum> -> <num>", "<num> -> <literal>"};
    if (parser.setGrammarFromText(known, "").failed()) fuzz::fail("the known grammar was refused");

    const Result built = parser.setGrammarFromText(rules, "", size % 2);
    if (built.failed()) {
        // The known grammar stays in force: "1 + 2" still parses.
        ValueResult<ParseTreeNode*> kept = parser.parseText("1 + 2");
        std::unique_ptr<ParseTreeNode> tree(kept.value);
        if (kept.failed()) fuzz::fail("a failed grammar replaced the previous one", fuzz::describe(built));
        return 0;
    }

    ValueResult<ParseTreeNode*> first = parser.parseText(tokens);
    std::unique_ptr<ParseTreeNode> firstTree(first.value);
    ValueResult<ParseTreeNode*> second = parser.parseText(tokens);
    std::unique_ptr<ParseTreeNode> secondTree(second.value);
    if (first.result != second.result || (firstTree == nullptr) != (secondTree == nullptr))
        fuzz::fail("two parses of one text differ", fuzz::describe(first.result) + " / " + fuzz::describe(second.result));
    return 0;
}
