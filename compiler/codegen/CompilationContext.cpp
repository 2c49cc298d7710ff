/*
 * Keeps the per-node state of the compile walk: which registers are taken, how deep the stack is,
 * and where variables live. Each context starts as a copy of its parent's state, and nested names
 * go into one binding index held by the root context, so the root must outlive its descendants.
 * Stack offsets are stored relative to the context owning the variable and shifted on lookup by
 * what was pushed below it. Contexts and their tables are recycled through a pool when the parent
 * has one.
 */
#include "compiler/codegen/CompilationContext.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/ScopeBindings.h"
#include "vm/isa/InstructionSet.h"

namespace CompilerAST {

namespace {

// One mask covers both register files: integer register i is bit i, float lane n is bit
// kLaneBitBase + n.
constexpr int kLaneBitBase = kIntegerRegisterCount;  // bit of lane fx0
constexpr int kMaskBits = 64;

// The w bits at offset o of the mask; a range running past bit 63 is cut there.
RegisterMask readBits(RegisterMask mask, int offset, int width) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such offsets are answered here
    // with an empty result.
    if (width <= 0 || width > kMaskBits || offset < 0 || offset >= kMaskBits) return 0;
    mask >>= offset;
    // A full width has its own case because building its mask would shift by 64.
    return width >= kMaskBits ? mask : (mask & ((RegisterMask(1) << width) - 1));
}

// A run of ones from the offset up, for example offset 5 and width 3 give 7 << 5 = 0xE0. Ones
// shifted past bit 63 are lost, and an invalid range gives 0.
RegisterMask bitRange(int offset, int width) {
    if (width <= 0 || width > kMaskBits || offset < 0 || offset >= kMaskBits) return 0;
    RegisterMask ones = width >= kMaskBits ? ~RegisterMask(0) : ((RegisterMask(1) << width) - 1);
    return ones << offset;
}

bool hasTable(const CompilationContext& context) { return context.compileInfo != nullptr; }

// Makes the variable the owner's entry for lookups from below it. The root's
// variables are found in its table.
void bindVariable(CompilationContext& owner, std::string_view name, const Operand& operand) {
    // Only tables that keep variables on the stack track register variables, which leaves out the
    // root. An operand that is not a register adds an empty mask.
    if (owner.compileInfo->evaluationKind == OperandKind::Stack)
        owner.registerVariables |= registerOperandMask(operand);
    if (owner.parent == nullptr) return;
    CompilationContext& root = owner.rootContext();
    // Made with the first nested variable, so readers have to expect a null index.
    if (!root.scopeBindings) root.scopeBindings = std::make_unique<ScopeBindings>();
    root.scopeBindings->bind(owner, name, operand);
}

}  // namespace

// Zero means the type occupies no register; registerOperandMask relies on that to return an empty
// mask.
uint32_t componentCount(OperandType type) {
    switch (type) {
        case OperandType::I64:
        case OperandType::F32: return 1;
        case OperandType::F32x2: return 2;
        case OperandType::F32x3: return 3;
        default: return 0;
    }
}

OperandType scalarType(OperandType type) {
    switch (type) {
        case OperandType::I64: return OperandType::I64;
        case OperandType::F32:
        case OperandType::F32x2:
        case OperandType::F32x3: return OperandType::F32;
        default: return OperandType::Invalid;
    }
}

bool isVectorType(OperandType type) { return type == OperandType::F32x2 || type == OperandType::F32x3; }

// The offset counts back from the stack top, so it grows as more is pushed after the variable.
Operand stackOperand(OperandType type, int64_t offset) {
    return Operand(offset, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Stack, type);
}

// A type without a move yields Nop, which would emit an instruction that copies nothing; a caller
// has to rule such types out.
uint32_t moveOpcodeForType(OperandType type) {
    switch (type) {
        case OperandType::I64: return static_cast<uint32_t>(Opcode::Mov);
        case OperandType::F32: return static_cast<uint32_t>(Opcode::Vmov);
        case OperandType::F32x2: return static_cast<uint32_t>(Opcode::V2mov);
        case OperandType::F32x3: return static_cast<uint32_t>(Opcode::V3mov);
        default: return static_cast<uint32_t>(Opcode::Nop);
    }
}

