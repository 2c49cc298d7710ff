// Decoding a loaded program into the entries the machine's fast loops run: where
// each operand lives (an address fixed for the run, or a stack slot with the largest
// stack pointer at which it fits), which handler performs the instruction, where a
// constant jump lands, which short sequences run fused, and in verified runs what is
// left to check on every execution.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "vm/engine/ExecutionEngine.h"
#include "vm/engine/InstructionSemantics.h"
#include "vm/engine/LoopKernels.h"
#include "vm/engine/VectorLoopKernels.h"
#include "vm/isa/InstructionSet.h"
#include "vm/machine/Verification.h"

namespace {

constexpr int64_t kNoStackLimit = std::numeric_limits<int64_t>::max();

// How an operand is found on each execution.
struct OperandPlan {
    bool slow = false;  // resolved and checked in full every time
    OperandForm form = OperandForm::Fixed;
    intptr_t value = 0;               // the fixed address, or the stack offset
    int64_t stackLimit = kNoStackLimit;  // stack form: the largest stack pointer at which the access fits
};

OperandPlan planOperand(VirtualMachine& vm, const Instruction& instruction, OperandSide side, uint8_t* cell) {
    OperandPlan plan;
    const Operand& operand = side == OperandSide::Left ? instruction.left : instruction.right;
    const uint32_t size = operandAccessSize(instruction.opcode, operand, side);
    if (size == 0) return plan;  // not accessed: a null address
    FaultRecord fault;
    uint8_t* address = nullptr;
    switch (operand.kind) {
        case OperandKind::Register:
        case OperandKind::Data:
            address = ExecutionEngine::resolveForAccess(vm, operand, size, cell, 0, side == OperandSide::Right, fault);
            break;
        case OperandKind::Constant:
            // A written constant is copied afresh into the scratch cell on every execution.
            if (side == OperandSide::Left && writesLeftOperand(instruction.opcode)) break;
            address = ExecutionEngine::resolveForAccess(vm, operand, size, cell, 0, side == OperandSide::Right, fault);
            break;
        case OperandKind::Stack: {
            // Offsets below 0 would need a lower limit too; they take the full way.
            const int64_t stackSize = vm.program.stackSize;
            if (vm.stackBase == nullptr || stackSize > kMaxSegmentBytes || operand.value < 0 ||
                operand.value > stackSize - int64_t(size)) {
                break;
            }
            plan.form = OperandForm::Stack;
            plan.value = intptr_t(operand.value);
            plan.stackLimit = stackSize - int64_t(size) - operand.value;
            return plan;
        }
        default: break;
    }
    if (address == nullptr) {
        plan.slow = true;
        return plan;
    }
    plan.value = reinterpret_cast<intptr_t>(address);
    return plan;
}

// The entry a jump (relative) or call (absolute) continues at when its target is a
// constant inside the program; null when the target has to be worked out on each
// taken jump (a register target, or one outside the program, which ends the run
// only when the jump is taken).
const DecodedInstruction* constantJumpTarget(const DecodedInstruction* entries, const Instruction& instruction,
                                             const DecodedInstruction& entry, int64_t index, int64_t count) {
    const uint32_t opcode = instruction.opcode;
    const bool relative = isJumpOpcode(opcode);
    if (!relative && opcode != toCode(Opcode::Call)) return nullptr;
    if (instruction.left.kind != OperandKind::Constant || entry.operand[LeftSlot] == 0) return nullptr;
    const int64_t value = semantics::loadInt(reinterpret_cast<const uint8_t*>(entry.operand[LeftSlot]));
    const int64_t target = relative ? wrappingAdd(index, value) : value;
    if (uint64_t(target) >= uint64_t(count)) return nullptr;
    return entries + target;
}

// The stack handler of a push, pop, call, ret, vpush or vpop whose amounts are fixed
// for the run, with its prepared values; false when the instruction has none.
bool planStackHandler(const VirtualMachine& vm, const Instruction& instruction, int64_t index,
                      DecodedInstruction& entry) {
    if (vm.stackBase == nullptr) return false;
    const int64_t stackSize = vm.program.stackSize;
    const Operand& left = instruction.left;
    const bool constant = left.kind == OperandKind::Constant && left.type == OperandType::I64;
    // Amounts beyond any stack take the general handler, which reports them.
    const auto fits = [stackSize](int64_t amount) { return amount >= 0 && amount <= stackSize; };
    switch (static_cast<Opcode>(instruction.opcode)) {
        case Opcode::Push:
            if (!constant || !fits(left.value)) return false;
            entry.handler = uint16_t(kPushConstantHandler);
            entry.operand[StackChangeSlot] = intptr_t(left.value);
            return true;
        case Opcode::Pop:
            if (!constant || !fits(left.value)) return false;
            entry.handler = uint16_t(kPopConstantHandler);
            entry.operand[StackChangeSlot] = intptr_t(left.value);
            entry.stackLimit = stackSize - left.value;
            return true;
        case Opcode::Jmp:
            if (entry.jump == nullptr) return false;
            entry.handler = uint16_t(kJumpConstantHandler);
            return true;
        case Opcode::Call:
            if (entry.jump == nullptr) return false;
            entry.handler = uint16_t(kCallConstantHandler);
            entry.operand[StackChangeSlot] = intptr_t(index + 1);
            return true;
        case Opcode::Ret:
            if (!constant || !fits(left.value) || !fits(left.value + 8)) return false;
            entry.handler = uint16_t(kRetConstantHandler);
            entry.operand[StackChangeSlot] = intptr_t(left.value + 8);
            entry.stackLimit = stackSize - (left.value + 8);
            return true;
        case Opcode::Vpush:
        case Opcode::Vpop:
            // The sizes of the registers; other sizes take the plain handler.
            if (!fits(left.size) || !isRegisterMove(left.size)) return false;
            entry.operand[StackChangeSlot] = intptr_t(left.size);
            if (instruction.opcode == toCode(Opcode::Vpush)) {
                entry.handler = uint16_t(kVpushFixedHandler);
            } else {
                entry.handler = uint16_t(kVpopFixedHandler);
                entry.stackLimit = stackSize - left.size;
            }
            return true;
        default: return false;
    }
}

// The handler of an entry as decoded on its own, read back for fusion.
struct EntryView {
    const DecodedInstruction* entry = nullptr;
    uint32_t opcode = 0;
    OperandForm left = OperandForm::Fixed;
    OperandForm right = OperandForm::Fixed;
    bool plain = false;  // one of the four form handlers of its opcode
    // The right operand is a constant read from its cell: its value is fixed for the run.
    bool rightConstant = false;

