// Typed access to a loaded program's data segment and stack: raw reads and writes at
// a data address that quietly give zero or do nothing out of range, named access
// through a CompileInfo and stack slots relative to the stack pointer (code 10).
#include <cstring>
#include <string>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/OperandAccess.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// [address, address + size) inside a segment of `limit` bytes at `base`.
bool inRange(const uint8_t* base, int64_t limit, int64_t address, int64_t size) {
    // The order of the tests matters: once address is known to lie in [0, limit], limit - address
    // cannot overflow, whereas address + size could. With a limit of 16 and a size of 8, address 8
    // passes and address 9 fails because only 7 bytes remain.
    return base != nullptr && address >= 0 && address <= limit && size <= limit - address;
}

}  // namespace

template <typename T>
T VirtualMachine::readData(int64_t address) const {
    T value{};
    if (inRange(dataBase, program.dataSize, address, int64_t(sizeof(T)))) {
        // Copying bytes instead of casting the pointer keeps the read valid at addresses that are
        // not aligned for T.
        std::memcpy(&value, dataBase + address, sizeof(T));
    }
    return value;
}

void VirtualMachine::writeData(int64_t address, int64_t value) { writeDataValue<int64_t>(address, value); }

template <typename T>
void VirtualMachine::writeDataValue(int64_t address, const T& value) {
    // A value that fits only partly is dropped as a whole, so no bytes are written past the
    // segment or left half updated.
    if (inRange(dataBase, program.dataSize, address, int64_t(sizeof(T)))) {
        std::memcpy(dataBase + address, &value, sizeof(T));
    }
}

template <typename T>
ValueResult<T> VirtualMachine::getVariable(std::string_view name, const CompileInfo& info) const {
    const std::optional<Operand> variable = info.findVariable(name);
    if (!variable) {
        return Result(10, "The requested variable is not present in the compile information: " + std::string(name));
    }
    // Tested here although readData tests again: readData would return zero, which the caller
    // could not tell from a stored zero.
    if (!inRange(dataBase, program.dataSize, variable->value, int64_t(sizeof(T)))) {
        return Result(10, "The requested operand is outside the current executable data: " + std::string(name));
    }
    return ValueResult<T>(readData<T>(variable->value));
}

template <typename T>
Result VirtualMachine::setVariable(std::string_view name, const CompileInfo& info, const T& value) {
    const std::optional<Operand> variable = info.findVariable(name);
    if (!variable) {
        return Result(10, "The requested variable is not present in the compile information: " + std::string(name));
    }
    // writeDataValue reports nothing when it skips a write, so the range is tested first to turn
    // that case into an error.
    if (!inRange(dataBase, program.dataSize, variable->value, int64_t(sizeof(T)))) {
        return Result(10, "The requested operand is outside the current executable data: " + std::string(name));
    }
    writeDataValue<T>(variable->value, value);
    return Result();
}

ValueResult<int64_t> VirtualMachine::getStackValue(int64_t offset) const {
    int64_t slot;
    // The offset counts bytes, not slots, and may be negative as long as the slot stays inside the
    // stack. The sum is tested for overflow before slot is used. With a 64-byte stack and the
    // pointer at 48, offsets 0 and 8 work, while 16 gives slot 64 and fails.
    if (addOverflows(stackPointer, offset, slot) || !inRange(stackBase, program.stackSize, slot, 8)) {
        return Result(10, "The requested stack offset is out of bounds of the current stack");
    }
    int64_t value;
    std::memcpy(&value, stackBase + slot, sizeof value);
    return ValueResult<int64_t>(value);
}

Result VirtualMachine::setStackValue(int64_t offset, int64_t value) {
    int64_t slot;
    if (addOverflows(stackPointer, offset, slot) || !inRange(stackBase, program.stackSize, slot, 8)) {
        return Result(10, "The requested stack offset is out of bounds of the current stack");
    }
    // Overwrites the slot in place; the stack pointer does not move.
    std::memcpy(stackBase + slot, &value, sizeof value);
    return Result();
}

// The four value types of program data.
#define KELV_PROGRAM_DATA_TYPE(T)                                                                     \
    template T VirtualMachine::readData<T>(int64_t) const;                                            \
    template void VirtualMachine::writeDataValue<T>(int64_t, const T&);                               \
    template ValueResult<T> VirtualMachine::getVariable<T>(std::string_view, const CompileInfo&) const; \
    template Result VirtualMachine::setVariable<T>(std::string_view, const CompileInfo&, const T&);
// The template bodies are defined in this source file, so other source files can link only against
// the types instantiated here. A new value type needs its own line, placed after the definitions
// above.
KELV_PROGRAM_DATA_TYPE(int64_t)
KELV_PROGRAM_DATA_TYPE(float)
KELV_PROGRAM_DATA_TYPE(Vec2)
KELV_PROGRAM_DATA_TYPE(Vec3)
#undef KELV_PROGRAM_DATA_TYPE
