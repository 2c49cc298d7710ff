// Code generation of blocks and the global scope, statements, variable
// declarations and assignments.
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/Emit.h"
#include "compiler/codegen/RegisterNeeds.h"

namespace CompilerAST {

namespace {

// Registers a statement can use before its temporaries need stack; needs above either limit become
// the spill area pushed in StatementNode::stepCompilation.
constexpr int32_t kIntegerRegisters = 16;
constexpr int32_t kFloatLanes = 48;

// Bytes of the variables the block's own statements declare; declarations inside
// nested blocks, conditionals and loops belong to those.
int64_t scopeStackBytes(const ScopeNode& scope) {
    // The order of the visits does not change the sum: a plain stack serves.
    int64_t bytes = 0;
    SmallVector<const BaseNode*, 32> pending;
    pending.pushBack(&scope);
    while (!pending.empty()) {
        const BaseNode* node = pending.back();
        pending.popBack();
        // Statements are where the descent stops: a declaration directly below one is counted, and
        // whatever else it holds, such as a nested block, is never pushed. That keeps a nested
        // block's variables out of this sum.
        if (node->kind == NodeKind::Statement) {
            if (node->childCount() > 0) {
                if (const VariableDeclarationNode* declaration = asVariableDeclaration(node->child(0)))
                    bytes += operandTypeSize(declaration->type);
            }
            continue;
        }
        for (const BaseNode* child : node->children) {
            if (child != nullptr) pending.pushBack(child);
        }
    }
    return bytes;
}

// Looks only at the last statement's last child, so a block that ends in an if whose branches both
// return answers false here, unlike bodyCanReachEnd.
bool endsWithReturn(const BaseNode& scope) {
    if (scope.childCount() == 0) return false;
    const BaseNode* last = scope.child(scope.childCount() - 1);
    return last->kind == NodeKind::Statement && last->childCount() > 0 &&
           last->child(last->childCount() - 1)->kind == NodeKind::ReturnExpression;
}

}  // namespace

// Reserves the stack of all the block's own variables with one push at step 0, before any of its
// statements are compiled. The global scope and a block without variables push nothing and record
// no position, which is how endCompilation knows there is nothing to release.
Result ScopeNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    if (step != 0 || hasFlag(NodeFlags::Global)) return Result();
    const int64_t bytes = scopeStackBytes(*this);
    if (bytes <= 0) return Result();
    context.compileInfo->dataSize = bytes;
    context.stackBytes += bytes;
    // The position has to be recorded before the push is emitted, because endCompilation uses it
    // as the index of that push.
    recordPosition(context, instructions);
    emit(instructions, Opcode::Push, Operand::constantI64(bytes));
    return Result();
}

// Releases what step 0 reserved by reusing the operand of the recorded push, so both sizes agree
// without being computed again.
Result ScopeNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                 DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    if (context.positions.empty() || hasFlag(NodeFlags::Global)) return Result();
    if (endsWithReturn(*this)) return Result();  // the return has released the stack
    const Instruction& push = instructions[static_cast<uint32_t>(context.positions.front().index)];
    emit(instructions, Opcode::Pop, push.left);
    return Result();
}

// Step 0 prepares the registers and spill space for the whole statement; later steps only check
// that it has exactly one child.
Result StatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    if (step >= 1) {
        if (childCount() != 1) return Result(9, "Statement nodes are expected to have only a single child node");
        return Result();
    }

    // A statement nested in one already estimated has its estimate waiting.
    StatementRegisterNeeds needs;
    RegisterNeedsCache* cache = context.registerNeedsCache;
    if (const StatementRegisterNeeds* known = cache != nullptr ? cache->find(this) : nullptr) {
        needs = *known;
    } else {
        // A failed estimate leaves before anything is emitted or reserved for this statement.
        Result estimated = estimateStatementRegisterNeeds(*this, context, cache, needs);
        if (estimated.failed()) return estimated;
    }

    const int32_t integers = needs.integerRegisters;
    const int32_t lanes = needs.floatLanes;
    if (integers > kIntegerRegisters || lanes > kFloatLanes) {
        // Integers spill 8 bytes each and lanes 4. With 18 integers and 40 lanes this gives 8 * 2
        // + 4 * 0 = 16; without the clamp to zero, the 8 unused lanes would subtract 32 bytes.
        const int64_t spill = 8 * std::max(integers - kIntegerRegisters, 0) + 4 * std::max(lanes - kFloatLanes, 0);
        recordPosition(context, instructions);
        context.stackBytes += spill;
        emit(instructions, Opcode::Push, Operand::constantI64(spill));
    }
    // The flag is set whether or not the statement spills; endCompilation reads it only when a
    // position was recorded.
    if (needs.returnType != OperandType::Invalid) context.flags |= ContextFlags::ContainsReturn;

    // Keeps temporaries out of the registers calls return in; a live register there
    // is saved by the call sequence instead.
    if (needs.callResultRegisters > 0)
        (void)context.reserveRegister(Operand(0, 0, 8, OperandKind::Register, OperandType::I64));
    // The lane count picks the type, and the type gives the operand size, so the two cannot
    // disagree. A count outside 1 to 3 reserves no float register.
    if (needs.callResultLanes >= 1 && needs.callResultLanes <= 3) {
        const OperandType laneType = needs.callResultLanes == 1   ? OperandType::F32
                                     : needs.callResultLanes == 2 ? OperandType::F32x2
                                                                  : OperandType::F32x3;
        (void)context.reserveRegister(
            Operand(0, 0, static_cast<uint16_t>(operandTypeSize(laneType)), OperandKind::Register, laneType));
    }
    return Result();
}