    intptr_t slot(int index) const { return entry->operand[index]; }
    // The 8 bytes an integer instruction reads of its right operand, which is constant.
    int64_t rightValue() const { return semantics::loadInt(reinterpret_cast<const uint8_t*>(slot(RightSlot))); }
    // The operand in `slot` has the same form and place as `other`'s in `otherSlot`.
    bool sameOperand(int index, OperandForm form, const EntryView& other, int otherSlot, OperandForm otherForm) const {
        return form == otherForm && slot(index) == other.slot(otherSlot);
    }
    // The left (or right) operand is a fixed address equal to `address`.
    bool fixedLeftIs(intptr_t address) const { return left == OperandForm::Fixed && slot(LeftSlot) == address; }
    bool fixedRightIs(intptr_t address) const { return right == OperandForm::Fixed && slot(RightSlot) == address; }
};

EntryView viewOf(const DecodedInstruction& entry, const Instruction& instruction) {
    EntryView view;
    view.entry = &entry;
    view.opcode = instruction.opcode;
    const HandlerFacts& facts = handlerFacts(entry.handler);
    view.plain = facts.family == HandlerFamily::Plain;
    if (view.plain) {
        view.left = facts.forms[0];
        view.right = facts.forms[1];
        view.rightConstant = instruction.right.kind == OperandKind::Constant && view.right == OperandForm::Fixed &&
                             entry.operand[RightSlot] != 0;
    }
    return view;
}

// Two 8-byte places at fixed addresses share a byte.
bool fixedPlacesOverlap(intptr_t a, intptr_t b) { return uintptr_t(a) - uintptr_t(b) + 7u < 15u; }

// An operand as a fused integer sequence takes it: its form and slot value.
struct FusedOperand {
    OperandForm form = OperandForm::Fixed;
    intptr_t slot = 0;
};

// The right operand of `view`, which `operation` reads: a constant becomes form C, its
// value in the slot, except a divisor that would fail or overflow (0, -1), which
// stays a fixed cell for the handler to test.
FusedOperand rightOperandOf(const EntryView& view, uint32_t operation) {
    if (view.rightConstant) {
        const int64_t value = view.rightValue();
        const bool divides = operation == toCode(Opcode::Div) || operation == toCode(Opcode::Mod);
        if (!divides || semantics::isQuietDivisor(value)) return {OperandForm::Constant, intptr_t(value)};
    }
    return {view.right, view.slot(RightSlot)};
}

// Y of `mov T X; op T Y` as the fused handlers take it, which never read T back: Y
// that is T reads X's value, so it becomes X; false when Y shares bytes with T
// without being T.
bool operationOperandOf(const EntryView& move, const EntryView& operation, intptr_t temporary, FusedOperand& y) {
    if (operation.right == OperandForm::Fixed && operation.slot(RightSlot) == temporary) {
        y = rightOperandOf(move, operation.opcode);
        return true;
    }
    if (operation.right == OperandForm::Fixed && fixedPlacesOverlap(operation.slot(RightSlot), temporary)) return false;
    y = rightOperandOf(operation, operation.opcode);
    return true;
}

// A fixed operand apart from T (stack slots always are).
bool apartFromTemporary(OperandForm form, intptr_t place, intptr_t temporary) {
    return form != OperandForm::Fixed || !fixedPlacesOverlap(place, temporary);
}

// A call or ret with its amounts fixed at decode time, of a plain or a verified run.
bool isConstantCall(uint32_t handler) {
    return handler == kCallConstantHandler || handler == kVerifiedCallConstantHandler;
}
bool isConstantReturn(uint32_t handler) {
    return handler == kRetConstantHandler || handler == kVerifiedRetConstantHandler;
}

bool isZeroTest(uint32_t opcode) { return opcode == toCode(Opcode::Je) || opcode == toCode(Opcode::Jne); }
BranchSense branchSenseOf(uint32_t zeroTest) {
    return zeroTest == toCode(Opcode::Je) ? BranchSense::Je : BranchSense::Jne;
}

// Replaces the handler of `head` by a fused one where the instructions from it on
// form one of the fused sequences. `views` are the entries as decoded on their own.
void fuseSequence(DecodedInstruction& head, const EntryView* views, int64_t index, int64_t count) {
    const EntryView& first = views[index];
    if (!first.plain || index + 1 >= count) return;
    const EntryView& second = views[index + 1];
    if (!second.plain) return;
    const EntryView* third = index + 2 < count && views[index + 2].plain ? &views[index + 2] : nullptr;
    const intptr_t temporary = first.slot(LeftSlot);
    if (first.left != OperandForm::Fixed || temporary == 0) return;

    const auto formBit = [](OperandForm form, int slot) {
        return form == OperandForm::Stack      ? stackFormBit(slot)
               : form == OperandForm::Constant ? constantFormBit(slot)
                                               : uint8_t(0);
    };

    // The step and test of a loop: mov T I; op T C; mov I T; mov T I; cmp T K; je/jne L T.
    if (index + 5 < count && first.opcode == toCode(Opcode::Mov)) {
        const EntryView* tail = views + index;
        bool plain = true;
        for (int k = 1; k < 6; ++k) plain = plain && tail[k].plain;
        const EntryView& step = tail[1];
        const EntryView& store = tail[2];
        const EntryView& reload = tail[3];
        const EntryView& compare = tail[4];
        const EntryView& branch = tail[5];
        // A scaling step by a constant, for div one that cannot fail or overflow.
        const bool scaling = plain && scalingStepIndex(step.opcode) >= 0 && step.rightConstant &&
                             (step.opcode != toCode(Opcode::Div) || semantics::isQuietDivisor(step.rightValue()));
        if (plain && (isFusedStep(step.opcode) || scaling) && step.fixedLeftIs(temporary) &&
            step.right == OperandForm::Fixed &&
            store.opcode == toCode(Opcode::Mov) && store.fixedRightIs(temporary) &&
            store.sameOperand(LeftSlot, store.left, first, RightSlot, first.right) &&
            reload.opcode == toCode(Opcode::Mov) && reload.fixedLeftIs(temporary) &&
            reload.sameOperand(RightSlot, reload.right, first, RightSlot, first.right) &&
            isFusedComparison(compare.opcode) && compare.fixedLeftIs(temporary) && isZeroTest(branch.opcode) &&
            branch.fixedRightIs(temporary) && branch.entry->jump != nullptr &&
            // T is written once, at the end: apart from what the sequence reads after it.
            apartFromTemporary(first.right, first.slot(RightSlot), temporary) &&
            apartFromTemporary(step.right, step.slot(RightSlot), temporary) &&
            apartFromTemporary(compare.right, compare.slot(RightSlot), temporary)) {
            head.operand[StepSlot] = step.slot(RightSlot);
            head.operand[BoundSlot] = compare.slot(RightSlot);
            head.stackLimit = first.entry->stackLimit;
            for (int k = 1; k < 6; ++k) head.stackLimit = std::min(head.stackLimit, tail[k].entry->stackLimit);
            head.jump = branch.entry->jump;
            head.invertBranch = branch.opcode == toCode(Opcode::Je) ? 1 : 0;
            head.stackForms = uint8_t(formBit(first.right, CounterSlot) | formBit(compare.right, BoundSlot));
            head.handler = uint16_t(
                scaling ? scaleCompareBranchHandler(step.opcode, compare.opcode, first.right, compare.right,
                                                    branchSenseOf(branch.opcode))
                        : stepCompareBranchHandler(step.opcode, compare.opcode, first.right, compare.right,
                                                   branchSenseOf(branch.opcode)));
            return;
        }
    }

    // Float and vector sequences, their forms recorded for the handler.
    if (first.opcode == toCode(Opcode::V3norm) && second.opcode == toCode(Opcode::V3mov) &&
        second.fixedRightIs(temporary)) {
        head.operand[StoreSlot] = second.slot(LeftSlot);
        head.stackForms = uint8_t(formBit(first.right, MovedSlot) | formBit(second.left, StoreSlot));
        head.stackLimit = std::min(first.entry->stackLimit, second.entry->stackLimit);
        head.handler = uint16_t(kVectorNormalizeStoreHandler);
        return;
    }
    const bool vectorUnary = fusedVectorUnaryIndex(first.opcode) >= 0 && second.opcode == toCode(Opcode::V3mov);
    const bool floatUnary = fusedFloatUnaryIndex(first.opcode) >= 0 && second.opcode == toCode(Opcode::Vmov);
    if ((vectorUnary || floatUnary) && second.fixedRightIs(temporary)) {
        head.operand[StoreSlot] = second.slot(LeftSlot);
        head.stackLimit = std::min(first.entry->stackLimit, second.entry->stackLimit);
        head.handler = uint16_t(vectorUnary ? vectorUnaryStoreHandler(first.opcode, first.right, second.left)
                                            : floatUnaryStoreHandler(first.opcode, first.right, second.left));
        return;
    }
    const bool vectorMove = first.opcode == toCode(Opcode::V3mov) && fusedVectorIndex(second.opcode) >= 0;
    const bool floatMove = first.opcode == toCode(Opcode::Vmov) && fusedFloatIndex(second.opcode) >= 0;
    if ((vectorMove || floatMove) && second.fixedLeftIs(temporary)) {
        head.operand[OperationSlot] = second.slot(RightSlot);
        head.stackForms = uint8_t(formBit(first.right, MovedSlot) | formBit(second.right, OperationSlot));
        head.stackLimit = std::min(first.entry->stackLimit, second.entry->stackLimit);
        if (third != nullptr && third->opcode == first.opcode && third->fixedRightIs(temporary)) {
            head.operand[StoreSlot] = third->slot(LeftSlot);
            head.stackForms = uint8_t(head.stackForms | formBit(third->left, StoreSlot));
            head.stackLimit = std::min(head.stackLimit, third->entry->stackLimit);
            head.handler = uint16_t(vectorMove ? vectorStoreHandler(second.opcode, first.right, second.right, third->left)
                                               : floatStoreHandler(second.opcode, first.right, second.right, third->left));
        } else {
            head.handler = uint16_t(vectorMove ? vectorOperateHandler(second.opcode, first.right, second.right)
                                               : floatOperateHandler(second.opcode, first.right, second.right));
        }
        return;
    }

    FusedOperand y;
    if (first.opcode == toCode(Opcode::Mov) && fusedOperationIndex(second.opcode) >= 0 &&
        second.fixedLeftIs(temporary) && operationOperandOf(first, second, temporary, y)) {
        const OperandForm moved = first.right;
        const OperandForm operation = y.form;
        head.operand[OperationSlot] = y.slot;
        head.stackLimit = std::min(first.entry->stackLimit, second.entry->stackLimit);
        head.stackForms = uint8_t(formBit(moved, MovedSlot) | formBit(operation, OperationSlot));
        if (third != nullptr && isFusedArithmetic(second.opcode) && third->opcode == toCode(Opcode::Mov) &&
            third->fixedRightIs(temporary)) {
            head.operand[StoreSlot] = third->slot(LeftSlot);
            head.stackLimit = std::min(head.stackLimit, third->entry->stackLimit);
            head.stackForms = uint8_t(head.stackForms | formBit(third->left, StoreSlot));
            head.handler = uint16_t(moveOperateStoreHandler(second.opcode, moved, operation, third->left));
            // An argument stepped by add or sub and the call after it (f(n - 1)): the
            // call's own entry, which no fused entry heads, gives the return index.
            const DecodedInstruction* const call = index + 3 < count ? views[index + 3].entry : nullptr;
            if (call != nullptr && isConstantCall(call->handler) && isFusedStep(second.opcode)) {
                head.jump = call->jump;
                head.handler = uint16_t(moveOperateStoreCallHandler(second.opcode, moved, operation, third->left));
                if (call->handler == kVerifiedCallConstantHandler) head.handler = uint16_t(verifiedCallHandler(head.handler));
            }
        } else if (third != nullptr && isZeroTest(third->opcode) &&
                   third->fixedRightIs(temporary) && third->entry->jump != nullptr) {
            head.jump = third->entry->jump;
            head.invertBranch = third->opcode == toCode(Opcode::Je) ? 1 : 0;
            head.handler = uint16_t(moveCompareBranchHandler(second.opcode, moved, operation, branchSenseOf(third->opcode)));
        } else {
            head.handler = uint16_t(moveOperateHandler(second.opcode, moved, operation));
        }
        return;
    }
    if (fusedOperationIndex(first.opcode) >= 0 && isZeroTest(second.opcode) && second.fixedRightIs(temporary) &&
        second.entry->jump != nullptr) {
        const FusedOperand operand = rightOperandOf(first, first.opcode);
        head.operand[RightSlot] = operand.slot;
        head.stackForms = formBit(operand.form, RightSlot);
        head.jump = second.entry->jump;
        head.invertBranch = second.opcode == toCode(Opcode::Je) ? 1 : 0;
        head.handler = uint16_t(compareBranchHandler(first.opcode, operand.form, branchSenseOf(second.opcode)));
    }
}

// Gives `head` a pair handler where it and the entry after it are two moves, a move
// and a call, ret, vpush or vpop with their amounts fixed, two such pushes, vpushes or
// vpops, or a vpush and a push; or the triple of two moves and a call. A move that
// starts a fused sequence of its own is left to it.
void fusePair(DecodedInstruction& head, const EntryView* views, int64_t index, int64_t count) {
    const EntryView& first = views[index];
    const EntryView& second = views[index + 1];
    const DecodedInstruction& next = *second.entry;
    const uint32_t firstHandler = first.entry->handler;
    // The stack pointer's moves of both at once: slot 2 their sum, slot 3 the second
    // entry's amount (or the first's, for two vpops, which read from the top up).
    const auto stackPair = [&](uint32_t handler, intptr_t split) {
        head.operand[RightSlot] = next.operand[LeftSlot];
        head.operand[StackChangeSlot] = first.entry->operand[StackChangeSlot] + next.operand[StackChangeSlot];
        head.operand[3] = split;
        head.handler = uint16_t(handler);
    };
    if (firstHandler == kPushConstantHandler && next.handler == kPushConstantHandler) {
        const int64_t amount = int64_t(first.entry->operand[StackChangeSlot]) + int64_t(next.operand[StackChangeSlot]);
        head.operand[StackChangeSlot] = intptr_t(amount);
        head.handler = uint16_t(kPushPushHandler);
        return;
    }
    if (firstHandler == kVpushFixedHandler) {
        if (next.handler == kVpushFixedHandler || next.handler == kPushConstantHandler) {
            stackPair(next.handler == kVpushFixedHandler ? kVpushVpushHandler : kVpushPushHandler,
                      next.operand[StackChangeSlot]);
        }
        return;
    }
    if (firstHandler == kVpopFixedHandler) {
        if (next.handler == kVpopFixedHandler) {
            stackPair(kVpopVpopHandler, first.entry->operand[StackChangeSlot]);
            // The second vpop's limit, seen from the stack pointer before the first.
            head.stackLimit = std::min(first.entry->stackLimit,
                                       next.stackLimit - int64_t(first.entry->operand[StackChangeSlot]));
        }
        return;
    }
    if (!first.plain || first.opcode != toCode(Opcode::Mov)) return;
    const int64_t stackLimit = std::min(first.entry->stackLimit, next.stackLimit);
    if (second.plain && second.opcode == toCode(Opcode::Mov)) {
        DecodedInstruction probe = next;
        fuseSequence(probe, views, index + 1, count);
        if (probe.handler != next.handler) return;
        head.operand[2] = next.operand[LeftSlot];
        head.operand[3] = next.operand[RightSlot];
        head.stackLimit = stackLimit;
        // The triple reads its return index from the call's entry when it runs: that
        // entry stays the call's own, since a call heads no fused entry.
        const DecodedInstruction* const third = index + 2 < count ? views[index + 2].entry : nullptr;
        if (third != nullptr && isConstantCall(third->handler)) {
            head.jump = third->jump;
            head.handler = uint16_t(moveMoveCallHandler(first.left, first.right, second.left, second.right));
            if (third->handler == kVerifiedCallConstantHandler) head.handler = uint16_t(verifiedCallHandler(head.handler));
        } else if (third != nullptr && isConstantReturn(third->handler)) {
            // Likewise the ret's entry gives the bytes it releases.
            head.stackLimit = std::min(head.stackLimit, third->stackLimit);
            head.handler = uint16_t(moveMoveReturnHandler(first.left, first.right, second.left, second.right));
            if (third->handler == kVerifiedRetConstantHandler) head.handler = uint16_t(verifiedCallHandler(head.handler));
        } else {
            head.handler = uint16_t(moveMoveHandler(first.left, first.right, second.left, second.right));
        }
    } else if (isConstantReturn(next.handler)) {
        head.operand[StackChangeSlot] = next.operand[StackChangeSlot];
        head.stackLimit = stackLimit;
        head.handler = uint16_t(moveReturnHandler(first.left, first.right));
        if (next.handler == kVerifiedRetConstantHandler) head.handler = uint16_t(verifiedCallHandler(head.handler));
    } else if (isConstantCall(next.handler)) {
        head.operand[StackChangeSlot] = next.operand[StackChangeSlot];
        head.jump = next.jump;
        head.stackLimit = first.entry->stackLimit;
        head.handler = uint16_t(moveCallHandler(first.left, first.right));
        if (next.handler == kVerifiedCallConstantHandler) head.handler = uint16_t(verifiedCallHandler(head.handler));
    } else if (next.handler == kVpopFixedHandler || next.handler == kVpushFixedHandler) {
        // Slot 2 the register's size, slot 3 the register.
        head.operand[StackChangeSlot] = next.operand[StackChangeSlot];
        head.operand[3] = next.operand[LeftSlot];
        const bool pops = next.handler == kVpopFixedHandler;
        head.stackLimit = pops ? stackLimit : first.entry->stackLimit;
        head.handler = uint16_t(pops ? moveVpopHandler(first.left, first.right) : moveVpushHandler(first.left, first.right));
    }
}

// An integer operation on a fixed T that starts no sequence gets the handler of its
// right operand's form (a constant held in the entry).
void planOperate(DecodedInstruction& head, const EntryView& view) {
    if (!view.plain || fusedOperationIndex(view.opcode) < 0) return;
    if (view.left != OperandForm::Fixed || view.slot(LeftSlot) == 0) return;
    const FusedOperand operand = rightOperandOf(view, view.opcode);
    head.operand[RightSlot] = operand.slot;
    head.stackForms = operand.form == OperandForm::Stack      ? stackFormBit(RightSlot)
                      : operand.form == OperandForm::Constant ? constantFormBit(RightSlot)
                                                              : uint8_t(0);
    head.handler = uint16_t(operateHandler(view.opcode, operand.form));
}

void fuseAt(DecodedInstruction& head, const EntryView* views, int64_t index, int64_t count) {
    const uint16_t alone = head.handler;
    if (index + 1 < count) {
        fuseSequence(head, views, index, count);
        if (head.handler == alone) fusePair(head, views, index, count);
    }
    if (head.handler == alone) planOperate(head, views[index]);
}

// ---- Loop kernels ----

// The bytes an operand of a fused sequence touches: `size` (8 for the integer ones)
// from its place, in the stack (an offset from the top) or at a fixed address. Places
// of the two forms never overlap: fixed addresses lie in the registers, the data or
// the constant cells.
struct Span {
    OperandForm form = OperandForm::Fixed;
    uintptr_t place = 0;
    uintptr_t size = 8;

