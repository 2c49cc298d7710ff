// The register virtual machine that runs one compiled program: its memory (a copy of
// the program, the data segment, the stack, the register file and two scratch cells
// for constants), loading with optional static checks, the execution loop with its
// instruction semantics, and typed access to program data around a run.
//
// The machine never touches memory outside itself: every operand access is checked
// by its full byte size against its storage, and every stack-pointer move is checked
// before it happens, whether or not the run is verified. A bad instruction fails the
// run (code 8) only when it is reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/Instruction.h"

class CompileInfo;
class InstructionFetcher;
class VerificationContext;
class VirtualMachine;
struct DecodedProgram;

// The flag word passed unchanged to load and execute.
enum LoadFlags : uint32_t {
    ZeroMemory = 1,               // load: fill the new data segment and stack with zeros
    Verify = 2,                   // load: static checks; execute: run-time checks before every instruction
    PrecomputeRegisterSpans = 4,  // load: plan the copies of every constant rpush/rpop mask
};

// ---- Attachment points ------------------------------------------------------
// Optional interfaces through which a host can feed input, add opcodes above 98 and
// provide external functions. The machine never owns what they point to.

class InputProvider {
public:
    virtual ~InputProvider() = default;
    virtual int64_t readInt64() = 0;  // inp
    virtual float readFloat() = 0;    // vinp
    virtual Vec2 readVec2() = 0;      // v2inp
    virtual Vec3 readVec3() = 0;      // v3inp
    // Bytes that can still be read (used only by run-time verification).
    virtual int64_t availableBytes() = 0;
};

class ExecutionExtension {
public:
    virtual ~ExecutionExtension() = default;
    // Performs an instruction with an opcode above 98; returns the change of the
    // instruction pointer (1 continues with the next instruction).
    virtual int64_t execute(const Instruction& instruction, void* left, void* right) = 0;
    // Run-time check of such an instruction.
    virtual Result& verify(Result& result, const Instruction& instruction, const void* left, const void* right) {
        (void)instruction;
        (void)left;
        (void)right;
        result = Result(8, "Verification requested but not implemented by extension");
        return result;
    }
};

// Handed to ExternalFunctionProvider::call: the machine making the call.
struct ExternalCallContext {
    VirtualMachine* machine = nullptr;
};

class ExternalFunctionProvider {
public:
    virtual ~ExternalFunctionProvider() = default;
    // Performs external function `id`; returns the change callext adds to the stack pointer.
    virtual int64_t call(ExternalCallContext& context, uint64_t id) = 0;
    // On success holds the stack-pointer change the call will make.
    virtual ValueResult<int64_t> verify(uint64_t id) = 0;
};

// ---- Register pushes ----------------------------------------------------------

// One block copy of a register push or pop: `size` bytes between the pushed stack
// block at `blockOffset` and the register file at `registerOffset`
// (registerByteOffset of the first register of the run).
struct RegisterSpan {
    int64_t blockOffset = 0;
    int64_t registerOffset = 0;
    int64_t size = 0;
    friend bool operator==(const RegisterSpan&, const RegisterSpan&) = default;
};

using RegisterSpanList = SmallVector<RegisterSpan, 16>;
// Mask to its span list; built once per mask, replaced by every load.
using RegisterSpanCache = std::unordered_map<uint64_t, RegisterSpanList>;
// Masks the cache keeps at most: a program that takes its masks from a register may
// use any number of them, and their span lists are then built on every use.
inline constexpr size_t kMaxCachedRegisterMasks = 4096;

// Register numbers of masks: 0..15 are ix0..ix15, 16..63 are fx0..fx47.
inline constexpr int kRegisterNumberCount = kIntegerRegisterCount + kFloatLaneCount;
// Bytes of the register file: 128 of ix, then 192 of fx.
inline constexpr int64_t kIntegerBankBytes = kIntegerRegisterCount * 8;
inline constexpr int64_t kFloatBankBytes = kFloatLaneCount * 4;
inline constexpr int64_t kRegisterFileBytes = kIntegerBankBytes + kFloatBankBytes;
// Scratch cell of a constant operand.
inline constexpr int64_t kImmediateBytes = 16;
// Largest data segment or stack the machine allocates; a program asking for more
// fails to load instead of exhausting memory.
inline constexpr int64_t kMaxSegmentBytes = int64_t(1) << 30;

