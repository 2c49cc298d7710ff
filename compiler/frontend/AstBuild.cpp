// The parse tree to syntax tree walk: depth first over the parse tree with explicit
// stacks (parse nodes with their next-child index, syntax-tree nodes with their
// build contexts), so no input depth can exhaust the native stack.
#include <new>
#include <sstream>

#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/KELVRules.h"
#include "core/SmallVector.h"

using CompilerAST::BaseNode;
using CompilerAST::ScopeNode;

namespace {
constexpr int32_t kStructuralError = 9;
}  // namespace

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::build(const ParseTreeNode& root) const {
    return buildTree(root, nullptr);
}

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::buildReleasing(std::unique_ptr<ParseTreeNode> tree) const {
    if (!tree) return buildTree(ParseTreeNode(0), nullptr);  // fails the root check
    ParseTreeNodePool* pool = tree->rootPool();
    ValueResult<std::unique_ptr<ScopeNode>> built = buildTree(*tree, pool);
    // Every node was released only when the walk went all the way through.
    if (pool != nullptr && !built.failed()) pool->markReleased();
    return built;
}

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::buildTree(const ParseTreeNode& root,
                                                                ParseTreeNodePool* releasing) const {
    if (root.id != 0 || root.children.size() != 1) {
        return Result(kStructuralError, "Unexpected tree root node type: " + std::to_string(root.id) +
                                            " or number of children: " + std::to_string(root.children.size()));
    }
    dumpParseTree(root);

    // Every node but the root goes into one pool, which the root holds; contexts
    // come and go through a pool of their own. Both are declared before anything
    // that uses them.
    std::shared_ptr<ArenaBlockCache> blocks = parser_ ? parser_->arenaBlocks() : nullptr;
    auto scope = std::make_unique<ScopeNode>();
    auto nodePool = std::make_unique<CompilerAST::AstNodePool>(blocks);
    CompilerAST::AstNodePool& nodes = *nodePool;
    scope->adoptPool(std::move(nodePool));
    Arena contextArena(blocks);
    RecyclingPool contextPool(contextArena);
    const BuildStorage storage{&nodes, &contextPool};

    // The parse nodes being walked with the index of their next child, and the
    // syntax-tree nodes under construction with their contexts. A context belongs
    // to the frame that made it; the initializer of a declaration shares the
    // declaration's context.
    struct ParseFrame {
        const ParseTreeNode* node;
        uint32_t nextChild;
    };
    struct NodeFrame {
        BaseNode* node;
        BuildContext* context;
        bool ownsContext;
    };
    struct NodeFrames {
        RecyclingPool& pool;
        SmallVector<NodeFrame, 64> frames;

        BuildContext* make() {
            return new (pool.allocate(sizeof(BuildContext), alignof(BuildContext))) BuildContext();
        }
        void pop() {
            const NodeFrame& top = frames.back();
            if (top.ownsContext) {
                top.context->~BuildContext();
                pool.release(top.context, sizeof(BuildContext));
            }
            frames.popBack();
        }
        ~NodeFrames() {
            while (!frames.empty()) pop();
        }
    };
    SmallVector<ParseFrame, 64> parseFrames;
    NodeFrames nodeFrames{contextPool, {}};
    const ParseTreeNode* start = root.children[0];
    BuildContext* global = nodeFrames.make();
    initBuildContext(*global, scope.get(), nullptr, start);
    global->flags = BuildContext::kGlobal;
    parseFrames.pushBack(ParseFrame{start, 0});
    nodeFrames.frames.pushBack(NodeFrame{scope.get(), global, true});

    while (!parseFrames.empty()) {
        if (nodeFrames.frames.empty()) {
            return Result(kStructuralError, "Invalid state - empty build stack with non-empty parse stack. Stack top: " +
                                                parseTreeText(parseFrames.back().node));
        }
        ParseFrame& parseTop = parseFrames.back();
        const ParseTreeNode* parent = parseTop.node;
        const uint32_t index = parseTop.nextChild;
        BaseNode* node = nodeFrames.frames.back().node;
        BuildContext* context = nodeFrames.frames.back().context;
        if (parent == nullptr || node == nullptr || context == nullptr) {
            return Result(kStructuralError, "Invalid state - one of the building node parameters is a nullptr.");
        }

        const uint32_t childCount = parent->children.size();
        if (index < childCount) {
            // A leaf begins no node: it gives the context its name or literal, and
            // keywords and characters give nothing. Leaves change no frame, so a run
            // of them is taken here in one go.
            const ParseTreeNode* child = nullptr;
            uint32_t next = index;
            while (next < childCount) {
                child = parent->children[next++];
                if (child == nullptr) {
                    return Result(kStructuralError, "Expected valid pointers for build node and parse nodes");
                }
                if (child->id >= 0) break;
                if (child->id == SymbolKind::Identifier || child->id == SymbolKind::Literal) {
                    Result taken = takeLeaf(*context, *child);
                    if (taken.failed()) return taken;
                }
                if (!child->children.empty()) break;  // a leaf with children (trees made by hand)
                if (releasing != nullptr) const_cast<ParseTreeNode*>(child)->value = Value();
                child = nullptr;
            }
            parseTop.nextChild = next;
            if (child == nullptr) continue;
            if (child->id < 0) {
                parseFrames.pushBack(ParseFrame{child, 0});
                continue;
            }
            // The same decisions as intermediateBuild, with the contexts held here.
            InnerStep step = buildInner(*node, *context, *parent, *child, storage);
            if (step.result.failed()) return step.result;
            if (!child->children.empty()) parseFrames.pushBack(ParseFrame{child, 0});
            if (step.node != nullptr) {
                node->appendChild(step.node);  // the parent owns it from now on
                BuildContext* nodeContext = context;
                if (!step.sharesContext) {
                    nodeContext = nodeFrames.make();
                    initBuildContext(*nodeContext, step.node, context, child);
                }
                nodeFrames.frames.pushBack(NodeFrame{step.node, nodeContext, !step.sharesContext});
            }
            continue;
        }

        // Only the parse node that opened a context closes it (finalizeBuildContext
        // answers "not finished" for any other, as this check does).
        // A finished parse node is not read again: it gives its child storage back.
        if (releasing != nullptr) const_cast<ParseTreeNode*>(parent)->children.clearAndRelease();
        if (!context->creators.empty() && context->creators.back() != parent) {
            parseFrames.popBack();
            continue;
        }
        FinalizeResult finalized = finalizeBuildContext(node, context, parent);
        if (finalized.result.failed()) return finalized.result;
        parseFrames.popBack();
        if (finalized.finished) {
            context->creators.popBack();
            nodeFrames.pop();
        }
    }

    dumpSyntaxTree(*scope);
    if (!nodeFrames.frames.empty()) return Result(kStructuralError, "Build stack was not finalized");
    return scope;
}

// ---- Dumps ---------------------------------------------------------------------

void KELVFrontend::dumpParseTree(const ParseTreeNode& root) const {
    if ((dumpFlags_ & DumpTreesFlags::ParseTree) == 0 || !logClient_.isEnabled(1)) return;
    RuleNameMap names;
    for (int32_t id = 1; id <= KELVRule::kRuleCount; ++id) names.emplace(id, ruleName(id));
    LogClient client = logClient_;
    client.logInfo(" > Parse Tree:");
    ProgressStream body(&client, 1);
    ::dumpParseTree(body, &root, 1, &names, 0);
    body.flush();
}

void KELVFrontend::dumpSyntaxTree(const ScopeNode& root) const {
    if ((dumpFlags_ & DumpTreesFlags::SyntaxTree) == 0 || !logClient_.isEnabled(1)) return;
    LogClient client = logClient_;
    client.logInfo(" > Abstract Syntax Tree:");
    ProgressStream body(&client, 1);
    CompilerAST::dumpAST(body, &root, 1);
    body.flush();
}