// The bits an operand occupies, with a vector taking consecutive lanes: an F32x2 in lane 3 covers
// bits kLaneBitBase + 3 and + 4. Operands outside registers give 0, so callers can pass any
// operand without testing its kind.
RegisterMask registerOperandMask(const Operand& operand) {
    if (operand.kind != OperandKind::Register) return 0;
    if (operand.type == OperandType::I64) return bitRange(static_cast<int>(operand.value), 1);
    uint32_t lanes = componentCount(operand.type);
    if (lanes == 0 || operand.type == OperandType::I64) return 0;
    if (operand.value < 0 || operand.value >= kFloatLaneCount) return 0;
    return bitRange(kLaneBitBase + static_cast<int>(operand.value), static_cast<int>(lanes));
}

// Lists bit positions in ascending order, so mask 0b1010 gives 1 then 3. The result has room for
// all 64 bits.
SmallVector<int32_t, 64> collectSetBits(RegisterMask mask) {
    SmallVector<int32_t, 64> bits;
    for (int bit = 0; bit < kMaskBits; ++bit) {
        if (readBits(mask, bit, 1) != 0) bits.pushBack(bit);
    }
    return bits;
}

// Parameters are pushed in order, so the last one lies at the base and each earlier one lies
// behind all later ones. With three parameters, index 0 gets the base plus the sizes of the second
// and third.
ValueResult<Operand> functionParameterOperand(const FunctionInfo& function, int32_t index, int64_t base) {
    const auto& types = function.parameterTypes;
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<uint32_t>(index) >= types.size())
        return Result(2, "Out of bounds index dereference for function parameter index");
    int64_t offset = base;
    for (uint32_t later = static_cast<uint32_t>(index) + 1; later < types.size(); ++later)
        offset += operandTypeSize(types[later]);
    return stackOperand(types[static_cast<uint32_t>(index)], offset);
}

// ---- Context storage ------------------------------------------------------------

CompilationContext::CompilationContext() = default;

// Removes this context's names from the root's index, where they would otherwise keep pointing at
// a dead owner. This reads the root, so descendants have to be destroyed first.
CompilationContext::~CompilationContext() {
    if (newestBinding >= 0 && root->scopeBindings) root->scopeBindings->unbindAll(*this);
}

void ContextDeleter::operator()(CompilationContext* context) const {
    if (context->inPool) {
        context->pool->release(context);
    } else {
        delete context;
    }
}

ContextPool::ContextPool() : contexts_(arena_) {}

ContextPool::~ContextPool() = default;

ContextPtr ContextPool::makeContext() {
    void* place = contexts_.allocate(sizeof(CompilationContext), alignof(CompilationContext));
    ContextPtr context(new (place) CompilationContext());
    // Both fields must be set before the pointer can be dropped: the deleter reads them, and a
    // plain delete on arena memory would be undefined.
    context->pool = this;
    context->inPool = true;
    return context;
}

// Recycled tables were already cleared by release, so one can be handed out as it is.
std::unique_ptr<CompileInfo> ContextPool::makeTable() {
    if (tables_.empty()) return std::make_unique<CompileInfo>();
    std::unique_ptr<CompileInfo> table = std::move(tables_.back());
    tables_.popBack();
    return table;
}

// The table is moved out first, as the destructor would free it with the context. The destructor
// then runs by hand, unbinding names while the object is still valid, and only after that does its
// memory go back for reuse.
void ContextPool::release(CompilationContext* context) {
    std::unique_ptr<CompileInfo> table = std::move(context->compileInfo);
    context->~CompilationContext();
    contexts_.release(context, sizeof(CompilationContext));
    if (table) {
        // Back to the state of a new table; the maps keep their buckets.
        table->variables.clear();
        table->labels.clear();
        table->functions.clear();
        table->compilerKind = CompilerKind::None;
        table->dataSize = 0;
        table->evaluationKind = OperandKind::Data;
        tables_.pushBack(std::move(table));
    }
}