// Byte offset of register number r in the register file: 8 r for r < 16, 4 r + 64 above.
constexpr int64_t registerByteOffset(int registerNumber) {
    return registerNumber < kIntegerRegisterCount ? int64_t(8) * registerNumber : int64_t(4) * registerNumber + 64;
}

// Maximal runs of consecutive set bits of the mask, laid out packed in ascending
// register number; the block size equals registerMaskSize(mask).
RegisterSpanList buildRegisterSpans(uint64_t mask);

// "[" index ":" mnemonic "] ", or "[" index ":<" opcode ">] " for an opcode without
// a mnemonic: the prefix of every load, verification and run failure. The first form
// takes the mnemonic from the instruction set, the second from the caller's compiler.
std::string describeInstructionLocation(int64_t index, uint32_t opcode);
std::string describeInstructionLocation(int64_t index, uint32_t opcode, std::string_view mnemonic);

// ---- The machine ----------------------------------------------------------------

class VirtualMachine {
public:
    VirtualMachine();
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    void setInputProvider(InputProvider* provider) { inputProvider = provider; }
    void setExtension(ExecutionExtension* executionExtension) { extension = executionExtension; }
    void setExternalFunctionProvider(ExternalFunctionProvider* provider) { externalFunctionProvider = provider; }

    // Takes the program in: shares its instruction array, allocates the segments and
    // a new span cache. With Verify the static checks run first; their failure
    // (code 7) leaves the machine exactly as it was. A null instruction array with a
    // positive count, or segments that cannot be allocated, fail the same way.
    Result& load(Result& result, const ExecutableData& executable, uint32_t flags);

    // Runs the loaded program from `startIndex` through the fetcher (see
    // InstructionFetcher); with Verify every instruction is checked first. Success
    // exactly when control leaves the program at index instructionCount.
    Result& execute(Result& result, InstructionFetcher& fetcher, int64_t startIndex, uint32_t flags);

    // Performs one instruction at the current ip with the given resolved operand
    // addresses (as resolveOperand gives them) and returns the proposed next index.
    // The same semantics as execute. Addresses that do not lie inside the machine's
    // storage for the whole access refuse the instruction: it returns -1 and, when
    // `failure` is given, fills it (code 8).
    int64_t executeInstruction(const Instruction& instruction, uint8_t* left, uint8_t* right,
                               Result* failure = nullptr);

    // Address of the operand's value: a register, a stack slot at the current stack
    // pointer, a data address, or the constant copied into `immediate` (16 bytes);
    // null for kind None, unknown kinds and constants of other types. An operand
    // whose first byte lies outside its storage resolves to a zeroed guard cell, so
    // that its address is never outside the machine; run-time verification reports
    // such operands from their values.
    uint8_t* resolveOperand(const Operand& operand, uint8_t* immediate);

    // The copies of rpush and rpop: the registers of the mask, in ascending register
    // number, to and from the stack block at `block` (registerMaskSize(mask) bytes).
    void pushRegisters(uint8_t* block, uint64_t mask);
    void popRegisters(const uint8_t* block, uint64_t mask);

    // The span list of a mask and the byte offset of a register number in the
    // register file (see the free functions of the same names).
    static RegisterSpanList buildRegisterSpans(uint64_t mask) { return ::buildRegisterSpans(mask); }
    static constexpr int64_t registerByteOffset(int registerNumber) { return ::registerByteOffset(registerNumber); }

    // Run-time verification of one instruction against the machine's current state
    // (see vm/Verification.h).
    Result& verifyInstruction(Result& result, const Instruction& instruction, const uint8_t* left,
                              const uint8_t* right, VerificationContext& context);