    bool overlaps(const Span& other) const {
        // -size < place - other.place < other.size, wrapping
        return form == other.form && place - other.place + (size - 1) < size + other.size - 1;
    }
    bool operator==(const Span& other) const {
        return form == other.form && place == other.place && size == other.size;
    }
};

Span spanOf(const DecodedInstruction& entry, int slot, uintptr_t size = 8) {
    // A constant lives in the entry itself.
    if ((entry.stackForms & constantFormBit(slot)) != 0) {
        return Span{OperandForm::Fixed, reinterpret_cast<uintptr_t>(&entry.operand[slot]), size};
    }
    const bool stack = (entry.stackForms & stackFormBit(slot)) != 0;
    return Span{stack ? OperandForm::Stack : OperandForm::Fixed, uintptr_t(entry.operand[slot]), size};
}

bool apartFromAll(const Span& span, std::initializer_list<Span> others) {
    return std::none_of(others.begin(), others.end(), [&](const Span& other) { return span.overlaps(other); });
}

// Kernel operation index of an integer MoveOperate or MoveOperateStore handler, or -1
// (also for the operations the kernels do not have).
int moveOperateArithmetic(uint32_t handler) {
    if (!isHandlerOf(handler, HandlerFamily::MoveOperate)) return -1;
    return kernelArithmeticIndex(toCode(handlerFacts(handler).operation));
}
int moveOperateStoreOperation(uint32_t handler) {
    if (!isHandlerOf(handler, HandlerFamily::MoveOperateStore)) return -1;
    return kernelArithmeticIndex(toCode(handlerFacts(handler).operation));
}
bool isStepCompareBranch(uint32_t handler) { return isHandlerOf(handler, HandlerFamily::StepCompareBranch); }

// Gives `entries[index]` a loop kernel where the fused entries from it on form the
// body of one (see LoopKernels.h) and the proofs its kernel relies on hold.
void planLoopKernel(DecodedInstruction* entries, int64_t index, int64_t count) {
    DecodedInstruction& head = entries[index];
    const int moveOperate = moveOperateArithmetic(head.handler);
    const int64_t storeIndex = index + (moveOperate >= 0 ? 2 : 0);
    const int64_t testIndex = storeIndex + 3;
    if (testIndex >= count) return;
    const DecodedInstruction& store = entries[storeIndex];
    const DecodedInstruction& test = entries[testIndex];
    const int storeOperation = moveOperateStoreOperation(store.handler);
    if (storeOperation < 0 || !isStepCompareBranch(test.handler) || test.jump != &head) return;

    const Span t1{OperandForm::Fixed, uintptr_t(store.operand[TemporarySlot])};
    const Span x = spanOf(store, MovedSlot);
    const Span y = spanOf(store, OperationSlot);
    const Span d = spanOf(store, StoreSlot);
    const Span t2{OperandForm::Fixed, uintptr_t(test.operand[TemporarySlot])};
    const Span counter = spanOf(test, CounterSlot);
    const Span step{OperandForm::Fixed, uintptr_t(test.operand[StepSlot])};
    const Span bound = spanOf(test, BoundSlot);
    // Without a MoveOperate part its temporary stands in for T1, which changes nothing.
    Span t0 = t1;
    if (moveOperate >= 0) {
        t0 = Span{OperandForm::Fixed, uintptr_t(head.operand[TemporarySlot])};
        if (!apartFromAll(t0, {spanOf(head, MovedSlot), spanOf(head, OperationSlot)})) return;
    }
    // Each temporary apart from what its own sequence reads: only its last write counts.
    if (!apartFromAll(t1, {x, y}) || !apartFromAll(t2, {counter, step, bound})) return;
    // The counter written by nothing but its own step.
    if (!apartFromAll(counter, {t0, t1, d, t2})) return;

    const bool destinationApart = apartFromAll(d, {t0, t1, t2, counter});
    uint8_t forward = 0;
    if (destinationApart && x == d) forward |= ForwardMoved;
    if (destinationApart && y == d) forward |= ForwardOperation;

    const HandlerFacts& tested = handlerFacts(test.handler);
    head.verifiedHandler = head.handler;
    head.verification = forward;
    head.loopKernel = uint8_t(loopKernelIndex(moveOperate, uint32_t(storeOperation),
                                              uint32_t(fusedStepIndex(toCode(tested.operation))),
                                              uint32_t(fusedComparisonIndex(toCode(tested.comparison)))));
    head.handler = uint16_t(kLoopKernelHandler);
}

// Gives `entries[index]` a vector loop kernel where the fused float or vector entries
// from it on form the body of one (see VectorLoopKernels.h), with the flags of each
// step, as far as the proofs its kernel relies on hold.
void planVectorLoopKernel(DecodedInstruction* entries, int64_t index, int64_t count) {
    DecodedInstruction& head = entries[index];
    const int lanes = vectorStepLanes(head.handler);
    if (lanes == 0) return;
    DecodedInstruction* steps[kMaxVectorLoopSteps];
    int stepCount = 0;
    int64_t next = index;
    while (next < count && stepCount < kMaxVectorLoopSteps && vectorStepLanes(entries[next].handler) == lanes) {
        steps[stepCount++] = &entries[next];
        next += vectorStepLength(entries[next].handler);
    }
    if (next >= count) return;
    const DecodedInstruction& test = entries[next];
    if (!isStepCompareBranch(test.handler) || test.jump != &head) return;

    const uintptr_t bytes = uintptr_t(lanes) * 4;
    const Span t2{OperandForm::Fixed, uintptr_t(test.operand[TemporarySlot])};
    const Span counter = spanOf(test, CounterSlot);
    const Span step{OperandForm::Fixed, uintptr_t(test.operand[StepSlot])};
    const Span bound = spanOf(test, BoundSlot);
    // T2 written once per iteration, the counter held in a register.
    if (!apartFromAll(t2, {counter, step, bound})) return;
    for (int k = 0; k < stepCount; ++k) {
        const Span temporary{OperandForm::Fixed, uintptr_t(steps[k]->operand[TemporarySlot]), bytes};
        if (counter.overlaps(temporary) || counter.overlaps(spanOf(*steps[k], StoreSlot, bytes))) return;
    }

    const Span lastStored = spanOf(*steps[stepCount - 1], StoreSlot, bytes);
    const bool lastStoredKept = apartFromAll(lastStored, {counter, t2});
    // v3smul reads one lane of Y.
    uint8_t flags[kMaxVectorLoopSteps] = {};
    for (int k = 0; k < stepCount; ++k) {
        const DecodedInstruction& entry = *steps[k];
        const Span stored = k == 0 ? lastStored : spanOf(*steps[k - 1], StoreSlot, bytes);
        if (spanOf(entry, MovedSlot, bytes) == stored && (k > 0 || lastStoredKept)) flags[k] |= VectorForwardMoved;
        if (entry.handler != kVectorNormalizeStoreHandler) {
            const Span temporary{OperandForm::Fixed, uintptr_t(entry.operand[TemporarySlot]), bytes};
            const Span operand = spanOf(entry, OperationSlot, handlerFacts(entry.handler).operation == Opcode::V3smul ? 4 : bytes);
            if (temporary.overlaps(operand)) flags[k] |= VectorStoreMoved;
        }
    }
    for (int k = 0; k < stepCount; ++k) steps[k]->verification = flags[k];
    head.verifiedHandler = head.handler;
    head.loopKernel = uint8_t(next - index + kLoopTestLength);
    head.handler = uint16_t(kVectorLoopKernelHandler);
}

// The instructions an entry performs before the program goes on with the entry after
// them, where it falls through (for the stack and control instructions, and the loop's
// own handlers, 1: what matters is only how fusion divides a straight run).
int64_t straightLength(uint32_t handler) {
    switch (handlerFacts(handler).family) {
        case HandlerFamily::Plain:
        case HandlerFamily::Loop:
        case HandlerFamily::Operate:
        case HandlerFamily::Stack:
        case HandlerFamily::Kernel: return 1;
        case HandlerFamily::MoveOperate:
        case HandlerFamily::CompareBranch:
        case HandlerFamily::VectorOperate:
        case HandlerFamily::FloatOperate:
        case HandlerFamily::NormalizeStore:
        case HandlerFamily::VectorUnaryStore:
        case HandlerFamily::FloatUnaryStore:
        case HandlerFamily::MoveMove:
        case HandlerFamily::MoveReturn:
        case HandlerFamily::MoveCall:
        case HandlerFamily::MoveReturnVerified:
        case HandlerFamily::MoveCallVerified:
        case HandlerFamily::PushPush:
        case HandlerFamily::VpushVpush:
        case HandlerFamily::VpopVpop:
        case HandlerFamily::VpushPush:
        case HandlerFamily::MoveVpop:
        case HandlerFamily::MoveVpush: return 2;
        case HandlerFamily::MoveOperateStore:
        case HandlerFamily::MoveCompareBranch:
        case HandlerFamily::VectorStore:
        case HandlerFamily::FloatStore:
        case HandlerFamily::MoveMoveCall:
        case HandlerFamily::MoveMoveReturn:
        case HandlerFamily::MoveMoveCallVerified:
        case HandlerFamily::MoveMoveReturnVerified: return 3;
        case HandlerFamily::MoveOperateStoreCall:
        case HandlerFamily::MoveOperateStoreCallVerified: return 4;
        case HandlerFamily::PopMoveCompareBranchPush: return 4;
        case HandlerFamily::StepCompareBranch:
        case HandlerFamily::StepCompareBranchPush:
        case HandlerFamily::ScaleCompareBranch: return 6;
        case HandlerFamily::PopStepCompareBranchPush: return 7;
    }
    return 1;
}

// Fusion picks the longest sequence at every head; along a straight run that can cost
// a dispatch: in `mov T X; op T Y; mov U T; op U Z; mov D U` the head's
// mov-operate-store leaves `op U Z` alone, where its mov-operate would let the next
// head take the rest. Going backwards over the program, a MoveOperateStore head drops
// its store where that gives the run from it fewer dispatches (`dispatches` is scratch).
void shortenWhereTheRunGains(DecodedInstruction* entries, int64_t count, std::vector<int64_t>& dispatches) {
    dispatches.assign(size_t(count) + 1, 0);
    for (int64_t i = count - 1; i >= 0; --i) {
        DecodedInstruction& entry = entries[i];
        const int64_t length = std::min(straightLength(entry.handler), count - i);
        dispatches[size_t(i)] = 1 + dispatches[size_t(i + length)];
        if (!isHandlerOf(entry.handler, HandlerFamily::MoveOperateStore) || i + 2 > count) continue;
        if (1 + dispatches[size_t(i + 2)] >= dispatches[size_t(i)]) continue;
        const HandlerFacts& facts = handlerFacts(entry.handler);
        entry.handler = uint16_t(moveOperateHandler(toCode(facts.operation), facts.forms[0], facts.forms[1]));
        entry.stackForms = uint8_t(entry.stackForms & ~(stackFormBit(StoreSlot) | constantFormBit(StoreSlot)));
        entry.operand[StoreSlot] = 0;
        dispatches[size_t(i)] = 1 + dispatches[size_t(i + 2)];
    }
}

// Gives the pop at `index` the loop test after it, the pop performed first, where the
// test's taken branch lands on a push of the same amount: the block locals of a loop
// body, released before the test and reserved again when the loop goes on. The test's
// stack-slot offsets move by the amount (read before the pop) and its limit covers the
// pop's.
void foldFrameAroundLoopTest(DecodedInstruction* entries, int64_t index) {
    DecodedInstruction& pop = entries[index];
    const DecodedInstruction& test = entries[index + 1];
    if (pop.handler != kPopConstantHandler || test.jump == nullptr) return;
    const int64_t amount = int64_t(pop.operand[StackChangeSlot]);
    const DecodedInstruction& push = *test.jump;
    if (push.handler != kPushConstantHandler || int64_t(push.operand[StackChangeSlot]) != amount) return;
    const HandlerFacts& facts = handlerFacts(test.handler);
    uint32_t handler = 0;
    if (facts.family == HandlerFamily::StepCompareBranchPush) {
        handler = popStepCompareBranchPushHandler(test.handler - kStepCompareBranchPushHandlers +
                                                  kStepCompareBranchHandlers);
    } else if (facts.family == HandlerFamily::MoveCompareBranch && isFusedComparison(toCode(facts.operation))) {
        handler = popMoveCompareBranchPushHandler(toCode(facts.operation), facts.forms[0], facts.forms[1],
                                                  BranchSense(test.invertBranch));
    } else {
        return;
    }
    DecodedInstruction folded = test;
    for (int slot = 0; slot < 4; ++slot) {
        if ((folded.stackForms & stackFormBit(slot)) != 0) folded.operand[slot] += intptr_t(amount);
    }
    folded.stackLimit = std::min(pop.stackLimit, test.stackLimit - amount);
    folded.handler = uint16_t(handler);
    pop = folded;
}

}  // namespace

