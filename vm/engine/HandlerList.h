// Every handler of the machine's fast loops, declared once. KELV_HANDLERS lists them
// in number order as KELV_HANDLER(label, family, arguments...); the handler numbers
// (enum HandlerNumber), the loop's dispatch table and the facts decode reads back
// from a number (handlerFacts) are all expanded from that one list, so they cannot
// disagree. The functions that pick a handler for an opcode and forms compute its
// number, and every one of those numbers is checked against the list below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "vm/isa/InstructionSet.h"
#include "vm/isa/OpcodeList.h"

// Where a decoded operand lives: an address fixed for the run, a stack slot at an
// offset from the stack top, or (the operation operand of the integer sequences) a
// constant whose value the entry holds in place of an address.
enum class OperandForm : uint8_t { Fixed = 0, Stack = 1, Constant = 2 };

// Which way a fused branch goes: je jumps when the result is 0, jne when it is not.
enum class BranchSense : uint8_t { Jne = 0, Je = 1 };

// ---- The operations of the fused sequences, each family in handler order ----------
// Every integer operation of two operands; div and mod refuse a zero divisor as the
// instruction does, at its own index.
#define KELV_FUSED_ARITHMETIC(X) X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(Min) X(Max) X(Land) X(Lor)
#define KELV_FUSED_COMPARISONS(X) X(Eql) X(Neq) X(Clt) X(Cle) X(Cgt) X(Cge)
#define KELV_FUSED_OPERATIONS(X) KELV_FUSED_ARITHMETIC(X) KELV_FUSED_COMPARISONS(X)
// The step of a loop's step and test.
#define KELV_FUSED_STEPS(X) X(Add) X(Sub)
// The step of a loop that scales its counter (digit loops, halving): C a constant,
// for div one that can neither fail nor overflow.
#define KELV_SCALING_STEPS(X) X(Mul) X(Div)
#define KELV_FUSED_VECTOR_OPERATIONS(X) X(V3add) X(V3sub) X(V3mul) X(V3div) X(V3smul)
// Every f32 operation of two operands (the intrinsics fmin, fmax, fstep, pow and
// smoothstep among them).
#define KELV_FUSED_FLOAT_OPERATIONS(X) X(Vadd) X(Vsub) X(Vmul) X(Vdiv) X(Vmin) X(Vmax) X(Vpow) X(Vstep) X(Vsstp)
// Operations of one operand, then stored: op T X; mov D T.
#define KELV_FUSED_VECTOR_UNARY(X) X(V3abs) X(V3neg) X(V3comp) X(V3recp) X(V3frct)
#define KELV_FUSED_FLOAT_UNARY(X) \
    X(Vabs) X(Vneg) X(Vcomp) X(Vrecp) X(Vfrct) X(Vexp) X(Vsin) X(Vcos) X(Vfcos)
// The operations of the integer loop kernels (LoopKernels.h).
#define KELV_KERNEL_ARITHMETIC(X) X(Add) X(Sub) X(Mul)

// ---- The handlers ------------------------------------------------------------------
//
// Plain: every opcode has four handlers, one per operand form (F fixed, S stack
// slot) of its left and right operand: op_ both fixed (numbered as the opcode
// itself), sf_ the left one a stack slot, fs_ the right one, ss_ both. A stack-slot
// operand costs one bound check of the stack pointer and an add, not a second
// dispatch.
//
// Loop: the loop's own handlers. Resolve resolves and checks the operands in full on
// every execution (constants the instruction writes, operands outside their storage,
// stack pointers beyond an entry's limit; in verified runs also the full
// verification first); Verify makes a verified run's quick stack checks first;
// Extension performs opcodes above 98; End is the entry after the last instruction.
//
// Fused sequences, found when the program is decoded (T is an integer register or
// global, the same in every instruction of the sequence; X, Y and D are any operand
// with a fixed address or a stack slot, their forms in the label's suffix; Y may also
// be a constant held in the entry, form C, which for div and mod is one that can
// neither fail nor overflow, so those handlers leave out the divisor's tests; the
// branch families have one handler for je and one for jne):
//   Operate            op T Y                    (op: every integer operation of two
//                                                 operands and comparison: an operation
//                                                 that starts no sequence, as in the middle
//                                                 of a chain of them)
//   MoveOperate        mov T X; op T Y           (op: as Operate)
//   MoveOperateStore   mov T X; op T Y; mov D T  (op: every integer operation of two operands)
//   MoveOperateStoreCall  mov T X; op T Y; mov D T; call L  (op: add sub)
//   CompareBranch      op T Y; je/jne L T        (op: as MoveOperate)
//   MoveCompareBranch  mov T X; op T Y; je/jne L T
//   StepCompareBranch  mov T I; op T C; mov I T; mov T I; cmp T K; je/jne L T
//                      (op: add sub; C a fixed address: the step and test of a loop)
//   ScaleCompareBranch         the same with op mul or div and C a constant
//   StepCompareBranchPush      the same, its branch landing on a push, which it performs
//   PopStepCompareBranchPush   pop N; the same; its branch landing on a push N
//   PopMoveCompareBranchPush   pop N; mov T X; cmp T Y; je/jne L T; L a push N
// The jump of a branch sequence has a constant target inside the program. A fused
// entry performs exactly what its instructions would one after the other, counts as
// all of them for the profiler, and leaves the entries of its later instructions as
// they are, so a jump into the middle of a sequence runs the rest of it unfused.
//
// Stack: stack instructions with their amounts fixed at decode time (constant
// operands, or the operand's own size): one compare against a prepared limit checks
// the move, and the full way (Resolve) takes over when it fails (and reports the
// fault, or in verified runs what verification finds). That compare is also all
// that verification has left to check of push, pop, vpush and vpop there; the
// Verified call and ret also keep verification's call stack. With them, the jmp to a
// constant index inside the program, which reads no operand.
//
// Float and vector sequences (T a float register, X, Y and D any operand with a fixed
// address or a stack slot, by forms as the integer ones):
//   VectorStore        v3mov T X; op T Y; v3mov D T   (op: v3add v3sub v3mul v3div v3smul)
//   VectorOperate      v3mov T X; op T Y              (op: the same)
//   NormalizeStore     v3norm T X; v3mov D T
//   FloatStore         vmov T X; op T Y; vmov D T     (op: every f32 operation of two operands)
//   FloatOperate       vmov T X; op T Y               (op: the same)
//   VectorUnaryStore   op T X; v3mov D T              (op: v3abs v3neg v3comp v3recp v3frct)
//   FloatUnaryStore    op T X; vmov D T               (op: every f32 operation of one operand)
//
// Kernels: the head of a loop whose body is a short run of fused integer sequences
// closed by the loop's step and test, jumping back to the head, performs whole
// iterations in one dispatch (LoopKernels.h); the same for a body of fused float or
// vector sequences of one lane width (VectorLoopKernels.h).
#define KELV_HANDLERS                                                                                          \
    KELV_OPCODES(KELV_PLAIN_FF) KELV_OPCODES(KELV_PLAIN_SF) KELV_OPCODES(KELV_PLAIN_FS) KELV_OPCODES(KELV_PLAIN_SS) \
    KELV_LOOP_HANDLERS KELV_INTEGER_FUSED_HANDLERS KELV_STACK_HANDLERS KELV_FLOAT_FUSED_HANDLERS KELV_KERNEL_HANDLERS \
    KELV_PAIR_HANDLERS KELV_PUSHING_BRANCH_HANDLERS KELV_FRAME_KEEPING_BRANCH_HANDLERS KELV_OPERATE_HANDLERS \
    KELV_SCALING_HANDLERS KELV_MOVE_OPERATE_STORE_CALL_HANDLERS KELV_VERIFIED_CALL_HANDLERS