// Builds a context in three layers: state copied from the parent, then what the node itself
// changes, then the type the parent asked for. The register masks are copies, so registers taken
// by the child stay unknown to the parent unless someone writes them back.
ContextPtr createCompilationContext(BaseNode* node, CompilationContext* parentContext, ChildInfo childInfo) {
    ContextPtr context = parentContext != nullptr && parentContext->pool != nullptr
                             ? parentContext->pool->makeContext()
                             : ContextPtr(new CompilationContext());
    context->node = node;
    context->parent = parentContext;
    if (parentContext != nullptr) {
        context->scopeNode = parentContext->scopeNode;
        context->functionNode = parentContext->functionNode;
        context->loopNode = parentContext->loopNode;
        context->inheritedFlags = parentContext->inheritedFlags;
        context->expectedType = parentContext->expectedType;
        context->reservedRegisters = parentContext->reservedRegisters;
        context->liveRegisters = parentContext->liveRegisters;
        context->registerNeedsCache = parentContext->registerNeedsCache;
        context->root = parentContext->root;
        context->functionContext = parentContext->functionContext;
        context->depth = parentContext->depth + 1;
        // A snapshot taken at creation; bytes the parent pushes afterwards do not change it.
        context->stackBytesAbove = parentContext->stackBytesFromRoot();
        context->registerVariables = parentContext->registerVariables;
    }
    if (node != nullptr) {
        context->flags = node->flags;
        // Assumed true and cleared only when the node is neither a scope, a function nor a loop.
        bool ownsTable = true;
        if (ScopeNode* scope = asScope(node)) context->scopeNode = scope;
        else if (FunctionDefinitionNode* function = asFunctionDefinition(node)) {
            context->functionNode = function;
            // A function is its own reference point for stackBytesToFunction, replacing any
            // function context inherited from outside.
            context->functionContext = context.get();
        }
        else if (LoopStatementNode* loop = asLoopStatement(node)) context->loopNode = loop;
        else ownsTable = false;
        if (ownsTable) {
            // A block does not inherit the type expected of its surroundings. The reset has to
            // precede the childInfo test below, or it would wipe a type requested explicitly.
            context->expectedType = OperandType::Invalid;
            context->compileInfo =
                context->pool != nullptr ? context->pool->makeTable() : std::make_unique<CompileInfo>();
            // Needed for pooled tables too, since release leaves them set to Data.
            context->compileInfo->evaluationKind = OperandKind::Stack;
        }
    }
    if (childInfo.expectedType != OperandType::Invalid) context->expectedType = childInfo.expectedType;
    return context;
}

// The root is made outside any pool and has no parent. Its table is of kind Data, unlike the Stack
// tables of nested contexts, so bindVariable records no register variables for it.
ContextPtr createRootContext(ScopeNode* root) {
    ContextPtr context(new CompilationContext());
    context->node = root;
    context->scopeNode = root;
    context->compileInfo = std::make_unique<CompileInfo>();
    context->compileInfo->evaluationKind = OperandKind::Data;
    return context;
}

// Besides the node's constant flag, the context has a say: inherited NoFolding or a child order
// already set keeps the node from folding.
bool canFold(const BaseNode& node, const CompilationContext& context) {
    return node.hasFlag(NodeFlags::Const) && (context.inheritedFlags & InheritedFlags::NoFolding) == 0 &&
           context.childOrder.empty();
}