// Gives back the spill area of step 0. A statement that did not spill has no position and is done
// at once, even if it contains a return; one that spilled and contains a return is reported as not
// implemented.
Result StatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                     DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    if (context.positions.empty()) return Result();
    if ((context.flags & ContextFlags::ContainsReturn) != 0)
        return Result::notImplemented(CodeLocation{"CompilerAST::StatementNode::endCompilation", nullptr, 0},
                                      "pre-return statement stack restore");
    const Instruction& push = instructions[static_cast<uint32_t>(context.positions.front().index)];
    // The constant of this instruction is the number of bytes to pop, so the first recorded
    // position must be the spill push and not some other instruction.
    if (push.opcode != toCode(Opcode::Push) || push.left.kind != OperandKind::Constant)
        return Result(9, "Expected a constant push size for statement begin");
    emit(instructions, Opcode::Pop, Operand::constantI64(push.left.value));
    return Result();
}

// Registers the variable with the enclosing context. Only a declaration with an initializer gets a
// context of its own; the other successful paths return an empty pointer.
ValueResult<ContextPtr> VariableDeclarationNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                         CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    // Parameters of a function that is only declared have no body to be used in, so they are not
    // registered.
    if (parentNode != nullptr) {
        const FunctionDefinitionNode* function = asFunctionDefinition(parentNode);
        if (function != nullptr && function->isDeclaration) return ContextPtr();
    }
    if (parentContext == nullptr) return Result(9, "Did not reach valid scope info - should not be possible");

    // A loop variable is looked up rather than declared, so it must have been registered before
    // this node is reached; a failed lookup ends the compilation of the node.
    ValueResult<Operand> variable = isLoopVariable ? parentContext->findVariable(name.view(), true)
                                                   : parentContext->declareVariable(name.view(), type);
    if (variable.failed()) return variable.result;
    if (children.empty()) return ContextPtr();
    if (isParameter) return Result(9, "Function parameter variable declaration is not supposed to have children");

    ContextPtr context = createCompilationContext(this, parentContext, childInfo);
    // AssignmentNode::stepCompilation takes this operand and type from its parent, so the
    // initializer is written straight to the variable just registered.
    context->presetResult = variable.value;
    context->expectedType = variable.value.type;
    return context;
}

// Fixes the destination and the expected type at step 0, before the value is compiled. An
// initializer takes both from the declaration above it, any other assignment looks its name up.
Result AssignmentNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions;
    if (step != 0) return Result();
    const CompilationContext* parent = context.parent;
    if (parent != nullptr && parent->node != nullptr && parent->node->kind == NodeKind::VariableDeclaration) {
        context.presetResult = parent->presetResult;
        context.expectedType = parent->expectedType;
        return Result();
    }
    ValueResult<Operand> destination = context.findVariable(name.view());
    if (destination.failed())
        return Result(8, "Assignment destination variable is not registered in the current or parent scopes: " +
                             name.text());
    context.presetResult = destination.value;
    context.expectedType = destination.value.type;
    return Result();
}

// Emits the move from the value to the destination chosen at step 0. The types must match exactly,
// as no conversion is made here: assigning an int to a float variable fails.
Result AssignmentNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                      DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    // An initializer has the value as its only result. Other assignments have two, with the value
    // last, so back() is the value in both cases.
    const uint32_t expectedResults = isInitializer ? 1 : 2;
    // The count is compared before back() is read; as at least one result is expected, back() is
    // never called on an empty list.
    if (!context.presetResult.isValid() || context.results.size() != expectedResults ||
        context.results.back().kind == OperandKind::None)
        return Result(9, "Expected both the LHS and RHS context operands to be valid. Assignment of: " + name.text());
    const Operand& destination = context.presetResult;
    const Operand& value = context.results.back();
    if (value.type != destination.type)
        return Result(9, "Mismatching operand types for LHS and RHS for assignment of: " + name.text());
    const uint32_t move = moveOpcodeForType(value.type);
    // Nop is the answer for a type without a move instruction, so it must be caught before it is
    // emitted as one.
    if (move == toCode(Opcode::Nop)) return Result(9, "Unhandled operand type for assignment of: " + name.text());
    emit(instructions, static_cast<Opcode>(move), destination, value);
    return Result();
}

}  // namespace CompilerAST
