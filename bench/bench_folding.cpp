// Constant folding: evaluating a chain of n literal additions, and compiling a
// global initialised with such a chain, for growing n, so that linear growth shows.
// The trees are built outside the timed part; each run folds a fresh tree.
#include <benchmark/benchmark.h>

#include <memory>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompileTraversal.h"
#include "core/Value.h"

namespace {

using namespace CompilerAST;

BaseNode* literal(int64_t value) {
    auto* node = new ConstantLiteralNode();
    node->value = Value(value);
    node->flags = NodeFlags::Const;
    return node;
}

// 1 + 1 + ... + 1 with n additions, left-deep as the front end builds it.
BaseNode* additionChain(int64_t additions) {
    BaseNode* chain = literal(1);
    for (int64_t i = 0; i < additions; ++i) {
        auto* sum = new BinaryExpressionNode();
        sum->operation = BinaryOperation::Add;
        sum->appendChild(chain);
        sum->appendChild(literal(1));
        sum->flags = NodeFlags::Const;
        chain = sum;
    }
    return chain;
}

void BM_EvaluateChain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<BaseNode> chain(additionChain(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(chain->evaluate().value.value);
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EvaluateChain)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMicrosecond);

// int g = <chain>; through the compile walk, where every level folds at its end.
void BM_CompileFoldedGlobal(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<ScopeNode>();
        root->flags = NodeFlags::Global;
        auto* statement = new StatementNode();
        auto* declaration = new VariableDeclarationNode();
        declaration->type = OperandType::I64;
        declaration->name = SharedStringRef::make("g");
        auto* initializer = new AssignmentNode();
        initializer->isInitializer = 1;
        initializer->name = SharedStringRef::make("g");
        initializer->appendChild(additionChain(state.range(0)));
        declaration->appendChild(initializer);
        statement->appendChild(declaration);
        root->appendChild(statement);
        ExecutableData program;
        state.ResumeTiming();
        Result compiled = compileTree(root.get(), {}, program, nullptr);
        if (compiled.failed()) {
            state.SkipWithError(compiled.message.substr(0, 200).c_str());
            return;
        }
        benchmark::DoNotOptimize(program.instructionCount);
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompileFoldedGlobal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