// A local lookup returns the operand exactly as stored, while a full one adjusts stack offsets to
// this context. If the owner is 8 bytes from the root, this context 20, and the stored offset is
// 4, the result is 4 + (20 - 8) = 16.
ValueResult<Operand> CompilationContext::findVariable(std::string_view name, bool localOnly) const {
    if (localOnly) {
        if (hasTable(*this)) {
            if (std::optional<Operand> found = compileInfo->findVariable(name)) return *found;
        }
        return Result(8, "Requested variable name was not registered in the current scope: " + std::string(name));
    }
    const CompilationContext* owner = root;
    std::optional<Operand> found;
    // Nested bindings are tried before the root's table, so an inner variable hides a global of
    // the same name.
    if (const ScopeBinding* binding = root->scopeBindings ? root->scopeBindings->find(name, depth) : nullptr) {
        owner = binding->owner;
        found = binding->operand;
    } else if (hasTable(*root)) {
        found = root->compileInfo->findVariable(name);
    }
    if (!found)
        return Result(8, "Requested variable name was not registered in the current or parent scopes: " +
                             std::string(name));
    // Everything pushed below the owner's own pushes, down to this context's.
    if (found->kind == OperandKind::Stack) found->value += stackBytesFromRoot() - owner->stackBytesFromRoot();
    return *found;
}

// Registers the name in the nearest context with a table, adding up the bytes pushed by the
// tableless contexts passed on the way. With 4 and 12 bytes pushed in two such contexts, a stored
// offset of 0 is returned as 16.
ValueResult<Operand> CompilationContext::declareVariable(std::string_view name, OperandType type) {
    int64_t shift = 0;
    for (CompilationContext* context = this; context != nullptr; context = context->parent) {
        if (hasTable(*context)) {
            ValueResult<Operand> registered = context->compileInfo->registerVariable(name, type);
            if (registered.failed()) return registered;
            // Bound before the shift is added, because the index holds offsets relative to the
            // owner and findVariable adds the distance itself.
            bindVariable(*context, name, registered.value);
            if (registered.value.kind == OperandKind::Stack) registered.value.value += shift;
            return registered;
        }
        shift += context->stackBytes;
    }
    return Result(9, "Did not reach valid scope info - should not be possible");
}

// Takes the first free run of bits wide enough for the type. With lanes 0 and 3 taken, an F32x2
// gets lane 1, while an F32x3 has to start at lane 4.
ValueResult<Operand> CompilationContext::reserveOperand(OperandType type, bool bindName, std::string_view name) {
    if (static_cast<uint8_t>(type) > static_cast<uint8_t>(OperandType::F32x3))
        return Result::notImplemented(CodeLocation{"CompilerAST::CompilationContext::reserveOperand", nullptr, 0},
                                      "for unknown type");
    const bool named = bindName && !name.empty();
    // Only this context's own table is checked, so a name from an outer scope may be reused.
    if (named && (!hasTable(*this) || compileInfo->findVariable(name).has_value()))
        return Result(9, "Variable is already registered in the current scope or there is no scope: " +
                             std::string(name));

    const RegisterMask taken = reservedRegisters | liveRegisters;
    const bool integer = type == OperandType::I64;
    const int width = integer ? 1 : static_cast<int>(componentCount(type));
    const int first = integer ? 0 : kLaneBitBase;
    // The last start at which the whole value still fits the mask: an F32x3 can begin at bit 61 at
    // the latest.
    const int last = integer ? kIntegerRegisterCount - 1 : kMaskBits - width;
    for (int bit = first; bit <= last; ++bit) {
        RegisterMask bits = bitRange(bit, width);
        if ((taken & bits) != 0) continue;
        reservedRegisters |= bits;
        // A temporary is reserved but not live, which lets pushResult accept it later; a bound
        // register counts as live at once.
        if (bindName) liveRegisters |= bits;
        Operand operand(integer ? bit : bit - kLaneBitBase, 0, static_cast<uint16_t>(operandTypeSize(type)),
                        OperandKind::Register, type);
        if (named) {
            compileInfo->variables.emplace(std::string(name), operand);
            bindVariable(*this, name, operand);
        }
        return operand;
    }
    return Result(9, "Could not find free register and stack usage is not implemented yet");
}

// One live lane is enough for a whole vector to count as used.
bool CompilationContext::isRegisterUsed(const Operand& operand) const {
    return (registerOperandMask(operand) & liveRegisters) != 0;
}

