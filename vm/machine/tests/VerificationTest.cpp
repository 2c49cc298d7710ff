// Run-time verification: verified runs of small programs that each end with the
// expected code and message, the check table, and the bookkeeping of calls and
// register pushes.
#include "vm/machine/Verification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/VirtualMachine.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

// Copies the instructions into an array the program shares ownership of. The stack size is left to
// runVerified, and a program that is meant to reach data has to pass a data size, since the
// default is no segment at all.
ExecutableData makeProgram(const std::vector<Instruction>& instructions, int64_t dataSize = 0) {
    ExecutableData program;
    program.instructionCount = static_cast<int64_t>(instructions.size());
    program.code = std::shared_ptr<Instruction[]>(new Instruction[instructions.size()]);
    for (size_t i = 0; i < instructions.size(); ++i) program.code[i] = instructions[i];
    program.dataSize = dataSize;
    return program;
}

using machine_test::ins;
using machine_test::reg;

// Loads without the static checks, so that run-time verification meets every
// fault, and runs verified from index 0.
Result runVerified(ExecutableData program, int64_t stackSize, VirtualMachine& machine) {
    // The program is a parameter by value, so the stack size changes in this copy alone. The
    // instruction array is shared with the caller's program and not duplicated.
    program.stackSize = stackSize;
    Result result;
    // A load failure is returned as it is, so a row whose program does not even load shows that
    // message in the comparison.
    if (machine.load(result, program, ZeroMemory).failed()) return result;
    InstructionFetcher fetcher;
    // Verify is passed to execute and was left out of load. With static checks at load, a register
    // that does not exist would end with code 7 there and the run-time check would not be reached.
    machine.execute(result, fetcher, 0, ZeroMemory | Verify);
    return result;
}

// For callers that need no provider and do not look at the machine afterwards. Each call gets a
// new machine.
Result runVerified(ExecutableData program, int64_t stackSize) {
    VirtualMachine machine;
    return runVerified(std::move(program), stackSize, machine);
}

// Reports a fixed number of available bytes that does not shrink as values are read. A check
// against it therefore depends on the one instruction being verified and not on those before it.
class FixedInput : public InputProvider {
public:
    explicit FixedInput(int64_t bytes) : bytes(bytes) {}
    int64_t readInt64() override { return 42; }
    float readFloat() override { return 1.0f; }
    Vec2 readVec2() override { return Vec2(); }
    Vec3 readVec3() override { return Vec3(); }
    int64_t availableBytes() override { return bytes; }

private:
    int64_t bytes;
};

class ExternalFunctions : public ExternalFunctionProvider {
public:
    // Function 1 releases 8 bytes, function 3 claims the largest change; every
    // other identifier is unknown.
    int64_t call(ExternalCallContext&, uint64_t) override { return 8; }
    // Answers, before the call takes place, by how many bytes the function would move the stack
    // pointer. For function 1 this agrees with the 8 that call returns.
    ValueResult<int64_t> verify(uint64_t id) override {
        if (id == 1) return ValueResult<int64_t>(int64_t{8});
        // Added to any stack pointer above 0 this overflows, which lets a test check that the sum
        // is handled.
        if (id == 3) return ValueResult<int64_t>(std::numeric_limits<int64_t>::max());
        // The code 4 and the text of this result reappear inside the verification failure, as
        // ExternalProviderVerifiesTheCall expects.
        return ValueResult<int64_t>(Result(4, "Unknown external function: " + std::to_string(id)));
    }
};

// Overrides execute and nothing else, so verification of its opcodes ends in the base class, which
// answers with a failure.
class NoVerifyExtension : public ExecutionExtension {
public:
    int64_t execute(const Instruction&, void*, void*) override { return 1; }
};

struct SourceCase {
    const char* name;
    const char* source;
    // Chosen per row to put the fault at an exact edge. Rows that do not use the stack run with 0.
    int64_t stackSize;
    int32_t code;
    std::string message;
};

