#include "compiler/codegen/RegisterNeeds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {

void raiseFor(OperandType type, DepthNeeds& entry) {
    if (type == OperandType::I64) entry.integerRegisters = std::max(entry.integerRegisters, 1);
    else if (componentCount(type) != 0 && type != OperandType::Invalid)
        entry.floatLanes = std::max(entry.floatLanes, static_cast<int32_t>(componentCount(type)));
}

}  // namespace

int32_t RegisterNeeds::integerRegisters() const {
    int32_t total = callResultRegisters;
    for (const DepthNeeds& entry : perDepth) total += entry.integerRegisters;
    return total;
}

int32_t RegisterNeeds::floatLanes() const {
    int32_t total = callResultLanes;
    for (const DepthNeeds& entry : perDepth) total += entry.floatLanes;
    return total;
}

Result traverseDepthFirst(const BaseNode* root, const NodeVisitor& visitor) {
    if (root == nullptr) return Result(2, "Empty root passed for traversal");
    // The path below the root, so its length is the depth of its top node.
    NodeStack path;
    SmallVector<uint32_t, 64> nextChild;  // entry 0 belongs to the root, entry d to path[d - 1]
    nextChild.pushBack(0);
    while (!nextChild.empty()) {
        const BaseNode* node = path.empty() ? root : path.back();
        uint32_t& index = nextChild.back();
        if (index >= node->childCount()) {
            nextChild.popBack();
            if (!path.empty()) path.popBack();
            continue;
        }
        const uint32_t siblingIndex = index++;
        const BaseNode* child = node->child(siblingIndex);
        if (child == nullptr) continue;
        path.pushBack(child);
        nextChild.pushBack(0);
        Result visited = visitor(*child, siblingIndex, path);
        if (visited.failed()) return visited;
    }
    return Result();
}

bool foldsToConstant(const BaseNode& node, const CompilationContext& statementContext) {
    if (!node.hasFlag(NodeFlags::Const) || (statementContext.inheritedFlags & InheritedFlags::NoFolding) != 0)
        return false;
    switch (node.kind) {
        case NodeKind::BinaryExpression:
        case NodeKind::UnaryExpression: return true;
        case NodeKind::TypeConstruction: {
            // Compiled component by component when its value is no constant after all;
            // a failing fold ends the compilation either way.
            ValueResult<Operand> value = node.evaluate();
            return value.failed() || value.value.kind == OperandKind::Constant;
        }
        default: return false;
    }
}

Result computeRegisterNeeds(const BaseNode& node, uint32_t depth, RegisterNeeds& needs,
                            const CompilationContext& statementContext) {
    if (depth == 0) return Result();
    if (needs.foldedRootDepth != 0) {
        if (depth > needs.foldedRootDepth) return Result();
        needs.foldedRootDepth = 0;  // the pre-order has left the folded subtree
    }
    if (foldsToConstant(node, statementContext)) {
        needs.foldedRootDepth = depth;
        return Result();
    }
    if (needs.perDepth.size() < depth) needs.perDepth.resize(depth);
    DepthNeeds& entry = needs.perDepth[depth - 1];

    switch (node.kind) {
        case NodeKind::FunctionCallExpression: {
            const auto& call = static_cast<const FunctionCallExpressionNode&>(node);
            const CompileInfo* table = statementContext.rootContext().compileInfo.get();
            FunctionInfoPtr function = table != nullptr ? table->findFunction(call.name.view()) : nullptr;
            if (!function) return Result(8, "Calling an undeclared function: " + call.name.text());
            const OperandType type = function->returnType;
            if (type == OperandType::I64) {
                needs.callResultRegisters = std::max(needs.callResultRegisters, 1);
            } else if (type == OperandType::F32 || type == OperandType::F32x2 || type == OperandType::F32x3) {
                needs.callResultLanes = std::max(needs.callResultLanes, static_cast<int32_t>(componentCount(type)));
            }
            raiseFor(type, entry);
            break;
        }
        case NodeKind::ReturnExpression: {
            const FunctionDefinitionNode* function = statementContext.functionNode;
            needs.returnType = function != nullptr ? function->returnType : OperandType::Invalid;
            raiseFor(needs.returnType, entry);
            break;
        }
        case NodeKind::BinaryExpression:
            entry.integerRegisters = std::max(entry.integerRegisters, 1);
            entry.floatLanes = std::max(entry.floatLanes, 3);
            break;
        default: break;
    }
    return Result();
}

