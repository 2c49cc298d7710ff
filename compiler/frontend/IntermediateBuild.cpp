// One step of the syntax-tree build: what a parse node means, decided by its rule id
// and the rule of its parent. Leaves give names and literals to the current context;
// inner nodes may begin a syntax-tree node. This is also where the build refuses the
// forms the grammar accepts but the compiler does not support.
#include "compiler/ast/Nodes.h"
#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/KELVRules.h"
#include "compiler/frontend/NumberLiteral.h"
#include "compiler/frontend/ParseNodeAccess.h"
#include "compiler/frontend/RuleOperations.h"

using namespace CompilerAST;

namespace {

// Result codes: 9 when the parse tree or the build state has a shape the build does not accept, 8
// when a literal cannot be read as the type wanted from it.
constexpr int32_t kStructuralError = 9;
constexpr int32_t kLiteralError = 8;

// The step's node stays null, so intermediateBuild passes on the error and makes no context.
KELVFrontend::InnerStep failure(int32_t code, std::string message) {
    KELVFrontend::InnerStep step;
    step.result = Result(code, std::move(message));
    return step;
}

// Success without a node: the child is accepted and adds no syntax-tree node of its own, so
// whatever lies below it still belongs to the current node and context.
KELVFrontend::InnerStep nothing() { return {}; }

bool isOneOf(int32_t value, std::initializer_list<int32_t> candidates) {
    for (int32_t candidate : candidates) {
        if (value == candidate) return true;
    }
    return false;
}

// The default stands for TypeVec3; buildInner calls this for the four type rules only.
OperandType typeOfRule(int32_t id) {
    switch (id) {
    case KELVRule::TypeInt: return OperandType::I64;
    case KELVRule::TypeFloat: return OperandType::F32;
    case KELVRule::TypeVec2: return OperandType::F32x2;
    default: return OperandType::F32x3;
    }
}

// A new node of class T, in the build's pool when it has one.
template <typename T>
T* makeNode(const KELVFrontend::BuildStorage& storage) {
    // The raw pointer has no owner until intermediateBuild puts it into BuildStep::node. For that
    // reason buildInner finishes its checks on a rule before it makes the node; keep that order
    // when adding a case.
    return storage.nodes != nullptr ? storage.nodes->create<T>() : new T();
}

LoopKind loopKindOfRule(int32_t id) {
    switch (id) {
    case KELVRule::While: return LoopKind::While;
    case KELVRule::DoWhile: return LoopKind::DoWhile;
    default: return LoopKind::For;
    }
}

}  // namespace

KELVFrontend::BuildStep KELVFrontend::intermediateBuild(BaseNode* node, const BuildContextPtr& context,
                                                        const ParseTreeNode* parent,
                                                        const ParseTreeNode* child) const {
    // Empty storage: without pools, nodes and contexts are made on the heap.
    return intermediateBuild(node, context, parent, child, BuildStorage{});
}

KELVFrontend::BuildStep KELVFrontend::intermediateBuild(BaseNode* node, const BuildContextPtr& context,
                                                        const ParseTreeNode* parent, const ParseTreeNode* child,
                                                        const BuildStorage& storage) const {
    if (node == nullptr || context == nullptr || parent == nullptr || child == nullptr) {
        BuildStep step;
        step.result = Result(kStructuralError, "Expected valid pointers for build node and parse nodes");
        return step;
    }
    const PointerParseNode parentNode(parent);
    const PointerParseNode childNode(child);
    // Terminals carry their negative symbol kind as id, while rule ids start at 0, so the sign
    // alone separates leaves from inner nodes. A leaf only fills the context; its step has neither
    // node nor context.
    if (child->id < 0) {
        BuildStep step;
        step.result = takeLeaf(*context, childNode);
        return step;
    }
    InnerStep inner = buildInner(*node, *context, parentNode, childNode, storage);
    BuildStep step;
    step.result = std::move(inner.result);
    if (inner.node != nullptr) {
        // The step owns the node before its context is made, and the context itself only points at
        // it.
        step.node.reset(inner.node);
        // A new context has the current one as its parent and `child` as its creator, so it closes
        // when `child` is done. An initializer instead gets the very context passed in, kept alive
        // by one more shared reference.
        step.context = inner.sharesContext ? context : makeBuildContext(inner.node, context.get(), child, storage);
    }
    return step;
}

// ---- Leaves ---------------------------------------------------------------------

