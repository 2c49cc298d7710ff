// Code generation of if / if-else and the three loops. Jumps are emitted as
// placeholders while the children compile and patched when the node ends; their
// targets are relative to the jump's own index.
#include <optional>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/Emit.h"

namespace CompilerAST {

namespace {

// Fills in the left operand of a jump emitted earlier with an empty one. A jump at index 5 with
// target 9 gets 4; a target before the jump gives a negative distance. The index must be that of
// the jump itself, since the distance is counted from there.
void patchJump(InstructionList& instructions, int32_t jumpIndex, int64_t target) {
    instructions[static_cast<uint32_t>(jumpIndex)].left = Operand::constantI64(target - jumpIndex);
}

// The last position recorded of a kind.
std::optional<int32_t> lastPosition(const CompilationContext& context, PositionKind kind) {
    // Stays empty when the kind was never recorded, which lets endCompilation tell a missing
    // position from index 0.
    std::optional<int32_t> found;
    for (const CodePosition& position : context.positions) {
        // The scan runs to the end, so a later position of the same kind replaces an earlier one.
        if (position.kind == kind) found = position.index;
    }
    return found;
}

}  // namespace

// Sets up the context in which the condition is compiled first; the jumps around the branches are
// added by stepCompilation and aimed by endCompilation.
ValueResult<ContextPtr> ConditionalStatementNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                          CompilationContext* parentContext, ChildInfo childInfo) {
    ValueResult<ContextPtr> made = BaseNode::compile(instructions, parentNode, parentContext, childInfo);
    if (made.failed() || !made.value) return made;
    // An if statement delivers no value, so a context that already expects a type is refused
    // before the field is reused for the condition.
    if (made.value->expectedType != OperandType::Invalid)
        return Result(9, "Expected an invalid operand type for conditional statement");
    made.value->expectedType = OperandType::I64;  // the condition is an integer
    return made;
}

// Called between the children: step 1 follows the condition, step 2 the first branch. The
// resulting layout is condition, je, first branch, and with an else also jmp and second branch.
Result ConditionalStatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context,
                                                 int32_t step) {
    if (step == 1) {
        if (context.results.empty()) return Result(9, "Expected a result from the condition expression");
        // Recorded before the emit, so the position is the index of the je itself. In the opposite
        // order endCompilation would patch the instruction after it.
        recordPosition(context, instructions);
        emit(instructions, Opcode::Je, Operand(), context.results.back());
        // The branches may reuse every register the condition used.
        if (context.parent != nullptr) {
            // Taking over the parent's sets drops what was claimed for the condition but keeps the
            // registers the enclosing code still holds.
            context.reservedRegisters = context.parent->reservedRegisters;
            context.liveRegisters = context.parent->liveRegisters;
        }
    } else if (step == 2 && hasElse) {
        // This jmp closes the first branch; without it execution would run on into the else
        // branch.
        recordPosition(context, instructions);
        emit(instructions, Opcode::Jmp);
    }
    return Result();
}

// Aims the jumps once the length of both branches is known. With je at 4, jmp at 8 and the else
// branch at 9 to 11, the end is 12: je gets 9 - 4 = 5 and jmp gets 12 - 8 = 4.
Result ConditionalStatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                                DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    const uint32_t needed = hasElse ? 2 : 1;
    if (context.positions.size() < needed)
        return Result(9, "Expected more instruction indices in conditional expression");
    // Positions are read in the order stepCompilation recorded them: the condition's jump first,
    // then the jump over the else branch.
    const int32_t conditionJump = context.positions[0].index;
    const int64_t end = nextInstructionIndex(instructions);
    if (!hasElse) {
        patchJump(instructions, conditionJump, end);
        return Result();
    }
    const int32_t skipElse = context.positions[1].index;
    // The else branch begins right behind the jmp, hence the + 1; aiming at the jmp itself would
    // skip the else branch.
    patchJump(instructions, conditionJump, skipElse + 1);
    patchJump(instructions, skipElse, end);
    return Result();
}