// ---- The pass over a statement and the statements nested in it ------------------

namespace {

// The needs of one depth packed in a byte: bit 2 one integer register, bits 0 and 1
// the float lanes (0 to 3). Two levels combine by the larger of each part.
using Level = uint8_t;
constexpr Level kIntegerBit = 4;
constexpr Level kLaneMask = 3;

Level combine(Level a, Level b) {
    return static_cast<Level>(std::max(a & kIntegerBit, b & kIntegerBit) | std::max(a & kLaneMask, b & kLaneMask));
}

Level levelFor(OperandType type) {
    if (type == OperandType::I64) return kIntegerBit;
    if (type == OperandType::F32 || type == OperandType::F32x2 || type == OperandType::F32x3)
        return static_cast<Level>(componentCount(type));
    return 0;
}

// The levels of a subtree below its root, the deepest first, so that a parent adds
// the level just below itself at the end; with the sums of both parts over all levels.
struct Profile {
    std::vector<Level> levels;  // back(): the level one below the subtree's root
    int32_t integers = 0;
    int32_t lanes = 0;

    void clear() {
        levels.clear();  // keeps its storage for the next subtree
        integers = 0;
        lanes = 0;
    }
    void addShallowest(Level level) {
        levels.push_back(level);
        integers += level >> 2;
        lanes += level & kLaneMask;
    }
};

// Combines two profiles of subtrees whose roots are at the same depth, aligned at
// their shallow ends; `from` is left with the shorter one's storage. The shorter one
// is folded into the longer, so over a whole walk every level is folded at most once
// (the long-path argument): linear time.
void mergeProfiles(Profile& into, Profile& from) {
    if (from.levels.size() > into.levels.size()) {
        std::swap(into.levels, from.levels);
        std::swap(into.integers, from.integers);
        std::swap(into.lanes, from.lanes);
    }
    const size_t offset = into.levels.size() - from.levels.size();
    for (size_t i = 0; i < from.levels.size(); ++i) {
        Level& target = into.levels[offset + i];
        const Level merged = combine(target, from.levels[i]);
        into.integers += (merged >> 2) - (target >> 2);
        into.lanes += (merged & kLaneMask) - (target & kLaneMask);
        target = merged;
    }
}

// Call results and returns met somewhere in a subtree.
struct CallNeeds {
    int32_t registers = 0;  // 0 or 1
    int32_t lanes = 0;      // 0 to 3
    bool returns = false;

    void add(const CallNeeds& other) {
        registers = std::max(registers, other.registers);
        lanes = std::max(lanes, other.lanes);
        returns = returns || other.returns;
    }
};

// A node whose children are being walked. Frames are reused in place from one node
// to the next at the same depth, so their profiles keep their storage.
struct Frame {
    const BaseNode* node = nullptr;
    uint32_t nextChild = 0;
    Level own = 0;       // the node's own level, counted one below its parent
    CallNeeds ownCalls;  // the node's own call result or return
    Level children = 0;  // the combined own levels of its children
    CallNeeds below;     // over all its descendants
    Profile deeper;      // two and more levels below the node

    void enter(const BaseNode* entered, Level ownLevel, const CallNeeds& calls) {
        node = entered;
        nextChild = 0;
        own = ownLevel;
        ownCalls = calls;
        children = 0;
        below = CallNeeds();
        deeper.clear();
    }
};

StatementRegisterNeeds summarize(const CallNeeds& calls, const Profile& profile, OperandType functionReturn) {
    StatementRegisterNeeds needs;
    needs.callResultRegisters = calls.registers;
    needs.callResultLanes = calls.lanes;
    needs.integerRegisters = calls.registers + profile.integers;
    needs.floatLanes = calls.lanes + profile.lanes;
    needs.returnType = calls.returns ? functionReturn : OperandType::Invalid;
    return needs;
}

}  // namespace