template <typename Node>
Result KELVFrontend::takeLeaf(BuildContext& context, const Node& leaf) const {
    switch (leaf.id()) {
    case SymbolKind::Identifier: {
        const SharedStringRef* text = leaf.stringText();
        // A context holds one name. In `a + b` this works because each VariableRef begins a node
        // with a context of its own; a second name reaching the same context means the tree has an
        // unexpected shape.
        if (!context.identifier.view().empty() || text == nullptr) {
            return Result(kStructuralError,
                          "Encountered invalid or empty identifier, or an identifier was already assigned to the context");
        }
        context.identifier = *text;
        return Result();
    }
    case SymbolKind::Literal:
        // None doubles as the mark for "no literal yet". convertLiteral keeps this reliable by
        // never storing a None value in the context.
        if (!context.constant.isNone() || !leaf.hasValue()) {
            return Result(kStructuralError, "Encountered invalid or empty constant, or a constant was already assigned "
                                            "to the current context");
        }
        return convertLiteral(context, leaf);
    default:
        return Result();  // keywords and characters carry nothing the tree needs
    }
}

// The literal's value in the type of the nearest typed context (this one or an
// ancestor): Int64 for int, Float for the float types, the text itself when no
// context is typed. Only numbers that are well formed in full are converted, and a
// hexadecimal literal has no float reading.
template <typename Node>
Result KELVFrontend::convertLiteral(BuildContext& context, const Node& leaf) const {
    const auto& value = leaf.value();  // a reference or a copy, alive to the end
    const std::string_view text = value.stringView();
    const NumberLiteralForm form = classifyNumberLiteral(text);
    // For `int x = 1` the type rule marks the declaration's context as I64. The literal's own
    // context is untyped and finds that one as its nearest typed ancestor, so the text `1` becomes
    // an Int64. In the body of a function a literal with no nearer type takes the function's type:
    // `return 1` in a float function gives a Float.
    const BuildContext* typed = context.nearestTyped();
    // Stays None for a malformed number, for a hexadecimal one in a float context and for a
    // conversion that yields nothing, so one test below covers them all. `0x10` in a float
    // declaration enters neither typed branch and ends as code 8.
    Value converted;
    if (form != NumberLiteralForm::Malformed) {
        if (typed == nullptr) {
            converted = value;
        } else if (typed->type == OperandType::I64) {
            converted = value.convertTo(ValueType::Int64);
        } else if (form != NumberLiteralForm::Hexadecimal) {
            converted = value.convertTo(ValueType::Float);
        }
    }
    if (converted.isNone()) {
        // The message quotes the source text and its start position, because the converted value
        // is None at this point.
        return Result(kLiteralError, "Failed converting input literal to expected constant type. Input[" +
                                         std::to_string(leaf.begin().line) + ":" +
                                         std::to_string(leaf.begin().column) +
                                         "]: " + std::string(text));
    }
    context.constant = std::move(converted);
    return Result();
}

// ---- Inner nodes ----------------------------------------------------------------

