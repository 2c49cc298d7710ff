// The text by which build errors show a parse node.
#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/ParseNodeAccess.h"

// The raw pointer is wrapped so that both kinds of parse tree share one formatter, and null gives
// the same text on either path.
std::string KELVFrontend::parseTreeText(const ParseTreeNode* node) const {
    if (node == nullptr) return "<null-node>";
    return nodeText(PointerParseNode(node));
}

template <typename Node>
std::string KELVFrontend::nodeText(const Node& node) const {
    if (node.isNull()) return "<null-node>";
    std::string text;
    const int32_t id = node.id();
    // A negative id gets no bracketed number, but its name is still looked up below.
    if (id >= 0) {
        text += '[';
        text += std::to_string(id);
        text += "] ";
    }
    const SourceLocation begin = node.begin();
    // A line of 0 or less counts as no location. The end is added only if it is known and differs
    // from the begin.
    if (begin.line > 0) {
        text += begin.toString();
        const SourceLocation end = node.end();
        if (end.line > 0 && end != begin) {
            text += '-';
            text += end.toString();
        }
        text += ' ';
    }
    text += ruleName(id);
    return text;
}

// The template body is in this source file, so both node types are instantiated here for callers
// elsewhere to link.
template std::string KELVFrontend::nodeText(const PointerParseNode&) const;
template std::string KELVFrontend::nodeText(const CompactParseNode&) const;