struct RegisterNeedsCache::Workspace {
    std::vector<Frame> frames;  // frames[d]: the node d levels below the statement on the current path
};

RegisterNeedsCache::RegisterNeedsCache() : workspace_(std::make_unique<Workspace>()) {}
RegisterNeedsCache::~RegisterNeedsCache() = default;

Result estimateStatementRegisterNeeds(const BaseNode& statement, const CompilationContext& statementContext,
                                      RegisterNeedsCache* nested, StatementRegisterNeeds& needs) {
    const CompileInfo* table = statementContext.rootContext().compileInfo.get();
    const FunctionDefinitionNode* function = statementContext.functionNode;
    const OperandType functionReturn = function != nullptr ? function->returnType : OperandType::Invalid;

    // Pre-order on the way down (so the first failure is the one the plain walk
    // meets first), the profiles bottom up on the way back. frames[0 .. depth] are
    // the nodes on the path; a leaf takes no frame.
    RegisterNeedsCache::Workspace ownWorkspace;
    std::vector<Frame>& frames = nested != nullptr ? nested->workspace().frames : ownWorkspace.frames;
    if (frames.empty()) frames.emplace_back();
    size_t depth = 0;
    frames[0].enter(&statement, 0, CallNeeds());
    while (true) {
        Frame* top = &frames[depth];
        if (top->nextChild < top->node->childCount()) {
            const BaseNode* child = top->node->child(top->nextChild++);
            // A folded subtree is one operand: nothing of it counts.
            if (child == nullptr || foldsToConstant(*child, statementContext)) continue;
            Level own = 0;
            CallNeeds calls;
            switch (child->kind) {
                case NodeKind::FunctionCallExpression: {
                    const auto& call = static_cast<const FunctionCallExpressionNode&>(*child);
                    FunctionInfoPtr callee = table != nullptr ? table->findFunction(call.name.view()) : nullptr;
                    if (!callee) return Result(8, "Calling an undeclared function: " + call.name.text());
                    const OperandType type = callee->returnType;
                    if (type == OperandType::I64) calls.registers = 1;
                    else if (type == OperandType::F32 || type == OperandType::F32x2 || type == OperandType::F32x3)
                        calls.lanes = static_cast<int32_t>(componentCount(type));
                    own = levelFor(type);
                    break;
                }
                case NodeKind::ReturnExpression:
                    calls.returns = true;
                    own = levelFor(functionReturn);
                    break;
                case NodeKind::BinaryExpression: own = kIntegerBit | 3; break;
                default: break;
            }
            if (child->childCount() == 0) {
                // Nothing below a leaf: it only adds its own level.
                if (nested != nullptr && child->kind == NodeKind::Statement)
                    nested->store(child, summarize(CallNeeds(), Profile(), functionReturn));
                top->children = combine(top->children, own);
                top->below.add(calls);
                continue;
            }
            if (++depth == frames.size()) {
                frames.emplace_back();
                top = nullptr;  // the frames may have moved
            }
            frames[depth].enter(child, own, calls);
            continue;
        }

        // The node is done: its whole profile is one level more than its children's.
        Frame& done = *top;
        done.deeper.addShallowest(done.children);
        if (depth == 0) {
            needs = summarize(done.below, done.deeper, functionReturn);
            return Result();
        }
        if (nested != nullptr && done.node->kind == NodeKind::Statement)
            nested->store(done.node, summarize(done.below, done.deeper, functionReturn));
        Frame& parent = frames[--depth];
        parent.children = combine(parent.children, done.own);
        parent.below.add(done.below);
        parent.below.add(done.ownCalls);
        mergeProfiles(parent.deeper, done.deeper);
    }
}

}  // namespace CompilerAST
