// The parse tree to syntax tree walk: depth first over the parse tree with explicit
// stacks (parse nodes with their next-child index, syntax-tree nodes with their
// build contexts), so no input depth can exhaust the native stack.
#include <new>
#include <sstream>
#include <type_traits>

#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/KELVRules.h"
#include "compiler/frontend/ParseNodeAccess.h"
#include "core/SmallVector.h"

using CompilerAST::BaseNode;
using CompilerAST::ScopeNode;

namespace {
constexpr int32_t kStructuralError = 9;
}  // namespace

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::build(const ParseTreeNode& root) const {
    return buildTree(PointerParseNode(&root), false);
}

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::buildReleasing(std::unique_ptr<ParseTreeNode> tree) const {
    if (!tree) {
        const ParseTreeNode empty(0);
        return buildTree(PointerParseNode(&empty), false);  // fails the root check
    }
    ParseTreeNodePool* pool = tree->rootPool();
    ValueResult<std::unique_ptr<ScopeNode>> built = buildTree(PointerParseNode(tree.get()), pool != nullptr);
    // Every node was released only when the walk went all the way through.
    if (pool != nullptr && !built.failed()) pool->markReleased();
    return built;
}

ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::buildCompact(std::unique_ptr<CompactParseTree> tree) const {
    if (!tree || tree->nodeCount() == 0) return buildTree(PointerParseNode(nullptr), false);
    return buildTree(CompactParseNode(tree.get(), tree->root()), true);
}

template <typename Node>
ValueResult<std::unique_ptr<ScopeNode>> KELVFrontend::buildTree(const Node& root, bool releasing) const {
    if (root.isNull() || root.id() != 0 || root.childCount() != 1) {
        const int32_t id = root.isNull() ? 0 : root.id();
        const uint32_t count = root.isNull() ? 0 : root.childCount();
        return Result(kStructuralError, "Unexpected tree root node type: " + std::to_string(id) +
                                            " or number of children: " + std::to_string(count));
    }
    if constexpr (std::is_same_v<Node, PointerParseNode>) dumpParseTree(*root.pointer());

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

    // The parse nodes being walked with the index of their next child (their
    // children sit in `children` from `firstChild` on, the last one first), and
    // the syntax-tree nodes under construction with their contexts. A context
    // belongs to the frame that made it; the initializer of a declaration shares
    // the declaration's context.
    struct ParseFrame {
        Node node;
        uint32_t firstChild;
        uint32_t childCount;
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
    SmallVector<Node, 128> children;
    auto enter = [&](const Node& parseNode) {
        const uint32_t first = children.size();
        parseNode.appendChildrenReversed(children);
        parseFrames.pushBack(ParseFrame{parseNode, first, children.size() - first, 0});
    };
    NodeFrames nodeFrames{contextPool, {}};
    const Node start = root.child(0);
    BuildContext* global = nodeFrames.make();
    initBuildContext(*global, scope.get(), nullptr, start.key());
    global->flags = BuildContext::kGlobal;
    if (start.isNull()) return Result(kStructuralError, "Invalid state - one of the building node parameters is a nullptr.");
    enter(start);
    nodeFrames.frames.pushBack(NodeFrame{scope.get(), global, true});

    while (!parseFrames.empty()) {
        if (nodeFrames.frames.empty()) {
            return Result(kStructuralError, "Invalid state - empty build stack with non-empty parse stack. Stack top: " +
                                                nodeText(parseFrames.back().node));
        }
        ParseFrame& parseTop = parseFrames.back();
        const Node parent = parseTop.node;
        const uint32_t index = parseTop.nextChild;
        BaseNode* node = nodeFrames.frames.back().node;
        BuildContext* context = nodeFrames.frames.back().context;
        if (node == nullptr || context == nullptr) {
            return Result(kStructuralError, "Invalid state - one of the building node parameters is a nullptr.");
        }

        const uint32_t childCount = parseTop.childCount;
        if (index < childCount) {
            // A leaf begins no node: it gives the context its name or literal, and
            // keywords and characters give nothing. Leaves change no frame, so a run
            // of them is taken here in one go.
            Node child;
            bool found = false;
            uint32_t next = index;
            while (next < childCount) {
                child = children[parseTop.firstChild + (childCount - 1 - next++)];
                if (child.isNull()) {
                    return Result(kStructuralError, "Expected valid pointers for build node and parse nodes");
                }
                const int32_t id = child.id();
                if (id >= 0) {
                    found = true;
                    break;
                }
                if (id == SymbolKind::Identifier || id == SymbolKind::Literal) {
                    Result taken = takeLeaf(*context, child);
                    if (taken.failed()) return taken;
                }
                if (child.hasChildren()) {  // a leaf with children (trees made by hand)
                    found = true;
                    break;
                }
                if (releasing) child.releaseValue();
            }
            parseTop.nextChild = next;
            if (!found) continue;
            if (child.id() < 0) {
                enter(child);
                continue;
            }
            // The same decisions as intermediateBuild, with the contexts held here.
            InnerStep step = buildInner(*node, *context, parent, child, storage);
            if (step.result.failed()) return step.result;
            // A node that begins nothing and has one inner child (the chains of
            // the expression grammar) needs no frame: its frame would take that
            // child at once and then close without effect, as such a node opens
            // no context. Its only child is taken here instead, and so on down.
            while (step.node == nullptr && child.hasSingleChild()) {
                const Node only = child.onlyChild();
                if (only.isNull() || only.id() < 0) break;
                step = buildInner(*node, *context, child, only, storage);
                if (step.result.failed()) return step.result;
                child = only;
            }
            if (child.hasChildren()) enter(child);
            if (step.node != nullptr) {
                node->appendChild(step.node);  // the parent owns it from now on
                BuildContext* nodeContext = context;
                if (!step.sharesContext) {
                    nodeContext = nodeFrames.make();
                    initBuildContext(*nodeContext, step.node, context, child.key());
                }
                nodeFrames.frames.pushBack(NodeFrame{step.node, nodeContext, !step.sharesContext});
            }
            continue;
        }

        // Only the parse node that opened a context closes it (finalizeBuildContext
        // answers "not finished" for any other, as this check does).
        // A finished parse node is not read again: it gives its child storage back.
        children.resize(parseTop.firstChild);
        if (releasing) parent.releaseChildren();
        if (!context->creators.empty() && context->creators.back() != parent.key()) {
            parseFrames.popBack();
            continue;
        }
        FinalizeResult finalized = finalizeContext(node, context, parent.key(), nodeFrames.frames.back().ownsContext);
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