void ExecutionEngine::decode(VirtualMachine& vm, const VerificationMachineState* verification) {
    const int64_t count = std::max<int64_t>(vm.program.instructionCount, 0);
    const Instruction* code = vm.program.code.get();
    // One entry more: the end of the program, reached by stepping past the last instruction.
    if (!vm.decoded) vm.decoded = std::make_shared<DecodedProgram>();
    std::vector<DecodedInstruction>& entries = vm.decoded->entries;
    entries.assign(size_t(count) + 1, DecodedInstruction{});
    entries[size_t(count)].handler = kEndHandler;
    // Whether planOperand copies the operand into a constant cell: a constant the
    // instruction reads (a written one is copied afresh on every execution instead).
    const auto needsConstantCell = [](const Instruction& instruction, OperandSide side) {
        const Operand& operand = side == OperandSide::Left ? instruction.left : instruction.right;
        if (operand.kind != OperandKind::Constant || instruction.opcode >= kOpcodeCount) return false;
        if (operandAccessSize(instruction.opcode, operand, side) == 0) return false;
        return !(side == OperandSide::Left && writesLeftOperand(instruction.opcode));
    };
    // Constant cells only for the operands that are copied into one, counted first so
    // that the pool is allocated once and its addresses stay fixed.
    size_t cellCount = 0;
    for (int64_t i = 0; i < count; ++i) {
        cellCount += size_t(needsConstantCell(code[i], OperandSide::Left)) +
                     size_t(needsConstantCell(code[i], OperandSide::Right));
    }
    std::vector<uint8_t>& constants = vm.decoded->constants;
    constants.clear();
    constants.shrink_to_fit();
    constants.resize(cellCount * kImmediateBytes, 0);
    uint8_t* nextCell = constants.data();
    const auto takeCell = [&nextCell](bool needed) {
        if (!needed) return static_cast<uint8_t*>(nullptr);
        uint8_t* cell = nextCell;
        nextCell += kImmediateBytes;
        return cell;
    };

    for (int64_t i = 0; i < count; ++i) {
        const Instruction& instruction = code[i];
        DecodedInstruction& entry = entries[size_t(i)];
        if (instruction.opcode >= kOpcodeCount) {
            entry.handler = uint16_t(verification != nullptr ? kResolveHandler : kExtensionHandler);
            continue;
        }
        uint8_t* const leftCell = takeCell(needsConstantCell(instruction, OperandSide::Left));
        uint8_t* const rightCell = takeCell(needsConstantCell(instruction, OperandSide::Right));
        const OperandPlan left = planOperand(vm, instruction, OperandSide::Left, leftCell);
        const OperandPlan right = planOperand(vm, instruction, OperandSide::Right, rightCell);
        entry.operand[LeftSlot] = left.value;
        entry.operand[RightSlot] = right.value;
        entry.stackLimit = std::min(left.stackLimit, right.stackLimit);
        const bool fixed = !left.slow && !right.slow && left.form == OperandForm::Fixed &&
                           right.form == OperandForm::Fixed;
        if (left.slow || right.slow || entry.stackLimit < 0) {
            entry.handler = uint16_t(kResolveHandler);
        } else {
            entry.handler = uint16_t(formHandler(instruction.opcode, left.form, right.form));
            entry.jump = constantJumpTarget(entries.data(), instruction, entry, i, count);
            if (fixed) planStackHandler(vm, instruction, i, entry);
        }
        if (verification == nullptr) continue;

        // Verified runs: the checks that cannot change have been made once; what is
        // left runs on every execution.
        const VerificationPlan plan = planVerification(instruction, i, *verification);
        switch (plan.kind) {
            case VerificationPlanKind::Nothing: break;
            case VerificationPlanKind::StackOperands:
                entry.stackLimit = std::min({entry.stackLimit, plan.leftStackLimit, plan.rightStackLimit});
                if (entry.stackLimit < 0) entry.handler = uint16_t(kResolveHandler);
                break;
            case VerificationPlanKind::Full: entry.handler = uint16_t(kResolveHandler); break;
            case VerificationPlanKind::Push:
            case VerificationPlanKind::Pop:
            case VerificationPlanKind::Vpush:
            case VerificationPlanKind::Vpop:
                // The stack handlers' own compare is the check that is left.
                if (isHandlerOf(entry.handler, HandlerFamily::Stack)) break;
                [[fallthrough]];
            default:
                if (plan.kind == VerificationPlanKind::Call && entry.handler == kCallConstantHandler) {
                    entry.handler = uint16_t(kVerifiedCallConstantHandler);
                    break;
                }
                if (plan.kind == VerificationPlanKind::Ret && entry.handler == kRetConstantHandler) {
                    entry.handler = uint16_t(kVerifiedRetConstantHandler);
                    break;
                }
                // The quick checks read the operands at their fixed addresses.
                if (fixed && entry.handler != kResolveHandler) {
                    entry.verifiedHandler = entry.handler;
                    entry.verification = uint8_t(plan.kind);
                    entry.handler = uint16_t(kVerifyHandler);
                } else {
                    entry.handler = uint16_t(kResolveHandler);
                }
                break;
        }
    }

    // Heads are fused in order, each written back before the next: a head reads only
    // its own entry and the ones after it, which are then still as decoded on their own.
    // Fusion sees the entries a window at a time: the views of kFusionWindow heads and
    // of kFusionLookahead entries behind them, far more than the longest fused
    // sequence reads, so that no view or head list of the whole program is held.
    constexpr int64_t kFusionWindow = 4096;
    constexpr int64_t kFusionLookahead = 64;
    std::vector<EntryView> views(size_t(std::min(count, kFusionWindow + kFusionLookahead)));
    for (int64_t base = 0; base < count; base += kFusionWindow) {
        const int64_t heads = std::min(kFusionWindow, count - base);
        const int64_t visible = std::min(kFusionWindow + kFusionLookahead, count - base);
        for (int64_t k = 0; k < visible; ++k)
            views[size_t(k)] = viewOf(entries[size_t(base + k)], code[base + k]);
        for (int64_t k = 0; k < heads; ++k) {
            DecodedInstruction head = entries[size_t(base + k)];
            fuseAt(head, views.data(), k, visible);
            entries[size_t(base + k)] = head;
        }
    }
    {
        std::vector<int64_t> dispatches;
        shortenWhereTheRunGains(entries.data(), count, dispatches);
    }
    // Every head fused: loops whose whole body is fused entries get a kernel.
    for (int64_t i = 0; i < count; ++i) {
        planLoopKernel(entries.data(), i, count);
        planVectorLoopKernel(entries.data(), i, count);
    }
    // A loop's step and test whose branch lands on the push of its body's locals
    // performs the push on the way.
    for (int64_t i = 0; i < count; ++i) {
        DecodedInstruction& entry = entries[size_t(i)];
        if (isHandlerOf(entry.handler, HandlerFamily::StepCompareBranch) && entry.jump->handler == kPushConstantHandler) {
            entry.handler = uint16_t(pushingStepCompareBranchHandler(entry.handler));
        }
    }
    for (int64_t i = 0; i + 1 < count; ++i) foldFrameAroundLoopTest(entries.data(), i);
}
