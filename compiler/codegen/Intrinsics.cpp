/*
 * Holds a compile-time table that pairs each intrinsic's source name with its opcode, and turns
 * the entries into ordinary function records in a CompileInfo. Signatures are not written down
 * here: registration derives them from the instruction descriptors, so a changed descriptor also
 * changes the registered signature.
 */
#include "compiler/codegen/Intrinsics.h"

#include <array>
#include <memory>
#include <string>

#include "vm/isa/InstructionSet.h"

namespace CompilerAST {

namespace {

constexpr IntrinsicFunction intrinsic(std::string_view name, Opcode opcode) {
    return IntrinsicFunction{name, toCode(opcode)};
}

// The size is stated by hand: an extra entry fails to compile, while a missing one leaves a
// value-initialized element, with an empty name and opcode 0, that registration would enter too.
constexpr std::array<IntrinsicFunction, 28> kIntrinsics = {{
    intrinsic("abs", Opcode::Abs),
    intrinsic("min", Opcode::Min),
    intrinsic("max", Opcode::Max),
    intrinsic("fabs", Opcode::Vabs),
    intrinsic("fmin", Opcode::Vmin),
    intrinsic("fmax", Opcode::Vmax),
    intrinsic("fcomplement", Opcode::Vcomp),
    intrinsic("freciprocal", Opcode::Vrecp),
    intrinsic("ffract", Opcode::Vfrct),
    intrinsic("fexp", Opcode::Vexp),
    intrinsic("fpow", Opcode::Vpow),
    intrinsic("fsin", Opcode::Vsin),
    intrinsic("fcos", Opcode::Vcos),
    intrinsic("fastcos", Opcode::Vfcos),
    intrinsic("fstep", Opcode::Vstep),
    intrinsic("fsmoothstep0", Opcode::Vsstp),
    intrinsic("v2abs", Opcode::V2abs),
    intrinsic("v2complement", Opcode::V2comp),
    intrinsic("v2reciprocal", Opcode::V2recp),
    intrinsic("v2fract", Opcode::V2frct),
    intrinsic("v2normalize", Opcode::V2norm),
    intrinsic("v2length", Opcode::V2len),
    intrinsic("v3abs", Opcode::V3abs),
    intrinsic("v3complement", Opcode::V3comp),
    intrinsic("v3reciprocal", Opcode::V3recp),
    intrinsic("v3fract", Opcode::V3frct),
    intrinsic("v3normalize", Opcode::V3norm),
    intrinsic("v3length", Opcode::V3len),
}};

}  // namespace

std::span<const IntrinsicFunction> intrinsicFunctions() { return kIntrinsics; }

void registerIntrinsicFunctions(CompileInfo& table) {
    for (const IntrinsicFunction& entry : kIntrinsics) {
        // A name that is already present keeps its entry, so a second call on the same table adds
        // nothing.
        if (table.functions.find(entry.name) != table.functions.end()) continue;
        const InstructionDescriptor& descriptor = InstructionSet[entry.opcode];
        auto function = std::make_shared<FunctionInfo>();
        function->name = std::string(entry.name);
        function->intrinsicOpcode = entry.opcode;
        function->returnType = descriptor.leftType;
        // The left operand gives the result type and is a parameter only if the instruction also
        // reads it. With ReadsLeft and a valid right type the function takes two parameters, left
        // first; without ReadsLeft, just the right one.
        if (descriptor.hasFlag(InstructionFlags::ReadsLeft)) function->parameterTypes.pushBack(descriptor.leftType);
        if (descriptor.rightType != OperandType::Invalid) function->parameterTypes.pushBack(descriptor.rightType);
        table.functions.emplace(function->name, std::move(function));
    }
}

}  // namespace CompilerAST
