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

    auto scope = std::make_unique<ScopeNode>();
    const ParseTreeNode* start = root.children[0];
    BuildContextPtr global = makeBuildContext(scope.get(), nullptr, start);
    global->flags = BuildContext::kGlobal;

    // The syntax-tree and context stacks always have equal height; the parse-node
    // and index stacks too.
    SmallVector<const ParseTreeNode*, 64> parseNodes;
    SmallVector<uint32_t, 64> nextChild;
    SmallVector<BaseNode*, 64> nodes;
    SmallVector<BuildContextPtr, 64> contexts;
    parseNodes.pushBack(start);
    nextChild.pushBack(0);
    nodes.pushBack(scope.get());
    contexts.pushBack(std::move(global));

    while (!parseNodes.empty()) {
        if (nodes.empty() || contexts.empty()) {
            return Result(kStructuralError, "Invalid state - empty build stack with non-empty parse stack. Stack top: " +
                                                parseTreeText(parseNodes.back()));
        }
        const ParseTreeNode* parent = parseNodes.back();
        const uint32_t index = nextChild.back();
        BaseNode* node = nodes.back();
        // A reference: the context stack only changes below, after its last use.
        const BuildContextPtr& context = contexts.back();
        if (parent == nullptr || node == nullptr || context == nullptr) {
            return Result(kStructuralError, "Invalid state - one of the building node parameters is a nullptr.");
        }

        if (index < parent->children.size()) {
            nextChild.back() = index + 1;
            const ParseTreeNode* child = parent->children[index];
            BuildStep step = intermediateBuild(node, context, parent, child);
            if (step.result.failed()) return step.result;
            if (!child->children.empty()) {
                parseNodes.pushBack(child);
                nextChild.pushBack(0);
            }
            if (step.node) {
                if (!step.context) {
                    return Result(kStructuralError, "Nesting build nodes requires a context - no context was provided!");
                }
                BaseNode* made = step.node.release();
                node->appendChild(made);  // the parent owns it from now on
                nodes.pushBack(made);
                contexts.pushBack(std::move(step.context));
            }
            continue;
        }

        FinalizeResult finalized = finalizeBuildContext(node, context.get(), parent);
        if (finalized.result.failed()) return finalized.result;
        parseNodes.popBack();
        nextChild.popBack();
        if (finalized.finished) {
            context->creators.popBack();
            nodes.popBack();
            contexts.popBack();
        }
    }

    dumpSyntaxTree(*scope);
    if (!nodes.empty() || !contexts.empty()) return Result(kStructuralError, "Build stack was not finalized");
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