template <typename Node>
KELVFrontend::InnerStep KELVFrontend::buildInner(BaseNode& node, BuildContext& context, const Node& parent,
                                                 const Node& child, const BuildStorage& storage) const {
    const int32_t id = child.id();
    const int32_t parentRule = parent.id();
    // The kind of the syntax-tree node under construction, which need not stem from the direct
    // parse parent: rules that make no node leave the current one in place. Below a Typespec, for
    // example, it is still the declaration, function or construction that owns the type.
    const NodeKind kind = node.kind;
    // Counted only by the rules that check it: a compact tree counts by walking.
    auto childCount = [&child] { return static_cast<size_t>(child.childCount()); };

    // Both give code 9. `unexpected` is for a known rule in a place or form the build does not
    // take, `unhandled` for a rule it does not take anywhere.
    auto unexpected = [&] { return failure(kStructuralError, "Unexpected build state: " + nodeText(child)); };
    auto unhandled = [&] { return failure(kStructuralError, "Unhandled parse tree type: " + nodeText(child)); };
    auto accept = [&](bool accepted) { return accepted ? nothing() : unexpected(); };
    // A new node with its own context, closed when `child` is finished.
    auto begin = [](BaseNode* made) {
        InnerStep step;
        step.node = made;
        return step;
    };

    switch (id) {
    case KELVRule::GlobalDeclarationListAppend:
    case KELVRule::GlobalDeclarationListFirst:
        // Lists nest to the left: the outermost list node sits under the scope and each further
        // one under an Append. A First node ends the chain and holds no list, so it is not
        // accepted as a parent here. The parameter and statement lists below follow the same
        // pattern.
        return accept(isOneOf(parentRule, {KELVRule::GlobalScope, KELVRule::GlobalDeclarationListAppend}));

    case KELVRule::GlobalVariable: {
        if (!isOneOf(parentRule, {KELVRule::GlobalDeclarationListAppend, KELVRule::GlobalDeclarationListFirst})) {
            return unexpected();
        }
        // A global variable yields two nodes flagged Global: this statement and the declaration
        // begun by the VariableDeclaration below it.
        auto* statement = makeNode<StatementNode>(storage);
        statement->flags = NodeFlags::Global;
        return begin(statement);
    }
    case KELVRule::GlobalFunctionDeclaration:
    case KELVRule::GlobalFunctionDefinition:
        // The function's node is begun one level further down, by FunctionDeclaration or
        // FunctionDefinition, which check for these two rules as their parent.
        return accept(isOneOf(parentRule, {KELVRule::GlobalDeclarationListAppend, KELVRule::GlobalDeclarationListFirst}));

    case KELVRule::VariableDeclaration: {
        if (!isOneOf(parentRule, {KELVRule::GlobalVariable, KELVRule::DeclarationStatement,
                                  KELVRule::DeclarationLoopInit})) {
            return unexpected();
        }
        auto* declaration = makeNode<VariableDeclarationNode>(storage);
        if (parentRule == KELVRule::GlobalVariable) declaration->flags = NodeFlags::Global;
        return begin(declaration);
    }
    case KELVRule::DefinitionWithInitializer:
    case KELVRule::DefinitionWithoutInitializer:
        // The definition rules add no node, so the declaration begun by the parent must still be
        // the current one.
        return accept(parentRule == KELVRule::VariableDeclaration && kind == NodeKind::VariableDeclaration);

    case KELVRule::Initializer: {
        // The context is tested as well as the parent rule, because the assignment is about to
        // share it and must find the declaration's name there.
        if (parentRule != KELVRule::DefinitionWithInitializer || context.node == nullptr ||
            context.node->kind != NodeKind::VariableDeclaration) {
            return unexpected();
        }
        // The initializer shares the declaration's context, and so its name.
        InnerStep step;
        auto* assignment = makeNode<AssignmentNode>(storage);
        assignment->isInitializer = 1;
        step.node = assignment;
        step.sharesContext = true;
        // The shared context now has two closing points. The declaration's key was put in when the
        // context was made, and the initializer's key goes on top, so the assignment is completed
        // first and the declaration after it.
        context.creators.pushBack(child.key());
        return step;
    }
    case KELVRule::Typespec:
        return accept(isOneOf(parentRule, {KELVRule::VariableDeclaration, KELVRule::FunctionDeclaration,
                                           KELVRule::FunctionDefinition, KELVRule::Parameter,
                                           KELVRule::Construction}));

    case KELVRule::TypeInt:
    case KELVRule::TypeFloat:
    case KELVRule::TypeVec2:
    case KELVRule::TypeVec3:
        // Parameters pass as VariableDeclaration, since they use the same node class, and function
        // declarations pass as FunctionDefinition.
        if (kind != NodeKind::VariableDeclaration && kind != NodeKind::FunctionDefinition &&
            kind != NodeKind::TypeConstruction) {
            return unexpected();
        }
        context.type = typeOfRule(id);
        // I64 is also what `type` holds by default, so only this flag tells `int` from no type at
        // all. Contexts made from here on below this one find the type for their literals.
        context.typeSet = 1;
        return nothing();

    case KELVRule::FunctionDeclaration: {
        if (parentRule != KELVRule::GlobalFunctionDeclaration) return unexpected();
        auto* function = makeNode<FunctionDefinitionNode>(storage);
        // Declarations and definitions share one node class; this flag is what tells them apart.
        function->isDeclaration = 1;
        return begin(function);
    }
    case KELVRule::FunctionDefinition:
        if (parentRule != KELVRule::GlobalFunctionDefinition) return unexpected();
        return begin(makeNode<FunctionDefinitionNode>(storage));

    case KELVRule::ParameterListAppend:
    case KELVRule::ParameterListFirst:
        return accept(isOneOf(parentRule, {KELVRule::FunctionDeclaration, KELVRule::FunctionDefinition,
                                           KELVRule::ParameterListAppend}));

    case KELVRule::Parameter: {
        if (!isOneOf(parentRule, {KELVRule::ParameterListAppend, KELVRule::ParameterListFirst})) return unexpected();
        auto* parameter = makeNode<VariableDeclarationNode>(storage);
        // Marks the node as a parameter, since the class is the one used for ordinary variables.
        parameter->isParameter = 1;
        return begin(parameter);
    }
    case KELVRule::VoidParameter:
        return nothing();  // "void" declares no parameter

    case KELVRule::StatementScope:
        if (!isOneOf(parentRule, {KELVRule::FunctionDefinition, KELVRule::BlockStatement})) return unexpected();
        return begin(makeNode<ScopeNode>(storage));

    case KELVRule::StatementListAppend:
    case KELVRule::StatementListFirst:
        return accept(isOneOf(parentRule, {KELVRule::StatementScope, KELVRule::StatementListAppend}));

    case KELVRule::StatementSingle:
        if (!isOneOf(parentRule, {KELVRule::StatementListAppend, KELVRule::StatementListFirst})) return unexpected();
        // Every statement gets this wrapper. The rules below it either begin a more specific node
        // inside it, such as a conditional or a loop, or just pass through.
        return begin(makeNode<StatementNode>(storage));

    case KELVRule::DeclarationStatement:
        return accept(parentRule == KELVRule::StatementSingle);

    // The range test takes every rule id from If to For as a possible parent, so it depends on how
    // the ids are numbered: a rule numbered between them would be let through as well.
    case KELVRule::BlockStatement:
        // A block is a statement of its own or the body of an if, else or loop.
        return accept(parentRule == KELVRule::StatementSingle ||
                      (parentRule >= KELVRule::If && parentRule <= KELVRule::For));

    case KELVRule::If:
    case KELVRule::IfElse: {
        if (parentRule != KELVRule::StatementSingle) return unexpected();
        auto* conditional = makeNode<ConditionalStatementNode>(storage);
        conditional->hasElse = id == KELVRule::IfElse ? 1 : 0;
        return begin(conditional);
    }
    case KELVRule::While:
    case KELVRule::DoWhile:
    case KELVRule::For: {
        if (parentRule != KELVRule::StatementSingle) return unexpected();
        // Fewer children than this are refused, which also makes the read of child 2 below valid.
        constexpr size_t kForChildren = 8;
        if (id == KELVRule::For && childCount() < kForChildren) {
            return failure(kStructuralError,
                           "Invalid number of children for parsed for-loop node: " + std::to_string(childCount()));
        }
        auto* loop = makeNode<LoopStatementNode>(storage);
        loop->loopKind = loopKindOfRule(id);
        if (id == KELVRule::For) {
            // Looks ahead at the init part, because the init rules themselves leave no trace in
            // the tree. `for (int i = 0; ...)` sets both flags, an expression as init sets only
            // hasInitializer, and an empty init sets neither.
            const int32_t init = child.child(2).id();
            loop->hasInitializer = init != KELVRule::EmptyLoopInit ? 1 : 0;
            loop->hasLoopVariable = init == KELVRule::DeclarationLoopInit ? 1 : 0;
        }
        return begin(loop);
    }
    case KELVRule::Continue:
    case KELVRule::Break:
        // The grammar accepts both statements, but the build refuses them with code 9.
        return unhandled();

    case KELVRule::EmptyLoopInit:
    case KELVRule::DeclarationLoopInit:
    case KELVRule::ExpressionLoopInit:
        if (parentRule != KELVRule::For) return unexpected();
        if (kind != NodeKind::LoopStatement) {
            return failure(kStructuralError,
                           "Unexpected build state - loop initializer expected to be child of a loop statement node: " +
                               nodeText(child));
        }
        return nothing();

    case KELVRule::ExpressionStatement:
        return accept(parentRule == KELVRule::StatementSingle);

    case KELVRule::Return:
        return begin(makeNode<ReturnExpressionNode>(storage));

    case KELVRule::Literal: {
        // Each literal has its own context, so the two constants in `1 + 2` do not compete for one
        // slot, and a literal in an initializer stays out of the declaration's context.
        auto* literal = makeNode<ConstantLiteralNode>(storage);
        literal->flags = NodeFlags::Const;
        return begin(literal);
    }
    case KELVRule::Assignment:
        // A destination with a component would have the whole vector written.
        if (childCount() > 0 && child.child(0).id() == KELVRule::ComponentRef) return unexpected();
        return nothing();

    // These rules need no node. Parentheses have already done their work in the shape of the parse
    // tree, and a component was read by its ComponentRef parent before the walk gets to it.
    case KELVRule::VariableExpression:
    case KELVRule::ComponentX:
    case KELVRule::ComponentY:
    case KELVRule::ComponentZ:
    case KELVRule::Parenthesized:
    case KELVRule::ArgumentListAppend:
    case KELVRule::ArgumentListFirst:
        return nothing();

    case KELVRule::VariableRef:
        return begin(makeNode<DereferenceVariableNode>(storage));

    case KELVRule::ComponentRef: {
        if (childCount() != 2) {
            return failure(kStructuralError, "Expected exactly 2 child nodes for component dereference node - got " +
                                                 std::to_string(childCount()));
        }
        // The second child is the component rule. It is read here because the component rules
        // produce nothing when they are visited themselves.
        const Node component = child.child(1);
        if (component.id() < KELVRule::ComponentX || component.id() > KELVRule::ComponentZ) {
            return failure(kStructuralError, "Unexpected build state for second child node: " + nodeText(component));
        }
        auto* reference = makeNode<DereferenceVariableNode>(storage);
        reference->hasComponent = 1;
        // An offset from ComponentX, so `.x` gives 0; the rule ids must stay in the order x, y, z
        // for the index to be right.
        reference->component = component.id() - KELVRule::ComponentX;
        return begin(reference);
    }
    case KELVRule::Negate:
    case KELVRule::Not: {
        // Operator and operand. The operation comes from the rule id, so the operator's leaf is
        // counted but not read.
        if (childCount() != 2) {
            return failure(kStructuralError, "Expected exactly 2 child nodes for unary expression parsed node - got " +
                                                 std::to_string(childCount()));
        }
        auto* unary = makeNode<UnaryExpressionNode>(storage);
        unary->operation = unaryOperationFromRule(id);
        return begin(unary);
    }
    case KELVRule::Mul: case KELVRule::Div: case KELVRule::Mod: case KELVRule::Add: case KELVRule::Sub:
    case KELVRule::Less: case KELVRule::LessEqual: case KELVRule::Greater: case KELVRule::GreaterEqual:
    case KELVRule::Equal: case KELVRule::NotEqual: case KELVRule::And: case KELVRule::Or: {
        // Left operand, operator, right operand; again the rule id alone selects the operation.
        if (childCount() != 3) {
            return failure(kStructuralError, "Expected exactly 3 child nodes for binary expression parsed node - got " +
                                                 std::to_string(childCount()));
        }
        auto* binary = makeNode<BinaryExpressionNode>(storage);
        binary->operation = binaryOperationFromRule(id);
        return begin(binary);
    }
    case KELVRule::ConditionalExpression: {
        // Wraps the condition in a cast, so its result is I64 whatever type the expression has.
        // The type is set on the node only: the context stays untyped and literals inside keep
        // looking further out for theirs.
        auto* cast = makeNode<TypeCastNode>(storage);
        cast->targetType = OperandType::I64;
        return begin(cast);
    }
    case KELVRule::Construction:
        // The Typespec below types this node's context, so the literals in `vec2(1, 2)` are
        // converted to Float even inside an int declaration.
        return begin(makeNode<TypeConstructionNode>(storage));

    case KELVRule::CallExpression:
        // The call's context is there for the function's name; variables used as arguments put
        // their names into contexts of their own.
        return begin(makeNode<FunctionCallExpressionNode>(storage));

    case KELVRule::AssignExpression:
        // Only a whole expression statement or the increment of a for assigns.
        if (!isOneOf(parentRule, {KELVRule::ExpressionStatement, KELVRule::For})) return unexpected();
        return begin(makeNode<AssignmentNode>(storage));

    // `f()` is accepted by the grammar but refused here as not implemented; calls with arguments
    // are built.
    case KELVRule::CallWithoutArguments: {
        InnerStep step;
        const std::string text = nodeText(child);
        step.result = Result::notImplemented(CodeLocation{"KELVFrontend::intermediateBuild", nullptr, 0}, text.c_str());
        return step;
    }
    case KELVRule::CallWithArguments:
        return accept(parentRule == KELVRule::CallExpression);

    default:
        return unhandled();  // the root (0), rule 1 below the root, and unknown ids
    }
}

// The template bodies are visible in this translation unit only, so code elsewhere that uses them
// links against these instantiations. A further form of parse node needs its own pair;
// convertLiteral is instantiated along with takeLeaf.
template Result KELVFrontend::takeLeaf(BuildContext&, const PointerParseNode&) const;
template Result KELVFrontend::takeLeaf(BuildContext&, const CompactParseNode&) const;
template KELVFrontend::InnerStep KELVFrontend::buildInner(BaseNode&, BuildContext&, const PointerParseNode&,
                                                          const PointerParseNode&, const BuildStorage&) const;
template KELVFrontend::InnerStep KELVFrontend::buildInner(BaseNode&, BuildContext&, const CompactParseNode&,
                                                          const CompactParseNode&, const BuildStorage&) const;
