// The text by which build errors show a parse node.
#include "compiler/frontend/KELVFrontend.h"

std::string KELVFrontend::parseTreeText(const ParseTreeNode* node) const {
    if (node == nullptr) return "<null-node>";
    std::string text;
    // Token leaves have negative ids, so they show no number.
    if (node->id >= 0) {
        text += '[';
        text += std::to_string(node->id);
        text += "] ";
    }
    if (node->begin.line > 0) {
        text += node->begin.toString();
        // A node whose end equals its begin shows one position; an end line of 0 counts as unset.
        if (node->end.line > 0 && node->end != node->begin) {
            text += '-';
            text += node->end.toString();
        }
        text += ' ';
    }
    text += ruleName(node->id);
    return text;
}