// The families, each in the order of its members.
#define KELV_INTEGER_FUSED_HANDLERS                    \
    KELV_FUSED_OPERATIONS(KELV_MOVE_OPERATE)           \
    KELV_FUSED_ARITHMETIC(KELV_MOVE_OPERATE_STORE)     \
    KELV_FUSED_OPERATIONS(KELV_COMPARE_BRANCH)         \
    KELV_FUSED_OPERATIONS(KELV_MOVE_COMPARE_BRANCH)    \
    KELV_FUSED_COMPARISONS(KELV_STEP_ADD_COMPARE_BRANCH) \
    KELV_FUSED_COMPARISONS(KELV_STEP_SUB_COMPARE_BRANCH)
#define KELV_FLOAT_FUSED_HANDLERS                     \
    KELV_FUSED_VECTOR_OPERATIONS(KELV_VECTOR_STORE)   \
    KELV_NORMALIZE_STORE                              \
    KELV_FUSED_FLOAT_OPERATIONS(KELV_FLOAT_STORE)     \
    KELV_FUSED_VECTOR_OPERATIONS(KELV_VECTOR_OPERATE) \
    KELV_FUSED_FLOAT_OPERATIONS(KELV_FLOAT_OPERATE)   \
    KELV_FUSED_VECTOR_UNARY(KELV_VECTOR_UNARY_STORE)  \
    KELV_FUSED_FLOAT_UNARY(KELV_FLOAT_UNARY_STORE)

// Pairs of the moves and stack instructions compiled code runs back to back: two
// moves (A B, then C D, the forms of A B C D in the label), a move and the call or
// ret after it, two pushes; around a call, the registers saved and restored (vpush
// and vpop of registers, their sizes fixed), a save and the argument frame's push, a
// move (the result, or a value about to be saved) and the vpop or vpush after it, and
// the last two arguments moved with the call after them (mmc), and two moves with the
// ret after them (mmr: a function's result picked up and returned).
#define KELV_MOVE_MOVE(ab) \
    KELV_MOVE_MOVE_CD(ab, FF) KELV_MOVE_MOVE_CD(ab, SF) KELV_MOVE_MOVE_CD(ab, FS) KELV_MOVE_MOVE_CD(ab, SS)
#define KELV_MOVE_MOVE_CALL(ab) \
    KELV_MOVE_MOVE_CALL_CD(ab, FF) KELV_MOVE_MOVE_CALL_CD(ab, SF) KELV_MOVE_MOVE_CALL_CD(ab, FS) KELV_MOVE_MOVE_CALL_CD(ab, SS)
