// The virtual machine's construction, memory and loading: segment allocation, the
// static checks of a verified load and the copy plans of register pushes.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "vm/isa/InstructionSet.h"
#include "vm/isa/OperandAccess.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/machine/VirtualMachine.h"

VirtualMachine::VirtualMachine() { externalCallContext.machine = this; }

VirtualMachine::~VirtualMachine() = default;

std::string describeInstructionLocation(int64_t index, uint32_t opcode, std::string_view mnemonic) {
    std::string prefix = "[";
    prefix += std::to_string(index);
    if (!mnemonic.empty()) {
        prefix += ':';
        prefix += mnemonic;
        prefix += "] ";
    } else {
        prefix += ":<";
        prefix += std::to_string(opcode);
        prefix += ">] ";
    }
    return prefix;
}

std::string describeInstructionLocation(int64_t index, uint32_t opcode) {
    return describeInstructionLocation(index, opcode, mnemonicOf(opcode));
}

// ---- Static verification ------------------------------------------------------

namespace {

// A register operand lies inside its bank for the whole access: integer registers for
// type i64, float lanes for every other type.
bool registerInBank(const Operand& operand, uint32_t accessSize) {
    return registerAccessOffset(operand, accessSize) >= 0;
}

}  // namespace

Result VirtualMachine::verifyStatically(const ExecutableData& executable) const {
    // The mnemonics of the prefixes come from an assembler, as in run-time verification.
    AssemblyCompiler assembler;
    Result initialized = assembler.initialize(0);
    if (initialized.failed()) return initialized;
    auto prefix = [&assembler](int64_t index, uint32_t opcode) {
        return describeInstructionLocation(index, opcode, assembler.getInstructionDescriptor(opcode).mnemonic);
    };

    const int64_t count = executable.instructionCount;
    const Instruction* code = executable.code.get();
    int64_t estimate = 0;
    for (int64_t i = 0; i < count; ++i) {
        const Instruction& instruction = code[i];
        const uint32_t opcode = instruction.opcode;

        // Registers outside their bank are never valid; the run-time checks do not
        // look at registers, so they are caught here.
        const uint32_t leftSize = operandAccessSize(opcode, instruction.left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(opcode, instruction.right, OperandSide::Right);
        if (leftSize > 0 && instruction.left.kind == OperandKind::Register &&
            !registerInBank(instruction.left, leftSize)) {
            return Result(7, prefix(i, opcode) + "Left operand out-of-register-file access: " +
                                 std::to_string(instruction.left.value));
        }
        if (rightSize > 0 && instruction.right.kind == OperandKind::Register &&
            !registerInBank(instruction.right, rightSize)) {
            return Result(7, prefix(i, opcode) + "Right operand out-of-register-file access: " +
                                 std::to_string(instruction.right.value));
        }

        const bool constantLeft = instruction.left.kind == OperandKind::Constant;
        if (isJumpOpcode(opcode)) {
            if (constantLeft) {
                // A jump to the instruction count ends the program normally.
                const int64_t target = wrappingAdd(instruction.left.value, i);
                if (target < 0 || target > count) {
                    return Result(7, prefix(i, opcode) + "Jump instruction may execute out-of-bounds: " +
                                         std::to_string(target));
                }
            }
        } else if (opcode == toCode(Opcode::Push)) {
            if (constantLeft) estimate = wrappingAdd(estimate, instruction.left.value);
        } else if (opcode == toCode(Opcode::Vpush)) {
            if (instruction.left.size == 0) {
                return Result(7, prefix(i, opcode) + "Encountered sized push with left operand with invalid size");
            }
            estimate = wrappingAdd(estimate, instruction.left.size);
        } else if (opcode == toCode(Opcode::Call)) {
            estimate = wrappingAdd(estimate, 8);
            if (constantLeft && (instruction.left.value < 0 || instruction.left.value >= count)) {
                return Result(7, prefix(i, opcode) +
                                     "Encountered call to address outside the executable code segment");
            }
        }
    }
    if (executable.stackSize < estimate) {
        return Result(7, "Loaded stack may be insufficient - accumulated stack: " + std::to_string(estimate));
    }
    return Result();
}

// ---- Loading ------------------------------------------------------------------

namespace {

// A zero-filled segment of `size` bytes followed by a zeroed guard tail, so that a
// value read at any in-range first byte never leaves the allocation. Null (and a
// message) when the size is above the limit or the memory cannot be had.
std::unique_ptr<uint8_t[]> allocateSegment(int64_t size, const char* what, std::string& failure) {
    if (size <= 0) return nullptr;
    if (size > kMaxSegmentBytes) {
        failure = "The " + std::string(what) + " of " + std::to_string(size) + " bytes exceeds the limit of " +
                  std::to_string(kMaxSegmentBytes) + " bytes";
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> segment(new (std::nothrow) uint8_t[size_t(size + kImmediateBytes)]());
    if (!segment) failure = "Failed to allocate the " + std::string(what) + " of " + std::to_string(size) + " bytes";
    return segment;
}

}  // namespace

Result& VirtualMachine::load(Result& result, const ExecutableData& executable, uint32_t flags) {
    if (running) {
        result = Result(7, "A program cannot be loaded while the machine is executing");
        return result;
    }
    if (executable.instructionCount > 0 && !executable.code) {
        result = Result(7, "Program has no instruction array for its " +
                               std::to_string(executable.instructionCount) + " instructions");
        return result;
    }
    if (flags & Verify) {
        result = verifyStatically(executable);
        if (result.failed()) return result;
    }

    // Allocate first, so that a failed load leaves the machine as it was. Segments
    // are always zero-filled: ZeroMemory asks for that, and without it their contents
    // are unspecified.
    std::string failure;
    std::unique_ptr<uint8_t[]> newData = allocateSegment(executable.dataSize, "data segment", failure);
    if (!failure.empty()) {
        result = Result(7, std::move(failure));
        return result;
    }
    std::unique_ptr<uint8_t[]> newStack = allocateSegment(executable.stackSize, "stack", failure);
    if (!failure.empty()) {
        result = Result(7, std::move(failure));
        return result;
    }
    auto newCache = std::make_unique<RegisterSpanCache>(8);
    newCache->max_load_factor(1.0f);

    program = executable;
    data = std::move(newData);
    dataBase = data.get();
    stack = std::move(newStack);
    stackBase = stack.get();
    registerSpanCache = std::move(newCache);
    decoded.reset();

    if (flags & PrecomputeRegisterSpans) {
        for (int64_t i = 0; i < program.instructionCount; ++i) {
            const Instruction& instruction = program.code[i];
            if (instruction.opcode == toCode(Opcode::Rpush) || instruction.opcode == toCode(Opcode::Rpop)) {
                spansOf(static_cast<uint64_t>(instruction.right.constantValueOr(0)));
            }
        }
    }
    result = Result();
    return result;
}

// ---- Register pushes ----------------------------------------------------------

RegisterSpanList buildRegisterSpans(uint64_t mask) {
    RegisterSpanList spans;
    int start = -1;
    int64_t runSize = 0;
    int64_t blockOffset = 0;
    for (int r = 0; r < kRegisterNumberCount; ++r) {
        if ((mask >> r) & 1u) {
            if (start < 0) start = r;
            runSize += r < kIntegerRegisterCount ? 8 : 4;
        } else if (start >= 0) {
            spans.pushBack(RegisterSpan{blockOffset, registerByteOffset(start), runSize});
            blockOffset += runSize;
            runSize = 0;
            start = -1;
        }
    }
    if (start >= 0) spans.pushBack(RegisterSpan{blockOffset, registerByteOffset(start), runSize});
    return spans;
}

const RegisterSpanList& VirtualMachine::spansOf(uint64_t mask) {
    if (!registerSpanCache) {
        registerSpanCache = std::make_unique<RegisterSpanCache>(8);
        registerSpanCache->max_load_factor(1.0f);
    }
    auto found = registerSpanCache->find(mask);
    if (found != registerSpanCache->end()) return found->second;
    if (registerSpanCache->size() >= kMaxCachedRegisterMasks) {
        uncachedSpans = buildRegisterSpans(mask);
        return uncachedSpans;
    }
    return registerSpanCache->emplace(mask, buildRegisterSpans(mask)).first->second;
}

// The register file is two arrays, ix then fx; a span may run from ix15 into fx0, so
// the copies split at the bank boundary.
void VirtualMachine::copyFromRegisters(int64_t registerOffset, uint8_t* target, int64_t size) const {
    if (registerOffset < kIntegerBankBytes) {
        const int64_t part = std::min(size, kIntegerBankBytes - registerOffset);
        std::memcpy(target, reinterpret_cast<const uint8_t*>(ix) + registerOffset, size_t(part));
        target += part;
        size -= part;
        registerOffset = kIntegerBankBytes;
    }
    if (size > 0) {
        std::memcpy(target, reinterpret_cast<const uint8_t*>(fx) + (registerOffset - kIntegerBankBytes), size_t(size));
    }
}

void VirtualMachine::copyToRegisters(int64_t registerOffset, const uint8_t* source, int64_t size) {
    if (registerOffset < kIntegerBankBytes) {
        const int64_t part = std::min(size, kIntegerBankBytes - registerOffset);
        std::memcpy(reinterpret_cast<uint8_t*>(ix) + registerOffset, source, size_t(part));
        source += part;
        size -= part;
        registerOffset = kIntegerBankBytes;
    }
    if (size > 0) {
        std::memcpy(reinterpret_cast<uint8_t*>(fx) + (registerOffset - kIntegerBankBytes), source, size_t(size));
    }
}

void VirtualMachine::pushRegisters(uint8_t* block, uint64_t mask) {
    for (const RegisterSpan& span : spansOf(mask)) copyFromRegisters(span.registerOffset, block + span.blockOffset, span.size);
}

void VirtualMachine::popRegisters(const uint8_t* block, uint64_t mask) {
    for (const RegisterSpan& span : spansOf(mask)) copyToRegisters(span.registerOffset, block + span.blockOffset, span.size);
}
