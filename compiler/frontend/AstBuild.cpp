// The parse tree to syntax tree walk: depth first over the parse tree with explicit
// stacks (parse nodes with their next-child index, syntax-tree nodes with their
// build contexts), so no input depth can exhaust the native stack.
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
    if (root.id != 0 || root.children.size() != 1) {
        return Result(kStructuralError, "Unexpected tree root node type: " + std::to_string(root.id) +
                                            " or number of children: " + std::to_string(root.children.size()));
    }
    dumpParseTree(root);

    // Every node but the root goes into one arena, which the root holds; contexts
    // come and go through a pool. Both are declared before anything that uses them.
    auto scope = std::make_unique<ScopeNode>();
    auto nodeArena = parser_ ? std::make_unique<Arena>(parser_->arenaBlocks()) : std::make_unique<Arena>();
    Arena& arena = *nodeArena;
    scope->adoptArena(std::move(nodeArena));
    Arena contextArena(parser_ ? parser_->arenaBlocks() : nullptr);
    RecyclingPool contextPool(contextArena);
    const BuildStorage storage{&arena, &contextPool};
    const ParseTreeNode* start = root.children[0];
    BuildContextPtr global = makeBuildContext(scope.get(), nullptr, start, storage);
    global->flags = BuildContext::kGlobal;

    // The parse nodes being walked with the index of their next child, and the
    // syntax-tree nodes under construction with their contexts.
    struct ParseFrame {
        const ParseTreeNode* node;
        uint32_t nextChild;
    };
    struct NodeFrame {
        BaseNode* node;
        BuildContextPtr context;
    };
    SmallVector<ParseFrame, 64> parseFrames;
    SmallVector<NodeFrame, 64> nodeFrames;
    parseFrames.pushBack(ParseFrame{start, 0});
    nodeFrames.pushBack(NodeFrame{scope.get(), std::move(global)});

    while (!parseFrames.empty()) {
        if (nodeFrames.empty()) {
            return Result(kStructuralError, "Invalid state - empty build stack with non-empty parse stack. Stack top: " +
                                                parseTreeText(parseFrames.back().node));
        }
        ParseFrame& parseTop = parseFrames.back();
        const ParseTreeNode* parent = parseTop.node;
        const uint32_t index = parseTop.nextChild;
        BaseNode* node = nodeFrames.back().node;
        // A reference: the frames only change below, after its last use.
        const BuildContextPtr& context = nodeFrames.back().context;
        if (parent == nullptr || node == nullptr || context == nullptr) {
            return Result(kStructuralError, "Invalid state - one of the building node parameters is a nullptr.");
        }

        if (index < parent->children.size()) {
            parseTop.nextChild = index + 1;
            const ParseTreeNode* child = parent->children[index];
            if (child != nullptr && child->id < 0) {
                // A leaf begins no node: it gives the context its name or literal.
                Result taken = takeLeaf(*context, *child);
                if (taken.failed()) return taken;
                if (!child->children.empty()) parseFrames.pushBack(ParseFrame{child, 0});
                continue;
            }
            BuildStep step = intermediateBuild(node, context, parent, child, storage);
            if (step.result.failed()) return step.result;
            if (!child->children.empty()) parseFrames.pushBack(ParseFrame{child, 0});
            if (step.node) {
                if (!step.context) {
                    return Result(kStructuralError, "Nesting build nodes requires a context - no context was provided!");
                }
                BaseNode* made = step.node.release();
                node->appendChild(made);  // the parent owns it from now on
                nodeFrames.pushBack(NodeFrame{made, std::move(step.context)});
            }
            continue;
        }

        // Only the parse node that opened a context closes it (finalizeBuildContext
        // answers "not finished" for any other, as this check does).
        BuildContext& current = *context;
        if (!current.creators.empty() && current.creators.back() != parent) {
            parseFrames.popBack();
            continue;
        }
        FinalizeResult finalized = finalizeBuildContext(node, &current, parent);
        if (finalized.result.failed()) return finalized.result;
        parseFrames.popBack();
        if (finalized.finished) {
            current.creators.popBack();
            nodeFrames.popBack();
        }
    }

    dumpSyntaxTree(*scope);
    if (!nodeFrames.empty()) return Result(kStructuralError, "Build stack was not finalized");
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
