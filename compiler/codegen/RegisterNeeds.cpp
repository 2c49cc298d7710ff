#include "compiler/codegen/RegisterNeeds.h"

#include <algorithm>
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {

void raiseFor(OperandType type, DepthNeeds& entry) {
    if (type == OperandType::I64) entry.integerRegisters = std::max(entry.integerRegisters, 1);
    else if (componentCount(type) != 0 && type != OperandType::Invalid)
        entry.floatLanes = std::max(entry.floatLanes, static_cast<int32_t>(componentCount(type)));
}

}  // namespace

int32_t RegisterNeeds::integerRegisters() const {
    int32_t total = callResultRegisters;
    for (const DepthNeeds& entry : perDepth) total += entry.integerRegisters;
    return total;
}

int32_t RegisterNeeds::floatLanes() const {
    int32_t total = callResultLanes;
    for (const DepthNeeds& entry : perDepth) total += entry.floatLanes;
    return total;
}

Result traverseDepthFirst(const BaseNode* root, const NodeVisitor& visitor) {
    if (root == nullptr) return Result(2, "Empty root passed for traversal");
    // The path below the root, so its length is the depth of its top node.
    NodeStack path;
    SmallVector<uint32_t, 64> nextChild;  // entry 0 belongs to the root, entry d to path[d - 1]
    nextChild.pushBack(0);
    while (!nextChild.empty()) {
        const BaseNode* node = path.empty() ? root : path.back();
        uint32_t& index = nextChild.back();
        if (index >= node->childCount()) {
            nextChild.popBack();
            if (!path.empty()) path.popBack();
            continue;
        }
        const uint32_t siblingIndex = index++;
        const BaseNode* child = node->child(siblingIndex);
        if (child == nullptr) continue;
        path.pushBack(child);
        nextChild.pushBack(0);
        Result visited = visitor(*child, siblingIndex, path);
        if (visited.failed()) return visited;
    }
    return Result();
}

Result computeRegisterNeeds(const BaseNode& node, uint32_t depth, RegisterNeeds& needs,
                            const CompilationContext& statementContext) {
    if (depth == 0) return Result();
    if (needs.perDepth.size() < depth) needs.perDepth.resize(depth);
    DepthNeeds& entry = needs.perDepth[depth - 1];

    switch (node.kind) {
        case NodeKind::FunctionCallExpression: {
            const auto& call = static_cast<const FunctionCallExpressionNode&>(node);
            const CompileInfo* table = statementContext.rootContext().compileInfo.get();
            FunctionInfoPtr function = table != nullptr ? table->findFunction(call.name.view()) : nullptr;
            if (!function) return Result(8, "Calling an undeclared function: " + call.name.text());
            const OperandType type = function->returnType;
            if (type == OperandType::I64) {
                needs.callResultRegisters = std::max(needs.callResultRegisters, 1);
            } else if (type == OperandType::F32 || type == OperandType::F32x2 || type == OperandType::F32x3) {
                needs.callResultLanes = std::max(needs.callResultLanes, static_cast<int32_t>(componentCount(type)));
            }
            raiseFor(type, entry);
            break;
        }
        case NodeKind::ReturnExpression: {
            const FunctionDefinitionNode* function = statementContext.functionNode;
            needs.returnType = function != nullptr ? function->returnType : OperandType::Invalid;
            raiseFor(needs.returnType, entry);
            break;
        }
        case NodeKind::BinaryExpression:
            entry.integerRegisters = std::max(entry.integerRegisters, 1);
            entry.floatLanes = std::max(entry.floatLanes, 3);
            break;
        default: break;
    }
    return Result();
}

}  // namespace CompilerAST