#define KELV_MOVE_AND(prefix, family)                                                   \
    KELV_HANDLER(prefix##_FF, family, F, F) KELV_HANDLER(prefix##_SF, family, S, F) \
    KELV_HANDLER(prefix##_FS, family, F, S) KELV_HANDLER(prefix##_SS, family, S, S)
#define KELV_PAIR_HANDLERS                                                                                        \
    KELV_MOVE_MOVE(FF) KELV_MOVE_MOVE(SF) KELV_MOVE_MOVE(FS) KELV_MOVE_MOVE(SS)                                    \
    KELV_MOVE_AND(mr, MoveReturn) KELV_MOVE_AND(mc, MoveCall)                                                      \
    KELV_HANDLER(PushPush, PushPush)                                                                               \
    KELV_HANDLER(VpushVpush, VpushVpush) KELV_HANDLER(VpopVpop, VpopVpop) KELV_HANDLER(VpushPush, VpushPush)        \
    KELV_MOVE_AND(mvpop, MoveVpop) KELV_MOVE_AND(mvpush, MoveVpush)                                                \
    KELV_MOVE_MOVE_CALL(FF) KELV_MOVE_MOVE_CALL(SF) KELV_MOVE_MOVE_CALL(FS) KELV_MOVE_MOVE_CALL(SS)                \
    KELV_MOVE_MOVE_RETURN(FF) KELV_MOVE_MOVE_RETURN(SF) KELV_MOVE_MOVE_RETURN(FS) KELV_MOVE_MOVE_RETURN(SS)
#define KELV_MOVE_MOVE_CD(ab, cd) KELV_MOVE_MOVE_FORMS(mm_##ab##cd, MoveMove, ab, cd)
#define KELV_MOVE_MOVE_CALL_CD(ab, cd) KELV_MOVE_MOVE_FORMS(mmc_##ab##cd, MoveMoveCall, ab, cd)
#define KELV_MOVE_MOVE_RETURN(ab)                                                                         \
    KELV_MOVE_MOVE_RETURN_CD(ab, FF) KELV_MOVE_MOVE_RETURN_CD(ab, SF) KELV_MOVE_MOVE_RETURN_CD(ab, FS) \
    KELV_MOVE_MOVE_RETURN_CD(ab, SS)
#define KELV_MOVE_MOVE_RETURN_CD(ab, cd) KELV_MOVE_MOVE_FORMS(mmr_##ab##cd, MoveMoveReturn, ab, cd)
#define KELV_MOVE_MOVE_FORMS(label, family, ab, cd) \
    KELV_HANDLER(label, family, KELV_FORM_LETTERS_##ab, KELV_FORM_LETTERS_##cd)
#define KELV_FORM_LETTERS_FF F, F
#define KELV_FORM_LETTERS_SF S, F
#define KELV_FORM_LETTERS_FS F, S
#define KELV_FORM_LETTERS_SS S, S

// The members: label, family, then the operation(s) and the forms.
#define KELV_LOOP_HANDLERS \
    KELV_HANDLER(Resolve, Loop) KELV_HANDLER(Verify, Loop) KELV_HANDLER(Extension, Loop) KELV_HANDLER(End, Loop)
#define KELV_STACK_HANDLERS                                                                                  \
    KELV_HANDLER(PushConstant, Stack, Push) KELV_HANDLER(PopConstant, Stack, Pop)                             \
    KELV_HANDLER(CallConstant, Stack, Call) KELV_HANDLER(RetConstant, Stack, Ret)                             \
    KELV_HANDLER(VpushFixed, Stack, Vpush) KELV_HANDLER(VpopFixed, Stack, Vpop)                               \
    KELV_HANDLER(VerifiedCallConstant, Stack, Call) KELV_HANDLER(VerifiedRetConstant, Stack, Ret)             \
    KELV_HANDLER(JumpConstant, Stack, Jmp)
#define KELV_NORMALIZE_STORE KELV_HANDLER(V3normStore, NormalizeStore, V3norm)
#define KELV_KERNEL_HANDLERS KELV_HANDLER(LoopKernel, Kernel) KELV_HANDLER(VectorLoopKernel, Kernel)
#define KELV_PLAIN_FF(name, ...) KELV_HANDLER(op_##name, Plain, name, F, F)
#define KELV_PLAIN_SF(name, ...) KELV_HANDLER(sf_##name, Plain, name, S, F)
#define KELV_PLAIN_FS(name, ...) KELV_HANDLER(fs_##name, Plain, name, F, S)
#define KELV_PLAIN_SS(name, ...) KELV_HANDLER(ss_##name, Plain, name, S, S)
// X in the first letter, Y in the second (F, S or C), D in the third; the branch
// sense last.
#define KELV_MO(op, x, y) KELV_HANDLER(mo_##op##_##x##y, MoveOperate, op, x, y)
#define KELV_MOVE_OPERATE(op) \
    KELV_MO(op, F, F) KELV_MO(op, S, F) KELV_MO(op, F, S) KELV_MO(op, S, S) KELV_MO(op, F, C) KELV_MO(op, S, C)
#define KELV_MOS(op, x, y, z) KELV_HANDLER(mos_##op##_##x##y##z, MoveOperateStore, op, x, y, z)
#define KELV_MOS_XY(op, z)                                                                       \
    KELV_MOS(op, F, F, z) KELV_MOS(op, S, F, z) KELV_MOS(op, F, S, z) KELV_MOS(op, S, S, z) \
    KELV_MOS(op, F, C, z) KELV_MOS(op, S, C, z)
#define KELV_MOVE_OPERATE_STORE(op) KELV_MOS_XY(op, F) KELV_MOS_XY(op, S)
#define KELV_CB(op, y, sense) KELV_HANDLER(cb_##op##_##y##_##sense, CompareBranch, op, y, sense)
#define KELV_CB_SENSES(op, y) KELV_CB(op, y, Jne) KELV_CB(op, y, Je)
#define KELV_COMPARE_BRANCH(op) KELV_CB_SENSES(op, F) KELV_CB_SENSES(op, S) KELV_CB_SENSES(op, C)
#define KELV_MCB(op, x, y, sense) KELV_HANDLER(mcb_##op##_##x##y##_##sense, MoveCompareBranch, op, x, y, sense)
#define KELV_MCB_SENSES(op, x, y) KELV_MCB(op, x, y, Jne) KELV_MCB(op, x, y, Je)
#define KELV_MOVE_COMPARE_BRANCH(op)                                                                  \
    KELV_MCB_SENSES(op, F, F) KELV_MCB_SENSES(op, S, F) KELV_MCB_SENSES(op, F, S) KELV_MCB_SENSES(op, S, S) \
    KELV_MCB_SENSES(op, F, C) KELV_MCB_SENSES(op, S, C)
// The counter I in the first letter, the bound K in the second.
#define KELV_SCB(prefix, family, step, op, i, k, sense) \
    KELV_HANDLER(prefix##_##step##_##op##_##i##k##_##sense, family, step, op, i, k, sense)
#define KELV_SCB_SENSES(prefix, family, step, op, i, k) \
    KELV_SCB(prefix, family, step, op, i, k, Jne) KELV_SCB(prefix, family, step, op, i, k, Je)
#define KELV_SCB_FORMS(prefix, family, step, op)                                          \
    KELV_SCB_SENSES(prefix, family, step, op, F, F) KELV_SCB_SENSES(prefix, family, step, op, S, F) \
    KELV_SCB_SENSES(prefix, family, step, op, F, S) KELV_SCB_SENSES(prefix, family, step, op, S, S)
#define KELV_STEP_COMPARE_BRANCH(step, op) KELV_SCB_FORMS(scb, StepCompareBranch, step, op)
// The step and test of a loop whose body starts with a push of a constant amount
// (the block locals of a loop body): the taken branch performs that push too.
#define KELV_STEP_COMPARE_BRANCH_PUSH(step, op) KELV_SCB_FORMS(scbp, StepCompareBranchPush, step, op)
#define KELV_STEP_ADD_COMPARE_BRANCH_PUSH(op) KELV_STEP_COMPARE_BRANCH_PUSH(Add, op)
#define KELV_STEP_SUB_COMPARE_BRANCH_PUSH(op) KELV_STEP_COMPARE_BRANCH_PUSH(Sub, op)
#define KELV_SCALE_MUL_COMPARE_BRANCH(op) KELV_SCB_FORMS(sscb, ScaleCompareBranch, Mul, op)
#define KELV_SCALE_DIV_COMPARE_BRANCH(op) KELV_SCB_FORMS(sscb, ScaleCompareBranch, Div, op)
#define KELV_SCALING_HANDLERS                                \
    KELV_FUSED_COMPARISONS(KELV_SCALE_MUL_COMPARE_BRANCH) \
    KELV_FUSED_COMPARISONS(KELV_SCALE_DIV_COMPARE_BRANCH)
// mov T X; add/sub T Y; mov D T; call L: an argument stepped, then the call.
#define KELV_MOSC(op, x, y, z) KELV_HANDLER(mosc_##op##_##x##y##z, MoveOperateStoreCall, op, x, y, z)
#define KELV_MOSC_XY(op, z)                                                                          \
    KELV_MOSC(op, F, F, z) KELV_MOSC(op, S, F, z) KELV_MOSC(op, F, S, z) KELV_MOSC(op, S, S, z) \
    KELV_MOSC(op, F, C, z) KELV_MOSC(op, S, C, z)
#define KELV_MOVE_OPERATE_STORE_CALL(op) KELV_MOSC_XY(op, F) KELV_MOSC_XY(op, S)
#define KELV_MOVE_OPERATE_STORE_CALL_HANDLERS KELV_FUSED_STEPS(KELV_MOVE_OPERATE_STORE_CALL)
// Verified runs: the move pairs and triples that end in a call or ret, with the
// verified call and ret, which keep verification's call stack as those do.
#define KELV_MOVE_MOVE_AS(prefix, family, ab)                                                         \
    KELV_MOVE_MOVE_FORMS(prefix##_##ab##FF, family, ab, FF) KELV_MOVE_MOVE_FORMS(prefix##_##ab##SF, family, ab, SF) \
    KELV_MOVE_MOVE_FORMS(prefix##_##ab##FS, family, ab, FS) KELV_MOVE_MOVE_FORMS(prefix##_##ab##SS, family, ab, SS)
#define KELV_MOVE_MOVE_ALL_AS(prefix, family)                                                \
    KELV_MOVE_MOVE_AS(prefix, family, FF) KELV_MOVE_MOVE_AS(prefix, family, SF) \
    KELV_MOVE_MOVE_AS(prefix, family, FS) KELV_MOVE_MOVE_AS(prefix, family, SS)
#define KELV_MOSCV(op, x, y, z) KELV_HANDLER(moscv_##op##_##x##y##z, MoveOperateStoreCallVerified, op, x, y, z)
#define KELV_MOSCV_XY(op, z)                                                                             \
    KELV_MOSCV(op, F, F, z) KELV_MOSCV(op, S, F, z) KELV_MOSCV(op, F, S, z) KELV_MOSCV(op, S, S, z) \
    KELV_MOSCV(op, F, C, z) KELV_MOSCV(op, S, C, z)
#define KELV_MOVE_OPERATE_STORE_CALL_VERIFIED(op) KELV_MOSCV_XY(op, F) KELV_MOSCV_XY(op, S)
#define KELV_VERIFIED_PAIR_HANDLERS                                                             \
    KELV_MOVE_AND(mrv, MoveReturnVerified) KELV_MOVE_AND(mcv, MoveCallVerified)                 \
    KELV_MOVE_MOVE_ALL_AS(mmcv, MoveMoveCallVerified) KELV_MOVE_MOVE_ALL_AS(mmrv, MoveMoveReturnVerified)
#define KELV_VERIFIED_ARGUMENT_CALL_HANDLERS KELV_FUSED_STEPS(KELV_MOVE_OPERATE_STORE_CALL_VERIFIED)
#define KELV_VERIFIED_CALL_HANDLERS KELV_VERIFIED_PAIR_HANDLERS KELV_VERIFIED_ARGUMENT_CALL_HANDLERS
#define KELV_O(op, y) KELV_HANDLER(o_##op##_##y, Operate, op, y)
#define KELV_OPERATE(op) KELV_O(op, F) KELV_O(op, S) KELV_O(op, C)
#define KELV_OPERATE_HANDLERS KELV_FUSED_OPERATIONS(KELV_OPERATE)
// The loop test of a body with block locals, as compiled code closes it: the locals
// released (pop N), the test, and the taken branch landing on the body's push N, so
// the stack pointer stays where it is when the loop goes on and moves up by N when it
// ends: the step and test, and a move, a comparison and a je/jne.
#define KELV_POP_STEP_COMPARE_BRANCH_PUSH(step, op) KELV_SCB_FORMS(pscbp, PopStepCompareBranchPush, step, op)
#define KELV_POP_STEP_ADD_COMPARE_BRANCH_PUSH(op) KELV_POP_STEP_COMPARE_BRANCH_PUSH(Add, op)
#define KELV_POP_STEP_SUB_COMPARE_BRANCH_PUSH(op) KELV_POP_STEP_COMPARE_BRANCH_PUSH(Sub, op)
#define KELV_PMCBP(op, x, y, sense) KELV_HANDLER(pmcbp_##op##_##x##y##_##sense, PopMoveCompareBranchPush, op, x, y, sense)
#define KELV_PMCBP_SENSES(op, x, y) KELV_PMCBP(op, x, y, Jne) KELV_PMCBP(op, x, y, Je)
#define KELV_POP_MOVE_COMPARE_BRANCH_PUSH(op)                                                                 \
    KELV_PMCBP_SENSES(op, F, F) KELV_PMCBP_SENSES(op, S, F) KELV_PMCBP_SENSES(op, F, S) KELV_PMCBP_SENSES(op, S, S) \
    KELV_PMCBP_SENSES(op, F, C) KELV_PMCBP_SENSES(op, S, C)
#define KELV_FRAME_KEEPING_BRANCH_HANDLERS                        \
    KELV_FUSED_COMPARISONS(KELV_POP_STEP_ADD_COMPARE_BRANCH_PUSH) \
    KELV_FUSED_COMPARISONS(KELV_POP_STEP_SUB_COMPARE_BRANCH_PUSH) \
    KELV_FUSED_COMPARISONS(KELV_POP_MOVE_COMPARE_BRANCH_PUSH)
#define KELV_PUSHING_BRANCH_HANDLERS                          \
    KELV_FUSED_COMPARISONS(KELV_STEP_ADD_COMPARE_BRANCH_PUSH) \
    KELV_FUSED_COMPARISONS(KELV_STEP_SUB_COMPARE_BRANCH_PUSH)
#define KELV_STEP_ADD_COMPARE_BRANCH(op) KELV_STEP_COMPARE_BRANCH(Add, op)
#define KELV_STEP_SUB_COMPARE_BRANCH(op) KELV_STEP_COMPARE_BRANCH(Sub, op)
// The lanes sequences by the forms of X, Y (and D), as the integer ones.
#define KELV_LANES_FORMS_XY(prefix, family, op)                                                  \
    KELV_HANDLER(prefix##_##op##_FF, family, op, F, F) KELV_HANDLER(prefix##_##op##_SF, family, op, S, F) \
    KELV_HANDLER(prefix##_##op##_FS, family, op, F, S) KELV_HANDLER(prefix##_##op##_SS, family, op, S, S)
#define KELV_LANES_FORMS_XYD(prefix, family, op)                                                       \
    KELV_HANDLER(prefix##_##op##_FFF, family, op, F, F, F) KELV_HANDLER(prefix##_##op##_SFF, family, op, S, F, F) \
    KELV_HANDLER(prefix##_##op##_FSF, family, op, F, S, F) KELV_HANDLER(prefix##_##op##_SSF, family, op, S, S, F) \
    KELV_HANDLER(prefix##_##op##_FFS, family, op, F, F, S) KELV_HANDLER(prefix##_##op##_SFS, family, op, S, F, S) \
    KELV_HANDLER(prefix##_##op##_FSS, family, op, F, S, S) KELV_HANDLER(prefix##_##op##_SSS, family, op, S, S, S)
#define KELV_VECTOR_STORE(op) KELV_LANES_FORMS_XYD(vmos, VectorStore, op)
#define KELV_FLOAT_STORE(op) KELV_LANES_FORMS_XYD(fmos, FloatStore, op)
#define KELV_VECTOR_OPERATE(op) KELV_LANES_FORMS_XY(vmo, VectorOperate, op)
#define KELV_VECTOR_UNARY_STORE(op) KELV_LANES_FORMS_XY(vus, VectorUnaryStore, op)
#define KELV_FLOAT_UNARY_STORE(op) KELV_LANES_FORMS_XY(fus, FloatUnaryStore, op)
#define KELV_FLOAT_OPERATE(op) KELV_LANES_FORMS_XY(fmo, FloatOperate, op)

// The handler numbers.
enum HandlerNumber : uint16_t {
#define KELV_HANDLER(label, ...) handler_##label,
    KELV_HANDLERS
#undef KELV_HANDLER
    HandlerCount
};
inline constexpr uint32_t kHandlerCount = HandlerCount;
static_assert(kHandlerCount <= 0xFFFF, "handler numbers fit the entries' 16 bits");

// ---- What a handler number stands for ------------------------------------------------

enum class HandlerFamily : uint8_t {
    Plain,
    Loop,
    Operate,
    MoveOperate,
    MoveOperateStore,
    MoveOperateStoreCall,
    CompareBranch,
    MoveCompareBranch,
    StepCompareBranch,
    StepCompareBranchPush,
    ScaleCompareBranch,
    PopStepCompareBranchPush,
    PopMoveCompareBranchPush,
    Stack,
    VectorStore,
    NormalizeStore,
    FloatStore,
    VectorOperate,
    FloatOperate,
    VectorUnaryStore,
    FloatUnaryStore,
    MoveMove,
    MoveReturn,
    MoveCall,
    PushPush,
    VpushVpush,
    VpopVpop,
    VpushPush,
    MoveVpop,
    MoveVpush,
    MoveMoveCall,
    MoveMoveReturn,
    MoveReturnVerified,
    MoveCallVerified,
    MoveMoveCallVerified,
    MoveMoveReturnVerified,
    MoveOperateStoreCallVerified,
    Kernel,
};

struct HandlerFacts {
    HandlerFamily family = HandlerFamily::Loop;
    // The opcode performed (Plain), the fused operation, the step of a step and test,
    // or the stack instruction; Nop for the loop's own handlers.
    Opcode operation = Opcode::Nop;
    // The comparison of a step and test.
    Opcode comparison = Opcode::Nop;
    // The forms of the family's operand slots in the order of the label's suffix.
    OperandForm forms[3] = {};
};

namespace handler_list {
inline constexpr OperandForm F = OperandForm::Fixed;
inline constexpr OperandForm S = OperandForm::Stack;
inline constexpr OperandForm C = OperandForm::Constant;
inline constexpr BranchSense Jne = BranchSense::Jne;
inline constexpr BranchSense Je = BranchSense::Je;
#define KELV_FACTS_Plain(name, left, right) {HandlerFamily::Plain, Opcode::name, Opcode::Nop, {left, right}}
#define KELV_FACTS_Loop(...) {HandlerFamily::Loop, Opcode::Nop, Opcode::Nop, {}}
#define KELV_FACTS_Kernel(...) {HandlerFamily::Kernel, Opcode::Nop, Opcode::Nop, {}}
#define KELV_FACTS_Stack(name) {HandlerFamily::Stack, Opcode::name, Opcode::Nop, {}}
#define KELV_FACTS_Operate(op, y) {HandlerFamily::Operate, Opcode::op, Opcode::Nop, {y}}
#define KELV_FACTS_MoveOperateStoreCall(op, x, y, d) \
    {HandlerFamily::MoveOperateStoreCall, Opcode::op, Opcode::Call, {x, y, d}}
#define KELV_FACTS_MoveOperate(op, x, y) {HandlerFamily::MoveOperate, Opcode::op, Opcode::Nop, {x, y}}
#define KELV_FACTS_MoveOperateStore(op, x, y, d) {HandlerFamily::MoveOperateStore, Opcode::op, Opcode::Nop, {x, y, d}}
#define KELV_FACTS_CompareBranch(op, y, sense) {HandlerFamily::CompareBranch, Opcode::op, Opcode::op, {y}}
#define KELV_FACTS_MoveCompareBranch(op, x, y, sense) \
    {HandlerFamily::MoveCompareBranch, Opcode::op, Opcode::op, {x, y}}
#define KELV_FACTS_StepCompareBranch(step, op, i, k, sense) \
    {HandlerFamily::StepCompareBranch, Opcode::step, Opcode::op, {i, k}}
#define KELV_FACTS_StepCompareBranchPush(step, op, i, k, sense) \
    {HandlerFamily::StepCompareBranchPush, Opcode::step, Opcode::op, {i, k}}
#define KELV_FACTS_ScaleCompareBranch(step, op, i, k, sense) \
    {HandlerFamily::ScaleCompareBranch, Opcode::step, Opcode::op, {i, k}}
#define KELV_FACTS_PopStepCompareBranchPush(step, op, i, k, sense) \
    {HandlerFamily::PopStepCompareBranchPush, Opcode::step, Opcode::op, {i, k}}
#define KELV_FACTS_PopMoveCompareBranchPush(op, x, y, sense) \
    {HandlerFamily::PopMoveCompareBranchPush, Opcode::op, Opcode::op, {x, y}}
#define KELV_FACTS_VectorStore(op, x, y, d) {HandlerFamily::VectorStore, Opcode::op, Opcode::Nop, {x, y, d}}
#define KELV_FACTS_NormalizeStore(op) {HandlerFamily::NormalizeStore, Opcode::op, Opcode::Nop, {}}
#define KELV_FACTS_FloatStore(op, x, y, d) {HandlerFamily::FloatStore, Opcode::op, Opcode::Nop, {x, y, d}}
#define KELV_FACTS_VectorUnaryStore(op, x, d) {HandlerFamily::VectorUnaryStore, Opcode::op, Opcode::Nop, {x, d}}
#define KELV_FACTS_FloatUnaryStore(op, x, d) {HandlerFamily::FloatUnaryStore, Opcode::op, Opcode::Nop, {x, d}}
#define KELV_FACTS_MoveMove(...) {HandlerFamily::MoveMove, Opcode::Mov, Opcode::Mov, {}}
#define KELV_FACTS_MoveReturn(...) {HandlerFamily::MoveReturn, Opcode::Mov, Opcode::Ret, {}}
#define KELV_FACTS_MoveCall(...) {HandlerFamily::MoveCall, Opcode::Mov, Opcode::Call, {}}
#define KELV_FACTS_PushPush(...) {HandlerFamily::PushPush, Opcode::Push, Opcode::Push, {}}
#define KELV_FACTS_VpushVpush(...) {HandlerFamily::VpushVpush, Opcode::Vpush, Opcode::Vpush, {}}
#define KELV_FACTS_VpopVpop(...) {HandlerFamily::VpopVpop, Opcode::Vpop, Opcode::Vpop, {}}
#define KELV_FACTS_VpushPush(...) {HandlerFamily::VpushPush, Opcode::Vpush, Opcode::Push, {}}
#define KELV_FACTS_MoveVpop(...) {HandlerFamily::MoveVpop, Opcode::Mov, Opcode::Vpop, {}}
#define KELV_FACTS_MoveVpush(...) {HandlerFamily::MoveVpush, Opcode::Mov, Opcode::Vpush, {}}
#define KELV_FACTS_MoveMoveCall(...) {HandlerFamily::MoveMoveCall, Opcode::Mov, Opcode::Call, {}}
#define KELV_FACTS_MoveMoveReturn(...) {HandlerFamily::MoveMoveReturn, Opcode::Mov, Opcode::Ret, {}}
#define KELV_FACTS_MoveReturnVerified(...) {HandlerFamily::MoveReturnVerified, Opcode::Mov, Opcode::Ret, {}}
#define KELV_FACTS_MoveCallVerified(...) {HandlerFamily::MoveCallVerified, Opcode::Mov, Opcode::Call, {}}
#define KELV_FACTS_MoveMoveCallVerified(...) {HandlerFamily::MoveMoveCallVerified, Opcode::Mov, Opcode::Call, {}}
#define KELV_FACTS_MoveMoveReturnVerified(...) {HandlerFamily::MoveMoveReturnVerified, Opcode::Mov, Opcode::Ret, {}}
#define KELV_FACTS_MoveOperateStoreCallVerified(op, x, y, d) \
    {HandlerFamily::MoveOperateStoreCallVerified, Opcode::op, Opcode::Call, {x, y, d}}
#define KELV_FACTS_VectorOperate(op, x, y) {HandlerFamily::VectorOperate, Opcode::op, Opcode::Nop, {x, y}}
#define KELV_FACTS_FloatOperate(op, x, y) {HandlerFamily::FloatOperate, Opcode::op, Opcode::Nop, {x, y}}
inline constexpr HandlerFacts kFacts[] = {
#define KELV_HANDLER(label, family, ...) KELV_FACTS_##family(__VA_ARGS__),
    KELV_HANDLERS
#undef KELV_HANDLER
};
static_assert(sizeof(kFacts) / sizeof(kFacts[0]) == kHandlerCount);
}  // namespace handler_list

constexpr const HandlerFacts& handlerFacts(uint32_t handler) { return handler_list::kFacts[handler]; }
constexpr bool isHandlerOf(uint32_t handler, HandlerFamily family) {
    return handler < kHandlerCount && handlerFacts(handler).family == family;
}

// ---- The operations of each fused family, by position ----------------------------------

namespace handler_list {
#define KELV_OPCODE_ELEMENT(name) Opcode::name,
inline constexpr Opcode kFusedArithmetic[] = {KELV_FUSED_ARITHMETIC(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedComparisons[] = {KELV_FUSED_COMPARISONS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedOperations[] = {KELV_FUSED_OPERATIONS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedSteps[] = {KELV_FUSED_STEPS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kScalingSteps[] = {KELV_SCALING_STEPS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedVectorOperations[] = {KELV_FUSED_VECTOR_OPERATIONS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedFloatOperations[] = {KELV_FUSED_FLOAT_OPERATIONS(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedVectorUnary[] = {KELV_FUSED_VECTOR_UNARY(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kFusedFloatUnary[] = {KELV_FUSED_FLOAT_UNARY(KELV_OPCODE_ELEMENT)};
inline constexpr Opcode kKernelArithmetic[] = {KELV_KERNEL_ARITHMETIC(KELV_OPCODE_ELEMENT)};
#undef KELV_OPCODE_ELEMENT

template <size_t N>
constexpr int positionIn(const Opcode (&list)[N], uint32_t opcode) {
    for (size_t i = 0; i < N; ++i) {
        if (toCode(list[i]) == opcode) return int(i);
    }
    return -1;
}
}  // namespace handler_list

inline constexpr uint32_t kFusedArithmeticCount = std::size(handler_list::kFusedArithmetic);
inline constexpr uint32_t kFusedComparisonCount = std::size(handler_list::kFusedComparisons);
inline constexpr uint32_t kFusedStepCount = std::size(handler_list::kFusedSteps);
inline constexpr uint32_t kKernelArithmeticCount = std::size(handler_list::kKernelArithmetic);

// Index of an opcode among the fused operations (arithmetic first), or -1.
constexpr int fusedOperationIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedOperations, opcode);
}
constexpr bool isFusedArithmetic(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedArithmetic, opcode) >= 0;
}
constexpr bool isFusedComparison(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedComparisons, opcode) >= 0;
}
constexpr int fusedComparisonIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedComparisons, opcode);
}
// Index among the operations of the integer loop kernels, or -1.
constexpr int kernelArithmeticIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kKernelArithmetic, opcode);
}
constexpr int fusedStepIndex(uint32_t opcode) { return handler_list::positionIn(handler_list::kFusedSteps, opcode); }
constexpr bool isFusedStep(uint32_t opcode) { return fusedStepIndex(opcode) >= 0; }
constexpr int scalingStepIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kScalingSteps, opcode);
}
// Index among the fused vector (or float) operations, or -1.
constexpr int fusedVectorIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedVectorOperations, opcode);
}
constexpr int fusedFloatIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedFloatOperations, opcode);
}
constexpr int fusedVectorUnaryIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedVectorUnary, opcode);
}
constexpr int fusedFloatUnaryIndex(uint32_t opcode) {
    return handler_list::positionIn(handler_list::kFusedFloatUnary, opcode);
}
static_assert(fusedOperationIndex(toCode(Opcode::Eql)) == int(kFusedArithmeticCount),
              "the fused operations list the arithmetic first");

// ---- Picking a handler -------------------------------------------------------------------

inline constexpr uint32_t kResolveHandler = handler_Resolve;
inline constexpr uint32_t kVerifyHandler = handler_Verify;
inline constexpr uint32_t kExtensionHandler = handler_Extension;
inline constexpr uint32_t kEndHandler = handler_End;
inline constexpr uint32_t kMoveOperateHandlers = handler_mo_Add_FF;
inline constexpr uint32_t kMoveOperateStoreHandlers = handler_mos_Add_FFF;
inline constexpr uint32_t kCompareBranchHandlers = handler_cb_Add_F_Jne;
inline constexpr uint32_t kMoveCompareBranchHandlers = handler_mcb_Add_FF_Jne;
inline constexpr uint32_t kStepCompareBranchHandlers = handler_scb_Add_Eql_FF_Jne;
inline constexpr uint32_t kStackHandlers = handler_PushConstant;
inline constexpr uint32_t kPushConstantHandler = handler_PushConstant;
inline constexpr uint32_t kPopConstantHandler = handler_PopConstant;
inline constexpr uint32_t kCallConstantHandler = handler_CallConstant;
inline constexpr uint32_t kRetConstantHandler = handler_RetConstant;
inline constexpr uint32_t kVpushFixedHandler = handler_VpushFixed;
inline constexpr uint32_t kVpopFixedHandler = handler_VpopFixed;
inline constexpr uint32_t kVerifiedCallConstantHandler = handler_VerifiedCallConstant;
inline constexpr uint32_t kVerifiedRetConstantHandler = handler_VerifiedRetConstant;
inline constexpr uint32_t kJumpConstantHandler = handler_JumpConstant;
inline constexpr uint32_t kVectorMoveOperateStoreHandlers = handler_vmos_V3add_FFF;
inline constexpr uint32_t kVectorNormalizeStoreHandler = handler_V3normStore;
inline constexpr uint32_t kFloatMoveOperateStoreHandlers = handler_fmos_Vadd_FFF;
inline constexpr uint32_t kVectorMoveOperateHandlers = handler_vmo_V3add_FF;
inline constexpr uint32_t kFloatMoveOperateHandlers = handler_fmo_Vadd_FF;
inline constexpr uint32_t kLoopKernelHandler = handler_LoopKernel;
inline constexpr uint32_t kPushPushHandler = handler_PushPush;
inline constexpr uint32_t kVpushVpushHandler = handler_VpushVpush;
inline constexpr uint32_t kVpopVpopHandler = handler_VpopVpop;
inline constexpr uint32_t kVpushPushHandler = handler_VpushPush;
inline constexpr uint32_t kStepCompareBranchPushHandlers = handler_scbp_Add_Eql_FF_Jne;
inline constexpr uint32_t kOperateHandlers = handler_o_Add_F;
inline constexpr uint32_t kMoveOperateStoreCallHandlers = handler_mosc_Add_FFF;
inline constexpr uint32_t kScaleCompareBranchHandlers = handler_sscb_Mul_Eql_FF_Jne;
inline constexpr uint32_t kPopStepCompareBranchPushHandlers = handler_pscbp_Add_Eql_FF_Jne;
inline constexpr uint32_t kPopMoveCompareBranchPushHandlers = handler_pmcbp_Eql_FF_Jne;
inline constexpr uint32_t kVectorLoopKernelHandler = handler_VectorLoopKernel;

constexpr uint32_t formBits(OperandForm x, OperandForm y = OperandForm::Fixed, OperandForm d = OperandForm::Fixed) {
    return uint32_t(x) + 2 * uint32_t(y) + 4 * uint32_t(d);
}
constexpr uint32_t formHandler(uint32_t opcode, OperandForm left, OperandForm right) {
    return handler_op_Nop + opcode + kOpcodeCount * formBits(left, right);
}
constexpr uint32_t operateHandler(uint32_t opcode, OperandForm y) {
    return kOperateHandlers + uint32_t(fusedOperationIndex(opcode)) * 3 + uint32_t(y);
}
// The integer sequences: X fixed or a stack slot, Y any of the three forms.
constexpr uint32_t operationFormBits(OperandForm x, OperandForm y) { return uint32_t(x) + 2 * uint32_t(y); }
inline constexpr uint32_t kOperationForms = 6;
constexpr uint32_t moveOperateHandler(uint32_t opcode, OperandForm x, OperandForm y) {
    return kMoveOperateHandlers + uint32_t(fusedOperationIndex(opcode)) * kOperationForms + operationFormBits(x, y);
}
constexpr uint32_t moveOperateStoreHandler(uint32_t opcode, OperandForm x, OperandForm y, OperandForm d) {
    return kMoveOperateStoreHandlers + uint32_t(fusedOperationIndex(opcode)) * kOperationForms * 2 +
           operationFormBits(x, y) + kOperationForms * uint32_t(d);
}
constexpr uint32_t moveOperateStoreCallHandler(uint32_t opcode, OperandForm x, OperandForm y, OperandForm d) {
    return kMoveOperateStoreCallHandlers + uint32_t(fusedStepIndex(opcode)) * kOperationForms * 2 +
           operationFormBits(x, y) + kOperationForms * uint32_t(d);
}
constexpr uint32_t compareBranchHandler(uint32_t opcode, OperandForm y, BranchSense sense) {
    return kCompareBranchHandlers + (uint32_t(fusedOperationIndex(opcode)) * 3 + uint32_t(y)) * 2 + uint32_t(sense);
}
constexpr uint32_t moveCompareBranchHandler(uint32_t opcode, OperandForm x, OperandForm y, BranchSense sense) {
    return kMoveCompareBranchHandlers +
           (uint32_t(fusedOperationIndex(opcode)) * kOperationForms + operationFormBits(x, y)) * 2 + uint32_t(sense);
}
constexpr uint32_t stepCompareBranchHandler(uint32_t step, uint32_t comparison, OperandForm counter,
                                            OperandForm bound, BranchSense sense) {
    return kStepCompareBranchHandlers +
           ((uint32_t(fusedStepIndex(step)) * kFusedComparisonCount + uint32_t(fusedComparisonIndex(comparison))) * 4 +
            formBits(counter, bound)) * 2 +
           uint32_t(sense);
}
constexpr uint32_t scaleCompareBranchHandler(uint32_t step, uint32_t comparison, OperandForm counter,
                                             OperandForm bound, BranchSense sense) {
    return kScaleCompareBranchHandlers +
           ((uint32_t(scalingStepIndex(step)) * kFusedComparisonCount + uint32_t(fusedComparisonIndex(comparison))) *
                4 +
            formBits(counter, bound)) * 2 +
           uint32_t(sense);
}
// The same step and test performing the push its taken branch lands on.
constexpr uint32_t pushingStepCompareBranchHandler(uint32_t stepCompareBranch) {
    return stepCompareBranch - kStepCompareBranchHandlers + kStepCompareBranchPushHandlers;
}
// The same step and test with the pop before it and the push its taken branch lands on.
constexpr uint32_t popStepCompareBranchPushHandler(uint32_t stepCompareBranch) {
    return stepCompareBranch - kStepCompareBranchHandlers + kPopStepCompareBranchPushHandlers;
}
// mov T X; cmp T Y; je/jne L T with the pop before it and the push at L.
constexpr uint32_t popMoveCompareBranchPushHandler(uint32_t comparison, OperandForm x, OperandForm y,
                                                   BranchSense sense) {
    return kPopMoveCompareBranchPushHandlers +
           (uint32_t(fusedComparisonIndex(comparison)) * kOperationForms + operationFormBits(x, y)) * 2 +
           uint32_t(sense);
}
constexpr uint32_t vectorStoreHandler(uint32_t opcode, OperandForm x, OperandForm y, OperandForm d) {
    return kVectorMoveOperateStoreHandlers + uint32_t(fusedVectorIndex(opcode)) * 8 + formBits(x, y, d);
}
constexpr uint32_t floatStoreHandler(uint32_t opcode, OperandForm x, OperandForm y, OperandForm d) {
    return kFloatMoveOperateStoreHandlers + uint32_t(fusedFloatIndex(opcode)) * 8 + formBits(x, y, d);
}
constexpr uint32_t vectorOperateHandler(uint32_t opcode, OperandForm x, OperandForm y) {
    return kVectorMoveOperateHandlers + uint32_t(fusedVectorIndex(opcode)) * 4 + formBits(x, y);
}
constexpr uint32_t floatOperateHandler(uint32_t opcode, OperandForm x, OperandForm y) {
    return kFloatMoveOperateHandlers + uint32_t(fusedFloatIndex(opcode)) * 4 + formBits(x, y);
}

constexpr uint32_t vectorUnaryStoreHandler(uint32_t opcode, OperandForm x, OperandForm d) {
    return handler_vus_V3abs_FF + uint32_t(fusedVectorUnaryIndex(opcode)) * 4 + formBits(x, d);
}
constexpr uint32_t floatUnaryStoreHandler(uint32_t opcode, OperandForm x, OperandForm d) {
    return handler_fus_Vabs_FF + uint32_t(fusedFloatUnaryIndex(opcode)) * 4 + formBits(x, d);
}
constexpr uint32_t moveMoveHandler(OperandForm a, OperandForm b, OperandForm c, OperandForm d) {
    return handler_mm_FFFF + formBits(a, b) * 4 + formBits(c, d);
}
constexpr uint32_t moveReturnHandler(OperandForm a, OperandForm b) { return handler_mr_FF + formBits(a, b); }
constexpr uint32_t moveCallHandler(OperandForm a, OperandForm b) { return handler_mc_FF + formBits(a, b); }
constexpr uint32_t moveVpopHandler(OperandForm a, OperandForm b) { return handler_mvpop_FF + formBits(a, b); }
constexpr uint32_t moveVpushHandler(OperandForm a, OperandForm b) { return handler_mvpush_FF + formBits(a, b); }
constexpr uint32_t moveMoveCallHandler(OperandForm a, OperandForm b, OperandForm c, OperandForm d) {
    return handler_mmc_FFFF + formBits(a, b) * 4 + formBits(c, d);
}
constexpr uint32_t moveMoveReturnHandler(OperandForm a, OperandForm b, OperandForm c, OperandForm d) {
    return handler_mmr_FFFF + formBits(a, b) * 4 + formBits(c, d);
}
// The verified run's handler of a move pair or triple ending in a call or ret (the
// same layout as the plain run's family); the handler itself for any other.
constexpr uint32_t verifiedCallHandler(uint32_t handler) {
    const auto within = [handler](uint32_t first, uint32_t count) { return handler >= first && handler < first + count; };
    if (within(handler_mr_FF, 4)) return handler - handler_mr_FF + handler_mrv_FF;
    if (within(handler_mc_FF, 4)) return handler - handler_mc_FF + handler_mcv_FF;
    if (within(handler_mmc_FFFF, 16)) return handler - handler_mmc_FFFF + handler_mmcv_FFFF;
    if (within(handler_mmr_FFFF, 16)) return handler - handler_mmr_FFFF + handler_mmrv_FFFF;
    if (within(kMoveOperateStoreCallHandlers, kOperationForms * 2 * kFusedStepCount)) {
        return handler - kMoveOperateStoreCallHandlers + handler_moscv_Add_FFF;
    }
    return handler;
}

// Every number the functions above compute is the list's number of that handler.
namespace handler_list {
#define KELV_CHECK_Plain(label, name, left, right) \
    static_assert(formHandler(toCode(Opcode::name), left, right) == handler_##label);
#define KELV_CHECK_Loop(...)
#define KELV_CHECK_Kernel(...)
#define KELV_CHECK_Stack(...)
#define KELV_CHECK_NormalizeStore(...)
#define KELV_CHECK_PushPush(...)
#define KELV_CHECK_ScaleCompareBranch(label, step, op, i, k, sense) \
    static_assert(scaleCompareBranchHandler(toCode(Opcode::step), toCode(Opcode::op), i, k, sense) == handler_##label);
#define KELV_CHECK_PopStepCompareBranchPush(label, step, op, i, k, sense)                                 \
    static_assert(popStepCompareBranchPushHandler(stepCompareBranchHandler(toCode(Opcode::step),                \
                                                                           toCode(Opcode::op), i, k, sense)) == \
                  handler_##label);
#define KELV_CHECK_PopMoveCompareBranchPush(label, op, x, y, sense) \
    static_assert(popMoveCompareBranchPushHandler(toCode(Opcode::op), x, y, sense) == handler_##label);
#define KELV_CHECK_VpushVpush(...)
#define KELV_CHECK_VpopVpop(...)
#define KELV_CHECK_VpushPush(...)
#define KELV_CHECK_StepCompareBranchPush(label, step, op, i, k, sense)                                 \
    static_assert(pushingStepCompareBranchHandler(stepCompareBranchHandler(toCode(Opcode::step), toCode(Opcode::op), \
                                                                           i, k, sense)) == handler_##label);
#define KELV_CHECK_VectorUnaryStore(label, op, x, d) \
    static_assert(vectorUnaryStoreHandler(toCode(Opcode::op), x, d) == handler_##label);
#define KELV_CHECK_FloatUnaryStore(label, op, x, d) \
    static_assert(floatUnaryStoreHandler(toCode(Opcode::op), x, d) == handler_##label);
#define KELV_CHECK_MoveMove(label, a, b, c, d) static_assert(moveMoveHandler(a, b, c, d) == handler_##label);
#define KELV_CHECK_MoveReturn(label, a, b) static_assert(moveReturnHandler(a, b) == handler_##label);
#define KELV_CHECK_MoveCall(label, a, b) static_assert(moveCallHandler(a, b) == handler_##label);
#define KELV_CHECK_MoveOperateStoreCall(label, op, x, y, d) \
    static_assert(moveOperateStoreCallHandler(toCode(Opcode::op), x, y, d) == handler_##label);
#define KELV_CHECK_Operate(label, op, y) static_assert(operateHandler(toCode(Opcode::op), y) == handler_##label);
#define KELV_CHECK_MoveVpop(label, a, b) static_assert(moveVpopHandler(a, b) == handler_##label);
#define KELV_CHECK_MoveVpush(label, a, b) static_assert(moveVpushHandler(a, b) == handler_##label);
#define KELV_CHECK_MoveMoveCall(label, a, b, c, d) static_assert(moveMoveCallHandler(a, b, c, d) == handler_##label);
#define KELV_CHECK_MoveReturnVerified(label, a, b) \
    static_assert(verifiedCallHandler(moveReturnHandler(a, b)) == handler_##label);
#define KELV_CHECK_MoveCallVerified(label, a, b) static_assert(verifiedCallHandler(moveCallHandler(a, b)) == handler_##label);
#define KELV_CHECK_MoveMoveCallVerified(label, a, b, c, d) \
    static_assert(verifiedCallHandler(moveMoveCallHandler(a, b, c, d)) == handler_##label);
#define KELV_CHECK_MoveMoveReturnVerified(label, a, b, c, d) \
    static_assert(verifiedCallHandler(moveMoveReturnHandler(a, b, c, d)) == handler_##label);
#define KELV_CHECK_MoveOperateStoreCallVerified(label, op, x, y, d) \
    static_assert(verifiedCallHandler(moveOperateStoreCallHandler(toCode(Opcode::op), x, y, d)) == handler_##label);
#define KELV_CHECK_MoveMoveReturn(label, a, b, c, d) \
    static_assert(moveMoveReturnHandler(a, b, c, d) == handler_##label);
#define KELV_CHECK_MoveOperate(label, op, x, y) \
    static_assert(moveOperateHandler(toCode(Opcode::op), x, y) == handler_##label);
#define KELV_CHECK_MoveOperateStore(label, op, x, y, d) \
    static_assert(moveOperateStoreHandler(toCode(Opcode::op), x, y, d) == handler_##label);
#define KELV_CHECK_CompareBranch(label, op, y, sense) \
    static_assert(compareBranchHandler(toCode(Opcode::op), y, sense) == handler_##label);
#define KELV_CHECK_MoveCompareBranch(label, op, x, y, sense) \
    static_assert(moveCompareBranchHandler(toCode(Opcode::op), x, y, sense) == handler_##label);
#define KELV_CHECK_StepCompareBranch(label, step, op, i, k, sense) \
    static_assert(stepCompareBranchHandler(toCode(Opcode::step), toCode(Opcode::op), i, k, sense) == handler_##label);
#define KELV_CHECK_VectorStore(label, op, x, y, d) \
    static_assert(vectorStoreHandler(toCode(Opcode::op), x, y, d) == handler_##label);
#define KELV_CHECK_FloatStore(label, op, x, y, d) \
    static_assert(floatStoreHandler(toCode(Opcode::op), x, y, d) == handler_##label);
#define KELV_CHECK_VectorOperate(label, op, x, y) \
    static_assert(vectorOperateHandler(toCode(Opcode::op), x, y) == handler_##label);
#define KELV_CHECK_FloatOperate(label, op, x, y) \
    static_assert(floatOperateHandler(toCode(Opcode::op), x, y) == handler_##label);
#define KELV_HANDLER(label, family, ...) KELV_CHECK_##family(label, __VA_ARGS__)
KELV_HANDLERS
#undef KELV_HANDLER
}  // namespace handler_list
