// Helpers of the machine tests: assemble KASM text, build operands by hand, and load
// and run a program with a chosen fetcher and flags.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/InstructionSet.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/VirtualMachine.h"

namespace machine_test {

using ::Assembled;

// KASM text to a program and its compile information; the stack size is `stackSize`.
inline Assembled assembleWithStack(std::string_view text, int64_t stackSize = 256) {
    Assembled out = ::assemble(text);
    out.program.stackSize = stackSize;
    return out;
}

// Hand-built operands, for programs the assembler would not produce.
inline Operand reg(int64_t index, OperandType type = OperandType::I64) {
    return Operand(index, 0, uint16_t(operandTypeSize(type)), OperandKind::Register, type);
}
inline Operand stk(int64_t offset, OperandType type = OperandType::I64) {
    return Operand(offset, 0, uint16_t(operandTypeSize(type)), OperandKind::Stack, type);
}
inline Operand dat(int64_t address, OperandType type = OperandType::I64) {
    return Operand(address, 0, uint16_t(operandTypeSize(type)), OperandKind::Data, type);
}
inline Operand imm(int64_t value) { return Operand::constantI64(value); }
inline Operand immF(float value) {
    Operand operand(0, 0, 4, OperandKind::Constant, OperandType::F32);
    operand.setFloatLane(0, value);
    return operand;
}
// An instruction of any opcode, extension opcodes above the set included.
inline Instruction ins(uint32_t opcode, Operand left = Operand(), Operand right = Operand()) {
    Instruction instruction;
    instruction.opcode = opcode;
    instruction.left = left;
    instruction.right = right;
    return instruction;
}
inline Instruction ins(Opcode opcode, Operand left = Operand(), Operand right = Operand()) {
    return ins(toCode(opcode), left, right);
}

inline ExecutableData program(std::initializer_list<Instruction> instructions, int64_t dataSize = 16,
                              int64_t stackSize = 256) {
    ExecutableData executable;
    executable.instructionCount = int64_t(instructions.size());
    executable.code = std::shared_ptr<Instruction[]>(new Instruction[instructions.size() + 1]);
    int64_t i = 0;
    for (const Instruction& instruction : instructions) executable.code[i++] = instruction;
    executable.dataSize = dataSize;
    executable.stackSize = stackSize;
    return executable;
}

// A fetcher that is not exactly one of the machine's own, so runs take the generic loop.
class ForwardingFetcher : public InstructionFetcher {
public:
    int64_t fetches = 0;
    const Instruction* fetch(int64_t index) override {
        ++fetches;
        return InstructionFetcher::fetch(index);
    }
};

// Which loop a run takes.
enum class Loop { Plain, Generic };

// A machine with a loaded program, run once.
struct MachineRun {
    Assembled assembled;
    VirtualMachine machine;
    Result load;
    Result execution;

    int64_t integer(std::string_view name) const {
        const ValueResult<int64_t> value = machine.getVariable<int64_t>(name, assembled.info);
        EXPECT_FALSE(value.failed()) << value.result.message;
        return value.value;
    }
    float real(std::string_view name) const { return machine.getVariable<float>(name, assembled.info).value; }
    Vec2 vec2(std::string_view name) const { return machine.getVariable<Vec2>(name, assembled.info).value; }
    Vec3 vec3(std::string_view name) const { return machine.getVariable<Vec3>(name, assembled.info).value; }
};

inline void execute(VirtualMachine& machine, Result& result, uint32_t flags, Loop loop) {
    if (loop == Loop::Plain) {
        InstructionFetcher fetcher;
        machine.execute(result, fetcher, 0, flags);
    } else {
        ForwardingFetcher fetcher;
        machine.execute(result, fetcher, 0, flags);
    }
}

// Loads the program and runs it from `start` with the fetcher; a failed load is the
// result and nothing runs.
inline Result loadAndRun(VirtualMachine& machine, const ExecutableData& executable, InstructionFetcher& fetcher,
                         int64_t start = 0, uint32_t flags = ZeroMemory) {
    Result result;
    if (machine.load(result, executable, flags).failed()) return result;
    machine.execute(result, fetcher, start, flags);
    return result;
}

inline void run(MachineRun& run, std::string_view text, uint32_t flags = ZeroMemory, Loop loop = Loop::Plain,
                int64_t stackSize = 256) {
    run.assembled = assembleWithStack(text, stackSize);
    ASSERT_FALSE(run.assembled.result.failed()) << run.assembled.result.message;
    run.machine.load(run.load, run.assembled.program, flags);
    if (run.load.failed()) return;
    execute(run.machine, run.execution, flags, loop);
}

// The loops and flag sets every semantic test runs under: plain, generic, verified.
struct Mode {
    const char* name;
    uint32_t flags;
    Loop loop;
};
inline const Mode kModes[] = {
    {"plain", ZeroMemory, Loop::Plain},
    {"generic", ZeroMemory, Loop::Generic},
    {"verified", ZeroMemory | Verify, Loop::Plain},
};

// A case name as a test name: every character other than a letter or a digit becomes '_'.
inline std::string testNameOf(std::string name) {
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace machine_test
