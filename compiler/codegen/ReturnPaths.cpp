/*
 * Checks a body with a worklist of the blocks and returns still to be proven closed: the first one
 * found open answers true, and an emptied list answers false.
 */
#include "compiler/codegen/ReturnPaths.h"

#include "compiler/ast/Nodes.h"

namespace CompilerAST {

bool bodyCanReachEnd(const BaseNode& body) {
    // Every body still to check; the function can reach its end when any of them can.
    SmallVector<const BaseNode*, 16> pending;
    pending.pushBack(&body);
    while (!pending.empty()) {
        const BaseNode* node = pending.back();
        pending.popBack();
        if (node->kind == NodeKind::ReturnExpression) continue;
        // An empty block falls straight through. Kinds not handled here or in the switch, loops
        // included, count as open whatever their conditions.
        if (node->kind != NodeKind::Scope || node->childCount() == 0) return true;

        const BaseNode* last = node->child(node->childCount() - 1);
        if (last->kind != NodeKind::Statement || last->childCount() != 1) return true;
        const BaseNode* statement = last->child(0);
        switch (statement->kind) {
            case NodeKind::ReturnExpression: break;
            case NodeKind::Scope: pending.pushBack(statement); break;
            case NodeKind::ConditionalStatement: {
                const auto* conditional = static_cast<const ConditionalStatementNode*>(statement);
                // Children 1 and 2 are the branches; without an else, a false condition runs on
                // past the if.
                if (!conditional->hasElse || conditional->childCount() != 3) return true;
                pending.pushBack(conditional->child(1));
                pending.pushBack(conditional->child(2));
                break;
            }
            default: return true;
        }
    }
    return false;
}

}  // namespace CompilerAST