// Fixes the order in which the children are compiled, which stepCompilation then relies on: the
// condition comes last in each kind of loop, so a single conditional jump at the bottom closes the
// loop.
ValueResult<ContextPtr> LoopStatementNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                   CompilationContext* parentContext, ChildInfo childInfo) {
    if (childCount() < 2)
        return Result(11, "Loop statement without condition and executed statements is not supported");
    ValueResult<ContextPtr> made = BaseNode::compile(instructions, parentNode, parentContext, childInfo);
    if (made.failed()) return made;
    CompilationContext& loop = *made.value;

    // A for variable lives in a register for the whole loop.
    if (loopKind == LoopKind::For && hasLoopVariable) {
        if (const VariableDeclarationNode* variable = asVariableDeclaration(child(0))) {
            // The register is reserved under the variable's name in the loop's own context, before
            // any child is compiled, and kept as the preset result.
            ValueResult<Operand> reserved = loop.reserveOperand(variable->type, true, variable->name.view());
            if (reserved.failed()) return reserved.result;
            loop.presetResult = reserved.value;
        }
    }

    auto order = [&loop](std::initializer_list<int32_t> indices) {
        for (int32_t index : indices) loop.childOrder.pushBack(index);
    };
    // The numbers are child indices. A while loop holds condition 0 and body 1; a full for loop
    // holds initializer 0, condition 1, post expression 2 and body 3, compiled as 0, 3, 2, 1.
    // Without an initializer the indices move down by one, giving 2, 1, 0.
    switch (loopKind) {
        case LoopKind::While:
            if (childCount() != 2) return Result(9, "Expected exactly two AST children nodes for a while-loop");
            order({1, 0});
            break;
        case LoopKind::DoWhile:
            if (childCount() != 2) return Result(9, "Expected exactly two AST children nodes for a do-while-loop");
            order({0, 1});
            break;
        case LoopKind::For:
            if (childCount() != (hasInitializer ? 4u : 3u))
                return Result(9, "Expected the number of children to match the detection order");
            if (hasInitializer) order({0, 3, 2, 1});
            else order({2, 1, 0});
            break;
        default:
            return Result::notImplemented(CodeLocation{"CompilerAST::LoopStatementNode::compile", nullptr, 0},
                                          "unhandled loop type");
    }
    return made;
}

Result LoopStatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    // The step at which the body is about to be compiled: an initializer takes step 0 and moves
    // the body to step 1.
    const int32_t first = hasInitializer ? 1 : 0;
    const int32_t count = static_cast<int32_t>(context.childOrder.size());
    if (step < first) return Result();
    if (step == first) {
        // The entry jump leads to the condition, so the body may run zero times. A do-while has
        // none and runs its body once before the first test.
        if (loopKind != LoopKind::DoWhile) {
            recordPosition(context, instructions, PositionKind::LoopEntryJump);
            emit(instructions, Opcode::Jmp);
        }
        // Recorded after the entry jump, so that the back jump lands behind it and not on it.
        recordPosition(context, instructions, PositionKind::LoopBodyStart);
        return Result();
    }
    // In a full for loop count is 4: step 1 starts the body, step 2 the post expression, step 3
    // the condition, and step 4 emits the back jump.
    if (step + 2 == count && loopKind == LoopKind::For) {
        recordPosition(context, instructions, PositionKind::LoopPostStart);
        return Result();
    }
    if (step + 1 == count) {
        recordPosition(context, instructions, PositionKind::LoopConditionStart);
        return Result();
    }
    if (step == count) {
        if (context.results.empty()) return Result(9, "Expected a result from the condition evaluation");
        recordPosition(context, instructions, PositionKind::LoopBackJump);
        // A non-zero condition jumps back to the body; otherwise execution falls out of the loop.
        emit(instructions, Opcode::Jne, Operand(), context.results.back());
        return Result();
    }
    return Result(9, "Unexpected state");
}

Result LoopStatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                         DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    std::optional<int32_t> backJump = lastPosition(context, PositionKind::LoopBackJump);
    std::optional<int32_t> bodyStart = lastPosition(context, PositionKind::LoopBodyStart);
    std::optional<int32_t> conditionStart = lastPosition(context, PositionKind::LoopConditionStart);
    if (!backJump || !bodyStart || !conditionStart)
        return Result(9, "Invalid state - expected at least the condition, post-condition and body-start addresses");
    // With jmp at 10, body from 11, condition from 15 and jne at 17, the entry jump gets 15 - 10 =
    // 5 and the back jump 11 - 17 = -6. A do-while has no entry jump to patch.
    if (std::optional<int32_t> entryJump = lastPosition(context, PositionKind::LoopEntryJump))
        patchJump(instructions, *entryJump, *conditionStart);
    patchJump(instructions, *backJump, *bodyStart);
    return Result();
}

}  // namespace CompilerAST