    // ---- Program data --------------------------------------------------------
    // T is int64_t, float, Vec2 or Vec3 (8, 4, 8 and 12 bytes, little-endian, lanes
    // x, y, z). An access of n bytes at data address a is in range when the data
    // segment exists, a >= 0 and a + n <= dataSize.

    // The value at the address; zero when out of range.
    template <typename T = int64_t>
    T readData(int64_t address) const;
    // Stores the value when in range; otherwise does nothing.
    void writeData(int64_t address, int64_t value);
    template <typename T>
    void writeDataValue(int64_t address, const T& value);

    // By variable name: the variable's Operand value is the data address, whatever its
    // kind. Code 10 for an unknown name or an out-of-range access.
    template <typename T = int64_t>
    ValueResult<T> getVariable(std::string_view name, const CompileInfo& info) const;
    template <typename T>
    Result setVariable(std::string_view name, const CompileInfo& info, const T& value);

    // The 8 bytes at stackPointer + offset; code 10 when outside the stack.
    ValueResult<int64_t> getStackValue(int64_t offset) const;
    Result setStackValue(int64_t offset, int64_t value);

    // ---- State -----------------------------------------------------------------
    // The fields are open for the fetchers, the debugger and the run driver; only the
    // machine changes them during a run.

    ExecutableData program;            // copy of the loaded program (shares the instruction array)
    std::unique_ptr<uint8_t[]> data;   // dataSize bytes plus a zeroed guard tail; null when dataSize <= 0
    uint8_t* dataBase = nullptr;       // first byte of the data segment, or null
    std::unique_ptr<uint8_t[]> stack;  // stackSize bytes plus a zeroed guard tail; null when stackSize <= 0
    uint8_t* stackBase = nullptr;      // first byte of the stack, or null
    std::unique_ptr<RegisterSpanCache> registerSpanCache;  // null until the first load
    InputProvider* inputProvider = nullptr;                // not owned
    ExecutionExtension* extension = nullptr;               // not owned
    ExternalFunctionProvider* externalFunctionProvider = nullptr;  // not owned
    // Byte offset of the stack top inside the stack; the stack grows towards 0 and
    // execute starts it at stackSize (empty stack).
    int64_t stackPointer = 0;
    int64_t ip = 0;  // index of the instruction being executed

    // The register file: 16 integer registers, then 48 float lanes (a vec2 or vec3
    // occupies consecutive lanes). Numbered 0..63 in register masks.
    int64_t ix[kIntegerRegisterCount] = {};
    float fx[kFloatLaneCount] = {};
    // Scratch cells into which a constant left or right operand is copied.
    alignas(8) uint8_t leftImmediate[kImmediateBytes] = {};
    alignas(8) uint8_t rightImmediate[kImmediateBytes] = {};
    ExternalCallContext externalCallContext;

private:
    friend struct ExecutionEngine;

    // Static checks of load (code 7).
    Result verifyStatically(const ExecutableData& executable) const;
    // The span list of a mask from the cache, built on a miss.
    const RegisterSpanList& spansOf(uint64_t mask);
    // Copies between the register file (at a byte offset) and other memory.
    void copyFromRegisters(int64_t registerOffset, uint8_t* target, int64_t size) const;
    void copyToRegisters(int64_t registerOffset, const uint8_t* source, int64_t size);
    // Builds the decoded form of the loaded program for the fast loops.
    void decodeProgram();

    // True while execute runs: a provider or extension calling back into load or
    // execute would pull the program out from under the running loop.
    bool running = false;
    // Zeroed cell that operands outside their storage resolve to.
    alignas(8) uint8_t guardCell[kImmediateBytes] = {};
    // The span list of a mask that did not fit into the full cache.
    RegisterSpanList uncachedSpans;
    // The decoded form of the current program, rebuilt by every execute of the
    // fast loops (vm/engine/DecodedInstruction.h). Shared only so that the machine
    // can release it without knowing its type.
    std::shared_ptr<DecodedProgram> decoded;
};