// Only the live bits are cleared. A register that is also reserved stays unavailable to
// reserveOperand in this context.
void CompilationContext::releaseRegister(const Operand& operand) { liveRegisters &= ~registerOperandMask(operand); }

// Reserving twice is allowed as long as the register is not live; reserving does not make it live.
Result CompilationContext::reserveRegister(const Operand& operand) {
    if (operand.kind != OperandKind::Register)
        return Result(9, "Only registers expected to be reserved in compilation context function");
    RegisterMask bits = registerOperandMask(operand);
    if ((bits & liveRegisters) != 0) return Result(8, "Requested register for reserving is in use");
    reservedRegisters |= bits;
    return Result();
}

// Records a result and marks its register live. A register that is already live is refused, except
// when the operand equals the parent's preset result, where sharing is intended. A refused operand
// changes nothing.
Result CompilationContext::pushResult(const Operand& operand) {
    if (operand.type == OperandType::Invalid)
        return Result(9, "Invalid result operands are not accepted at this point");
    if (operand.kind == OperandKind::Register) {
        RegisterMask bits = registerOperandMask(operand);
        bool isParentPreset = parent != nullptr && operand == parent->presetResult;
        if ((bits & liveRegisters) != 0 && !isParentPreset) {
            // The message reports the mask bit, so a float lane appears as kLaneBitBase plus its
            // number.
            int firstBit = operand.type == OperandType::I64 ? static_cast<int>(operand.value)
                                                            : kLaneBitBase + static_cast<int>(operand.value);
            return Result(9, "Pushed result register is already in use: " + std::to_string(firstBit));
        }
        liveRegisters |= bits;
    }
    results.pushBack(operand);
    return Result();
}

// Applies an instruction's effect on the stack to stackBytes, or takes it back with undo: a Push
// of constant 8 adds 8, and undoing it subtracts 8. Amounts must be constants, since offsets are
// worked out during compilation; otherwise the call fails and the count stays as it was.
Result CompilationContext::stackChange(const Instruction& instruction, bool undo) {
    const int64_t sign = undo ? -1 : 1;
    const bool constantLeft = instruction.left.kind == OperandKind::Constant;
    auto dynamic = [](const char* detail) {
        return Result::notImplemented(CodeLocation{"CompilerAST::CompilationContext::stackChange", nullptr, 0},
                                      detail);
    };
    switch (static_cast<Opcode>(instruction.opcode)) {
        case Opcode::Push:
            if (!constantLeft) return dynamic("dynamic stack change (push)");
            stackBytes += sign * instruction.left.value;
            break;
        case Opcode::Pop:
            if (!constantLeft) return dynamic("dynamic stack change (pop)");
            stackBytes -= sign * instruction.left.value;
            break;
        // The amount here is the operand's size rather than its value, so the operand need not be
        // constant.
        case Opcode::Vpush: stackBytes += sign * instruction.left.size; break;
        case Opcode::Vpop: stackBytes -= sign * instruction.left.size; break;
        case Opcode::Rpush:
            if (!constantLeft) return dynamic("dynamic stack change (rpush)");
            stackBytes += sign * instruction.left.value;
            break;
        case Opcode::Rpop:
            if (!constantLeft) return dynamic("dynamic stack change (rpop)");
            stackBytes -= sign * instruction.left.value;
            break;
        default: break;
    }
    return Result();
}

// Bytes pushed since the function's context, whose own pushes are excluded: 40 from the root with
// the function at 16 gives 24. Outside a function the distance is measured from the root.
int64_t CompilationContext::stackBytesToFunction() const {
    const int64_t outside = functionContext != nullptr ? functionContext->stackBytesFromRoot() : 0;
    return stackBytesFromRoot() - outside;
}

// Covers the variables inherited when the context was created and those bound to it since.
RegisterMask CompilationContext::registerVariableMask() const { return registerVariables; }

}  // namespace CompilerAST