// Each source is assembled, loaded without static checks and run verified. The message is compared
// whole, so it also fixes the instruction index, the mnemonic and the offending number.
TEST(VerificationTest, VerifiedRunsOfAssembledPrograms) {
    // Some numbers traced: jmp at index 1 with the largest offset wraps to the smallest int64. A
    // vec3 at lane 45 ends with lane 47, the last one, and at 46 it does not fit. With an 8-byte
    // stack, call moves the pointer to 0 and ret 8 would move it to 0 + 8 + 8 = 16. Mask 3 names
    // two integer registers, hence 16 bytes. A pop with mask 5 needs 16 as well, so the message
    // reads 16 != 16 although the masks are what differ.
    const SourceCase cases[] = {
        // Control flow.
        {"jump to the instruction count ends the run", "jmp 2\nnop\n", 0, 0, ""},
        {"conditional jump to the instruction count", "mov ix0 1\njne 2 ix0\njmp -5\n", 0, 0, ""},
        {"jump past the end", "jmp 3\nnop\n", 0, 8,
         "[0:jmp] Instruction pointer relative change would execute out-of-code-segment bounds: 3"},
        {"jump before the start", "nop\njl -2 ix0\n", 0, 8,
         "[1:jl] Instruction pointer relative change would execute out-of-code-segment bounds: -1"},
        {"relative target overflowing", "nop\njmp 0x7fffffffffffffff\n", 0, 8,
         "[1:jmp] Instruction pointer relative change would execute out-of-code-segment bounds: "
         "-9223372036854775808"},
        {"call through a register past the end", "mov ix0 5\ncall ix0\n", 64, 8,
         "[1:call] Instruction pointer absolute change would execute out-of-code-segment bounds: 5"},
        // Operands.
        {"constant left operand", "nop\nnop\nnop\nmov 5 1\n", 0, 8,
         "[3:mov] Left operand should not be constant, but non-variable was resolved"},
        {"stack slot 8 bytes below the top", "mov [esp+-8] 1\n", 16, 0, ""},
        {"stack slot 4 bytes below the top", "mov [esp+-4] 1\n", 16, 8, "[0:mov] Left operand out-of-stack access: 12"},
        {"right stack slot at the top", "mov ix0 [esp]\n", 16, 8, "[0:mov] Right operand out-of-stack access: 16"},
        {"stack slot offset overflowing", "mov [esp+0x7fffffffffffffff] 1\n", 16, 8,
         "[0:mov] Left operand out-of-stack access: -9223372036854775793"},
        {"vec3 lanes past the float bank", "v3mov fx46 fx0\n", 0, 8, "[0:v3mov] Left operand failed to resolve, index: 0"},
        {"last vec3 in the float bank", "v3mov fx45 fx0\n", 0, 0, ""},
        {"right vec2 past the float bank", "nop\nv2mov fx0 fx47\n", 0, 8,
         "[1:v2mov] Right operand failed to resolve, index: 1"},
        // Stack pointer.
        {"push more than the stack holds", "push 32\n", 16, 8, "[0:push] Stack pointer change to out-of-stack-bounds: -16"},
        {"pop above the top", "pop 8\n", 16, 8, "[0:pop] Stack pointer change to out-of-stack-bounds: 24"},
        {"pop overflowing", "pop 0x7fffffffffffffff\n", 16, 8,
         "[0:pop] Stack pointer change to out-of-stack-bounds: -9223372036854775793"},
        {"no stack at all", "push 0\n", 0, 8, "[0:push] Stack pointer register out-of-stack bounds: 0"},
        {"vpush of a vec3 into 8 bytes", "v3mov v fx0\nvpush v\n", 8, 8,
         "[1:vpush] Stack pointer change to out-of-stack-bounds: -4"},
        // Calls and returns.
        {"call and return", "call f\njmp end\nf:\nret 0\nend:\n", 8, 0, ""},
        {"return without a call", "push 8\nret 0\n", 16, 8,
         "[1:ret] Call-return mismatch - return instruction not expected"},
        {"overwritten return slot", "call f\njmp end\nf:\nmov [esp+0] 99\nret 0\nend:\n", 64, 8,
         "[3:ret] Actual return address mismatches expected address: 99 != 1"},
        {"return slot outside the stack", "call f\nf:\npop 8\nret -8\n", 16, 8,
         "[2:ret] Return address out-of-stack access: 16"},
        {"return releasing more than the stack holds", "call f\nf:\nret 8\n", 8, 8,
         "[1:ret] Stack pointer change to out-of-stack-bounds: 16"},
        // Register pushes.
        {"paired register push and pop", "rpush 16 3\nrpop 16 3\n", 16, 0, ""},
        {"register pop with another mask", "rpush 16 3\nrpop 16 5\n", 64, 8,
         "[1:rpop] Mismatching register push with the current register pop: 16 != 16"},
        {"register pop with another size", "rpush 24 3\nrpop 16 3\n", 64, 8,
         "[1:rpop] Mismatching register push with the current register pop: 24 != 16"},
        {"register pop without a push", "push 16\nrpop 16 3\n", 64, 8,
         "[1:rpop] Mismatching register pop without a previous register push"},
        {"register push smaller than its mask", "rpush 8 3\n", 64, 8,
         "[0:rpush] Register push reserves fewer bytes than its register mask needs: 8 < 16"},
        {"register push of a negative size", "push 8\nrpush -8 0\n", 16, 8,
         "[1:rpush] Register push reserves fewer bytes than its register mask needs: -8 < 0"},
        // Providers.
        {"input without a provider", "inp ix0\n", 0, 8, "[0:inp] Input stream requested, but none was provided"},
        {"external call without a provider", "callext 1\n", 16, 8,
         "[0:callext] External function call encountered but no external function provider is set"},
        // Overflow-safe sums: a huge value gives the out-of-bounds message.
        {"return releasing the largest size", "call f\nf:\nret 0x7fffffffffffffff\n", 16, 8,
         "[1:ret] Stack pointer change to out-of-stack-bounds: -9223372036854775793"},
        {"push of the smallest size", "push 0x-8000000000000000\n", 16, 8,
         "[0:push] Stack pointer change to out-of-stack-bounds: -9223372036854775792"},
        // The checks run in a fixed order: the earlier violation is the one reported.
        {"call target before the stack", "call 5\n", 0, 8,
         "[0:call] Instruction pointer absolute change would execute out-of-code-segment bounds: 5"},
        {"provider before the stack", "callext 1\n", 0, 8,
         "[0:callext] External function call encountered but no external function provider is set"},
        {"stack before the return address", "ret 0\n", 0, 8, "[0:ret] Stack pointer register out-of-stack bounds: 0"},
        {"stack before the register pairing", "rpop 16 3\n", 16, 8,
         "[0:rpop] Stack pointer change to out-of-stack-bounds: 32"},
    };
    for (const SourceCase& c : cases) {
        // The rows share one test, so without the name a failing comparison would not tell which
        // row it belongs to.
        SCOPED_TRACE(c.name);
        // The overload without a machine is used, so no register, stack content or record of one
        // row reaches the next.
        const Result result = runVerified(assembleOk(c.source).program, c.stackSize);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
}

// Builds operands directly, which gives control over size, kind, type and register number one by
// one. The rows at the end carry two faults each and pin down which one is reported first.
TEST(VerificationTest, VerifiedRunsOfHandBuiltPrograms) {
    // Typed as a vec3 but 8 bytes in size, where a vec3 takes 12. A sized push or pop has to
    // refuse it, because the size decides how far the stack pointer moves.
    Operand vec3Data(0, 0, 8, OperandKind::Data, OperandType::F32x3);
    // A size of 0 would move the stack pointer by nothing, so it is refused before it is compared
    // with the size of the type.
    Operand emptyData(0, 0, 0, OperandKind::Data, OperandType::I64);
    // The type Variable gives no size to compare the 8 bytes with, so the operand is refused for
    // its type.
    Operand variableData(0, 0, 8, OperandKind::Data, OperandType::Variable);
    // As a data address this makes address + 8 overflow. The range check must still refuse it, and
    // the message shows the address itself and not a wrapped sum.
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    // Like SourceCase, but holding a finished program in place of source text.
    struct Case {
        const char* name;
        ExecutableData program;
        int64_t stackSize;
        int32_t code;
        std::string message;
    };
    // Seven nops put the extension opcode at index 7, so the expected location is [7:<120>] and
    // the nops have to pass verification first.
    std::vector<Instruction> extension(7, ins(Opcode::Nop));
    extension.push_back(ins(120));
    // Two traced rows: a data segment of 4 bytes cannot hold the 8 bytes at address 0, so even the
    // first address is refused. The mis-sized vpush with a stack of 0 bytes breaks two rules, and
    // the size message shows that the operand is checked before the stack.
    const Case cases[] = {
        {"extension opcode without an extension", makeProgram(extension), 0, 8,
         "[7:<120>] Unverified instruction execution: 120"},
        {"integer register 16", makeProgram({ins(Opcode::Mov, reg(16), Operand::constantI64(1))}),
         0, 8, "[0:mov] Left operand failed to resolve, index: 0"},
        {"negative integer register",
         makeProgram({ins(Opcode::Nop),
                      ins(Opcode::Add, reg(0), reg(-1))}),
         0, 8, "[1:add] Right operand failed to resolve, index: 1"},
        {"empty left operand", makeProgram({ins(Opcode::Inc)}), 0, 8,
         "[0:inc] Left operand failed to resolve, index: 0"},
        {"global past the data segment",
         makeProgram({ins(Opcode::Mov, Operand(0, 0, 8, OperandKind::Data, OperandType::I64),
                                      Operand::constantI64(1))},
                     4),
         0, 8, "[0:mov] Left operand out-of-data-segment access: 0"},
        {"no data segment",
         makeProgram({ins(Opcode::Mov, reg(0),
                                      Operand(0, 0, 8, OperandKind::Data, OperandType::I64))}),
         0, 8, "[0:mov] Right operand out-of-data-segment access: 0"},
        {"sized push of a mis-sized vec3", makeProgram({ins(Opcode::Vpush, vec3Data)}, 16), 16, 8,
         "[0:vpush] Left operand size does not match the type size (vec3)"},
        {"sized push of an empty operand", makeProgram({ins(Opcode::Vpop, emptyData)}, 16), 16, 8,
         "[0:vpop] Left operand size is not valid"},
        {"sized push of an untyped operand", makeProgram({ins(Opcode::Vpush, variableData)}, 16), 16, 8,
         "[0:vpush] Left operand has unknown type"},
        {"data address at the largest value",
         makeProgram({ins(Opcode::Mov, Operand(kLargest, 0, 8, OperandKind::Data, OperandType::I64),
                                      Operand::constantI64(1))},
                     16),
         0, 8, "[0:mov] Left operand out-of-data-segment access: 9223372036854775807"},
        // Check order on hand-built instructions with two violations each.
        {"constant left before the right operand",
         makeProgram({ins(Opcode::Mov, Operand::constantI64(5), reg(99))}), 0, 8,
         "[0:mov] Left operand should not be constant, but non-variable was resolved"},
        {"relative target before the right operand",
         makeProgram({ins(Opcode::Je, Operand::constantI64(100), reg(99))}), 0, 8,
         "[0:je] Instruction pointer relative change would execute out-of-code-segment bounds: 100"},
        {"operand size before the stack", makeProgram({ins(Opcode::Vpush, vec3Data)}, 16), 0, 8,
         "[0:vpush] Left operand size does not match the type size (vec3)"},
        {"right operand before the stack",
         makeProgram({ins(Opcode::Rpush, Operand::constantI64(8), reg(99))}), 0, 8,
         "[0:rpush] Right operand failed to resolve, index: 0"},
        {"constant left before the input",
         makeProgram({ins(Opcode::Inp, Operand::constantI64(5))}), 0, 8,
         "[0:inp] Left operand should not be constant, but non-variable was resolved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program is copied into the call, so setting the stack size there leaves the constant
        // table as it is.
        const Result result = runVerified(c.program, c.stackSize);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
}

// Verification compares the bytes an input instruction reads with what the provider says it holds,
// before anything is read.
TEST(VerificationTest, InputProviderMustHoldTheBytesRead) {
    // 4 bytes are enough for the vinp at index 0, so that instruction passes. The inp at index 1
    // needs 8 and is refused, which the [1:inp] in the message confirms.
    FixedInput empty(4);
    VirtualMachine machine;
    // The machine gets a pointer, so the provider has to live as long as runs may use it. It is
    // set before runVerified loads the program, so it has to survive the load.
    machine.setInputProvider(&empty);
    Result result = runVerified(assembleOk("vinp fx0\ninp ix0\n").program, 0, machine);
    EXPECT_EQ(result.code, 8);
    EXPECT_EQ(result.message, "[1:inp] Input stream does not have enough data to read the expected value");

    // Exactly the 12 bytes of a vec3: a provider holding just what is needed must be accepted.
    FixedInput enough(12);
    machine.setInputProvider(&enough);
    result = runVerified(assembleOk("v3inp fx0\n").program, 0, machine);
    EXPECT_FALSE(result.failed()) << result.message;
}

// For callext the size of the stack change comes from the provider's verify, and the stack check
// then works with that number. All four runs use one machine, so a failed run must not disturb the
// next one.
TEST(VerificationTest, ExternalProviderVerifiesTheCall) {
    ExternalFunctions functions;
    VirtualMachine machine;
    machine.setExternalFunctionProvider(&functions);

    Result result = runVerified(assembleOk("callext 2\n").program, 16, machine);
    // The provider's code is merged into the verification code with a bitwise or: 8 | 4 = 12. The
    // provider's own text follows after the semicolon.
    EXPECT_EQ(result.code, 8 | 4);
    EXPECT_EQ(result.message, "[0:callext] External function verification failed; Unknown external function: 2");

    // Function 1 moves the stack pointer up by 8: allowed after a push of 8 only.
    result = runVerified(assembleOk("callext 1\n").program, 16, machine);
    // The stack is empty at 16, and releasing 8 bytes would give 24.
    EXPECT_EQ(result.message, "[0:callext] Stack pointer change to out-of-stack-bounds: 24");
    // The push lowers the pointer to 8 and the function brings it back to 16, the largest value
    // allowed.
    result = runVerified(assembleOk("push 8\ncallext 1\n").program, 16, machine);
    EXPECT_FALSE(result.failed()) << result.message;
    // A change that overflows the stack pointer is out of bounds, not undefined.
    result = runVerified(assembleOk("push 8\ncallext 3\n").program, 16, machine);
    // The pointer is 8 after the push, and 8 plus the largest int64 wraps to the smallest int64
    // plus 7, the number printed here.
    EXPECT_EQ(result.message, "[1:callext] Stack pointer change to out-of-stack-bounds: -9223372036854775801");
}

// With an extension set, the unknown opcode 200 is handed to it for verification. Without one, the
// hand-built table expects the message about unverified execution instead.
TEST(VerificationTest, ExtensionVerifiesItsOwnOpcodes) {
    NoVerifyExtension extension;
    VirtualMachine machine;
    machine.setExtension(&extension);
    const Result result = runVerified(makeProgram({ins(Opcode::Nop), ins(200)}), 0, machine);
    EXPECT_EQ(result.code, 8);
    // This text comes back without the [index:mnemonic] prefix that the machine's own checks put
    // in front.
    EXPECT_EQ(result.message, "Verification requested but not implemented by extension");
}

TEST(VerificationTest, NestedCallsAndRegisterPushesRunVerified) {
    // A recursive countdown that saves a register around each call.
    const char* source =
        "mov ix0 3\n"
        "call count\n"
        "jmp end\n"
        "count:\n"
        "rpush 8 1\n"
        "dec ix0\n"
        "je done ix0\n"
        "call count\n"
        "done:\n"
        "rpop 8 1\n"
        "ret 0\n"
        "end:\n";
    VirtualMachine machine;
    // Each level takes 8 bytes for the return index and 8 for the saved ix0. Three levels use 48
    // of the 64 bytes. ix0 is saved as 3, 2 and 1 on the way down and reaches 0 in the third
    // level, where je skips the next call. The returns then restore 1, 2 and 3, so the records
    // have to be matched last in, first out.
    const Result result = runVerified(assembleOk(source).program, 64, machine);
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(machine.ix[0], 3);  // every level restored the register it saved
}

// Operands with wild values of every kind and type: each instruction built from
// them either passes verification or fails with the location prefix, and the
// checks never read outside the machine (the sanitizer build watches that).
std::vector<Operand> wildOperands() {
    // Values around the limits used below: 16 is the first integer register that does not exist,
    // and also the first address past the 16 data bytes. 47 is the last float lane, too late for a
    // vec3 to start. 60 leaves 4 bytes before the end of a 64-byte stack. The largest value minus
    // 7 overflows by one when 8 is added.
    const int64_t values[] = {0, 16, 47, 60, -8, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() - 7};
    // The cast gives a kind outside the named ones, which has to be handled like an operand that
    // cannot be resolved.
    const OperandKind kinds[] = {OperandKind::None, OperandKind::Register, OperandKind::Stack, OperandKind::Data,
                                 OperandKind::Constant, static_cast<OperandKind>(9)};
    const OperandType types[] = {OperandType::I64, OperandType::F32, OperandType::F32x3, OperandType::Variable};
    std::vector<Operand> operands;
    for (int64_t value : values) {
        for (OperandKind kind : kinds) {
            for (OperandType type : types) {
                // The size that belongs to the type. The second operand below deliberately carries
                // a different one.
                const uint16_t size = static_cast<uint16_t>(operandTypeSize(type));
                operands.push_back(Operand(value, 0, size, kind, type));
                // The same operand with all bits of extra set and a wrong size: 0 where the type
                // has a size, and 65535 where it has none. In total 8 values, 6 kinds, 4 types and
                // 2 variants make 384 operands.
                operands.push_back(Operand(value, 0xFFFFFFFFu, size == 0 ? 65535 : 0, kind, type));
            }
        }
    }
    return operands;
}

// Storage of exactly the machine's sizes, each segment and register bank its own
// heap block, so that the sanitizer build sees any read past one of them. Operands
// resolve as the machine resolves them: out-of-range ones to a zeroed guard cell.
struct ExactStorage {
    // 64 stack bytes, 16 data bytes, 16 integer registers of 8 bytes and 48 float lanes of 4.
    // Being separate vectors, none of them borders on another in a way that would hide an overrun.
    std::vector<uint8_t> stack = std::vector<uint8_t>(64);
    std::vector<uint8_t> data = std::vector<uint8_t>(16);
    std::vector<uint8_t> integers = std::vector<uint8_t>(16 * 8);
    std::vector<uint8_t> lanes = std::vector<uint8_t>(48 * 4);
    // Large enough for a 12-byte vec3, so a read of any single value through the guard stays
    // inside it.
    alignas(8) uint8_t guard[16] = {};
    // One cell per side, so that two constant operands of one instruction do not overwrite each
    // other.
    alignas(8) uint8_t immediate[2][16] = {};

    // Checks that the first byte or element is in range, not that the whole value fits. A vec3 at
    // lane 47 resolves to a pointer with 4 bytes left in the block. Verification has to refuse it
    // without reading on, or the sanitizer build reports the read.
    const void* resolve(const Operand& operand, int side, int64_t stackPointer) {
        // The cell is cleared on each call, so an operand that resolves to it reads as zero.
        std::memset(guard, 0, sizeof guard);
        switch (operand.kind) {
            case OperandKind::Register: {
                // Type I64 selects the integer bank and the other types the float lanes, so the
                // same register number may exist in one bank and not in the other: 16 is out of
                // range as an integer register and valid as a lane.
                std::vector<uint8_t>& bank = operand.type == OperandType::I64 ? integers : lanes;
                const int64_t width = operand.type == OperandType::I64 ? 8 : 4;
                // The block size divided by the element width gives the number of registers: 128 /
                // 8 = 16 and 192 / 4 = 48.
                if (operand.value >= 0 && operand.value < static_cast<int64_t>(bank.size()) / width) {
                    return bank.data() + operand.value * width;
                }
                return guard;
            }
            case OperandKind::Stack: {
                int64_t slot = 0;
                // The builtin returns true on overflow. A plain signed addition would be undefined
                // for the largest operand values, so the sum is tested before slot is used.
                if (!__builtin_add_overflow(stackPointer, operand.value, &slot) && slot >= 0 &&
                    slot < static_cast<int64_t>(stack.size())) {
                    return stack.data() + slot;
                }
                return guard;
            }
            case OperandKind::Data:
                // Compared without adding a width, so the largest value cannot overflow here.
                if (operand.value >= 0 && operand.value < static_cast<int64_t>(data.size())) {
                    return data.data() + operand.value;
                }
                return guard;
            case OperandKind::Constant:
                // Value and extra lie back to back and form 12 bytes, as many as a vec3 constant
                // needs.
                std::memcpy(immediate[side], &operand.value, 8);
                std::memcpy(immediate[side] + 8, &operand.extra, 4);
                return immediate[side];
            // No kind, or an unknown one, resolves to a null pointer, which verification must
            // report and not read through.
            default: return nullptr;
        }
    }
};

// Nothing is executed. Each operand is resolved and verified against a fixed state, first as the
// left and then as the right operand, so a fault in the checks themselves is what this would
// reveal.
TEST(VerificationTest, WildOperandsPassOrFailWithTheLocationPrefix) {
    ExactStorage storage;
    VerificationMachineState state;
    // With a single instruction the jump targets in range are 0 and 1, the instruction itself and
    // the end of the run.
    state.instructionCount = 1;
    state.stackSize = static_cast<int64_t>(storage.stack.size());
    state.dataSize = static_cast<int64_t>(storage.data.size());
    state.stackBase = storage.stack.data();
    state.dataBase = storage.data.data();
    VerificationContext context;
    ASSERT_FALSE(context.initialize().failed());

    const std::vector<Operand> operands = wildOperands();
    // A valid integer register on the other side, so that the wild operand is the unusual part of
    // the instruction.
    const Operand plain = reg(1);
    std::vector<uint32_t> opcodes;
    for (uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) opcodes.push_back(opcode);
    // Adds a code that has no mnemonic, for which the location shows the number in angle brackets.
    opcodes.push_back(120);
    Result result;
    // 32 is the middle of the stack. 60 leaves 4 bytes to its end, so a slot at offset 0 starts
    // inside the stack but cannot hold 8 bytes.
    for (int64_t stackPointer : {int64_t{32}, int64_t{60}}) {
        state.stackPointer = stackPointer;
        for (uint32_t opcode : opcodes) {
            // Computed once per opcode for index 0, the instruction index the state keeps
            // throughout.
            const std::string prefix = context.describeLocation(0, opcode);
            for (const Operand& wild : operands) {
                for (const Instruction& instruction :
                     {ins(opcode, wild, plain), ins(opcode, plain, wild)}) {
                    const void* left = storage.resolve(instruction.left, 0, stackPointer);
                    const void* right = storage.resolve(instruction.right, 1, stackPointer);
                    // The result may still hold the failure of the previous operand, so
                    // verifyInstruction has to start it afresh. Otherwise one failure would show
                    // up again for instructions that pass.
                    verifyInstruction(result, state, instruction, left, right, context);
                    if (!result.failed()) continue;
                    ASSERT_TRUE(result.code == 8 || result.code == 11) << result.code << " " << result.message;
                    // Searching backwards from position 0 can match at the start alone, so this
                    // tests that the message begins with the prefix.
                    ASSERT_EQ(result.message.rfind(prefix, 0), 0u) << result.message;
                }
            }
            // The records of the call and rpush rows are what the ret and rpop
            // rows then meet; other rows start afresh.
            if (opcode != toCode(Opcode::Call)) context.callStack.clear();
            // Without clearing, records would outlast the opcode that made them and a later row
            // would depend on rows run long before it.
            if (opcode != toCode(Opcode::Rpush)) context.registerPushes.clear();
        }
    }
}

// Pins the entries for a selection of opcodes. Verification takes from this table which checks to
// run, in which direction the stack moves and how many input bytes are needed, so a changed entry
// changes what a verified run refuses.
TEST(VerificationTest, CheckTable) {
    using namespace VerificationCheck;
    struct Row {
        Opcode opcode;
        uint32_t checks;
        StackDirection direction;
        // Matches the width of the value read: 4 for a float, 8 for an integer or a vec2 and 12
        // for a vec3. It is 0 for the rows that read no input.
        uint8_t inputBytes;
    };
    const Row rows[] = {
        {Opcode::Nop, 0, StackDirection::None, 0},
        {Opcode::Inp, 0xD, StackDirection::None, 8},
        {Opcode::Vinp, 0xD, StackDirection::None, 4},
        {Opcode::V2inp, 0xD, StackDirection::None, 8},
        {Opcode::V3inp, 0xD, StackDirection::None, 12},
        {Opcode::Inc, 0x9, StackDirection::None, 0},
        {Opcode::Jmp, 0x11, StackDirection::None, 0},
        {Opcode::Jge, 0x13, StackDirection::None, 0},
        {Opcode::Push, 0x41, StackDirection::Down, 0},
        {Opcode::Pop, 0x41, StackDirection::Up, 0},
        {Opcode::Vpush, 0x141, StackDirection::Down, 0},
        {Opcode::Vpop, 0x141, StackDirection::Up, 0},
        {Opcode::Rpush, 0x443, StackDirection::Down, 0},
        {Opcode::Rpop, 0x443, StackDirection::Up, 0},
        {Opcode::Call, 0xE1, StackDirection::Down, 0},
        {Opcode::Ret, 0x241, StackDirection::Up, 0},
        {Opcode::Callext, 0x8C1, StackDirection::Up, 0},
        {Opcode::Mov, 0xB, StackDirection::None, 0},
        {Opcode::Lnot, 0xB, StackDirection::None, 0},
        {Opcode::V3len, 0xB, StackDirection::None, 0},
    };
    for (const Row& row : rows) {
        // Names the row by its mnemonic when one of the three comparisons fails.
        SCOPED_TRACE(mnemonicOf(toCode(row.opcode)));
        const VerificationCheckEntry entry = verificationChecks(toCode(row.opcode));
        EXPECT_EQ(entry.checks, row.checks);
        EXPECT_EQ(entry.direction, row.direction);
        EXPECT_EQ(entry.inputBytes, row.inputBytes);
    }
    // A lookup with code 99 must give an entry with an empty mask and stay within the table.
    EXPECT_EQ(verificationChecks(99).checks, 0u);
}

TEST(VerificationTest, DescribeLocation) {
    VerificationContext context;
    // Comes before the first description, and the test stops here if the context cannot be set up.
    ASSERT_FALSE(context.initialize().failed());
    // The trailing space belongs to the prefix, so a message can be appended directly.
    EXPECT_EQ(context.describeLocation(3, toCode(Opcode::Mov)), "[3:mov] ");
    EXPECT_EQ(context.describeLocation(0, toCode(Opcode::Nop)), "[0:nop] ");
    // 120 has no mnemonic, so its number stands in angle brackets, which keeps it apart from a
    // real name.
    EXPECT_EQ(context.describeLocation(7, 120), "[7:<120>] ");
}

// Direct checks against a machine state, for the bookkeeping a whole run hides.
TEST(VerificationTest, CallsAndRegisterPushesAreRecordedInTheContext) {
    // The checks work on this small stack directly. verifyInstruction does not execute anything,
    // so the test moves the stack pointer and writes the return slot itself, as the machine would
    // have done between the steps.
    alignas(8) uint8_t stack[32] = {};
    VerificationMachineState state;
    // 10 instructions make the call target 9 valid, and an instruction index of 4 makes the
    // expected return index 5.
    state.instructionCount = 10;
    state.stackSize = 32;
    state.stackBase = stack;
    // Equal to the stack size, so the stack starts empty and has room for the call and the rpush.
    state.stackPointer = 32;
    state.ip = 4;
    // Shared by all the steps below. Each step depends on the records left by the ones before it,
    // so their order matters.
    VerificationContext context;

    const Operand target = Operand::constantI64(9);
    const int64_t targetValue = 9;
    Result result;
    verifyInstruction(result, state, ins(Opcode::Call, target), &targetValue, nullptr, context);
    EXPECT_FALSE(result.failed()) << result.message;
    ASSERT_EQ(context.callStack.size(), 1u);
    // The recorded index is the one after the call: 4 + 1 = 5. A later ret is compared with it.
    EXPECT_EQ(context.callStack[0], 5);

    const int64_t size = 16;
    const int64_t mask = 0x10001;  // ix0 and fx0: 12 bytes
    verifyInstruction(result, state, ins(Opcode::Rpush, Operand::constantI64(size), Operand::constantI64(mask)),
                      &size, &mask, context);
    EXPECT_FALSE(result.failed()) << result.message;
    ASSERT_EQ(context.registerPushes.size(), 1u);
    // The record holds both the size and the mask, since a matching pop has to agree in both. The
    // 12 bytes needed by the mask are fewer than the 16 reserved, which is allowed.
    EXPECT_EQ(context.registerPushes[0], (RegisterPushRecord{16, 0x10001}));

    // A failed pop keeps the record.
    const int64_t otherMask = 1;
    // Where the 16-byte rpush would have left the pointer: 32 - 16. With the pointer still at 32,
    // the stack check would refuse the pop before the pairing was looked at.
    state.stackPointer = 16;
    verifyInstruction(result, state, ins(Opcode::Rpop, Operand::constantI64(size), Operand::constantI64(otherMask)),
                      &size, &otherMask, context);
    // Both sizes are 16 and it is the mask that differs, although the message prints sizes.
    EXPECT_EQ(result.message, "[4:rpop] Mismatching register push with the current register pop: 16 != 16");
    EXPECT_EQ(context.registerPushes.size(), 1u);
    // The same pop with the right mask now succeeds, which is possible because the failed attempt
    // left its record in place. Success removes the record.
    verifyInstruction(result, state, ins(Opcode::Rpop, Operand::constantI64(size), Operand::constantI64(mask)),
                      &size, &mask, context);
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_TRUE(context.registerPushes.empty());

    // The return slot holds 5: the matching ret pops the expected index.
    const int64_t returnIndex = 5;
    // A return slot is the 8 bytes at the stack pointer. On a 32-byte stack with one open call
    // that is offset 24, and memcpy stores the index there without treating the byte array as
    // another type.
    std::memcpy(stack + 24, &returnIndex, sizeof returnIndex);
    state.stackPointer = 24;
    // The ret releases nothing beyond its return slot, so the pointer would move from 24 to 32,
    // exactly the top.
    const int64_t released = 0;
    verifyInstruction(result, state, ins(Opcode::Ret, Operand::constantI64(0)), &released, nullptr, context);
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_TRUE(context.callStack.empty());

    // A nop has no operands, so null pointers for both sides must pass without being read.
    verifyInstruction(result, state, ins(Opcode::Nop), nullptr, nullptr, context);
    EXPECT_FALSE(result.failed());
}

}  // namespace
