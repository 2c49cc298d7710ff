// Test support for the KELV front end: an initialised compiler, source text run
// through tokenizing, parsing and the syntax-tree build, compact tree texts, and a
// log that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/LanguageCompiler.h"
#include "compiler/ast/Nodes.h"
#include "core/tests/LogRecordText.h"
#include "vm/isa/SourceLine.h"

namespace frontend_test {

// Records every record as formatted text, with its level.
class RecordingLog : public ProgressLog {
public:
    struct Record {
        int32_t level;
        std::string text;
    };
    std::vector<Record> records;

    void log(int32_t level, const char* format, va_list arguments) override {
        records.push_back({level, logRecordText(format, arguments)});
    }
};

inline SourceLines linesOf(std::string_view source) {
    SourceLines lines;
    Result split;
    splitSourceLines(split, lines, source);
    return lines;
}

// The outcome of LanguageCompiler::parse over a source text.
struct Built {
    Result result;
    std::unique_ptr<CompilerASTData> data;

    const CompilerAST::ScopeNode* root() const { return data ? data->root.get() : nullptr; }
};

inline Built buildWith(LanguageCompiler& compiler, std::string_view source) {
    Built built;
    SourceLines lines = linesOf(source);
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    built.result = parsed.result;
    if (parsed.value) built.data.reset(static_cast<CompilerASTData*>(parsed.value.release()));
    return built;
}

// A compiler initialised once for the whole test program (the grammar tables are
// read-only after set-up, so tests can share it).
inline LanguageCompiler& sharedCompiler() {
    static LanguageCompiler compiler;
    static const bool initialized = [] {
        const Result result = compiler.initialize(0);
        EXPECT_FALSE(result.failed()) << result.message;
        return !result.failed();
    }();
    (void)initialized;
    return compiler;
}

inline Built build(std::string_view source) { return buildWith(sharedCompiler(), source); }

inline std::string astText(const CompilerAST::BaseNode* root) {
    std::ostringstream out;
    CompilerAST::dumpAST(out, root, 1);
    return out.str();
}

// An expression subtree as nested parentheses: operators by their texts, variables
// by name, literals by value, calls and constructions by name or type, casts as "cast".
inline std::string shapeOf(const CompilerAST::BaseNode* node) {
    using namespace CompilerAST;
    if (node == nullptr) return "<null>";
    std::string head;
    switch (node->kind) {
    case NodeKind::DereferenceVariable: {
        const auto* reference = static_cast<const DereferenceVariableNode*>(node);
        std::string text(reference->name.view());
        if (reference->hasComponent) {
            text += '.';
            text += static_cast<char>('x' + reference->component);
        }
        return text;
    }
    case NodeKind::ConstantLiteral:
        return std::string(static_cast<const ConstantLiteralNode*>(node)->value.toString().view());
    case NodeKind::UnaryExpression:
        head = unaryOperationText(static_cast<const UnaryExpressionNode*>(node)->operation);
        break;
    case NodeKind::BinaryExpression:
        head = binaryOperationText(static_cast<const BinaryExpressionNode*>(node)->operation);
        break;
    case NodeKind::Assignment:
        head = "=";
        break;
    case NodeKind::TypeCast:
        head = "cast";
        break;
    case NodeKind::FunctionCallExpression:
        head = std::string(static_cast<const FunctionCallExpressionNode*>(node)->name.view());
        break;
    case NodeKind::TypeConstruction:
        head = languageTypeName(static_cast<const TypeConstructionNode*>(node)->targetType);
        break;
    default:
        head = nodeKindName(node->kind);
        break;
    }
    std::string text(1, '(');
    text += head;
    for (const BaseNode* child : node->children) {
        text += ' ';
        text += shapeOf(child);
    }
    text += ')';
    return text;
}

// The first node of a kind in pre-order, or null.
inline const CompilerAST::BaseNode* findFirst(const CompilerAST::BaseNode* root, CompilerAST::NodeKind kind) {
    std::vector<const CompilerAST::BaseNode*> pending{root};
    while (!pending.empty()) {
        const CompilerAST::BaseNode* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        if (node->kind == kind) return node;
        for (uint32_t i = node->children.size(); i > 0; --i) pending.push_back(node->children[i - 1]);
    }
    return nullptr;
}

// The shape of the value of the first statement of the first function: the
// expression of `return e;`, or the whole assignment of `x = e;`.
inline std::string statementShape(std::string_view body, std::string_view parameters = "int a, int b, int c, int d") {
    const std::string source = "int f(" + std::string(parameters) + ") { " + std::string(body) + " }";
    Built built = build(source);
    if (built.result.failed()) return "error " + std::to_string(built.result.code) + ": " + built.result.message;
    const CompilerAST::BaseNode* statement = findFirst(built.root(), CompilerAST::NodeKind::Statement);
    if (statement == nullptr || statement->children.empty()) return "<no statement>";
    const CompilerAST::BaseNode* value = statement->children[0];
    if (value->kind == CompilerAST::NodeKind::ReturnExpression && !value->children.empty()) value = value->children[0];
    return shapeOf(value);
}

}  // namespace frontend_test

namespace frontend_test {

struct Parsed {
    Result result;
    std::unique_ptr<ParseTreeNode> root;
};

// Tokenizes and parses with the shared compiler's lexer and front end, without the
// syntax-tree build.
inline Parsed parseOnly(std::string_view source) {
    LanguageCompiler& compiler = sharedCompiler();
    Parsed parsed;
    SourceLines lines = linesOf(source);
    TokenList tokens;
    for (const SourceLine& line : lines) {
        if (line.code.empty()) continue;
        compiler.lexer->tokenize(parsed.result, line.code, tokens, static_cast<int32_t>(line.line),
                                 static_cast<int32_t>(line.column));
        if (parsed.result.failed()) return parsed;
    }
    ValueResult<std::unique_ptr<ParseTreeNode>> tree = compiler.frontend->parse(tokens);
    parsed.result = tree.result;
    parsed.root = std::move(tree.value);
    return parsed;
}

// The first parse node with one of the ids, in pre-order, or null.
inline const ParseTreeNode* findRule(const ParseTreeNode* root, std::initializer_list<int32_t> ids) {
    std::vector<const ParseTreeNode*> pending{root};
    while (!pending.empty()) {
        const ParseTreeNode* node = pending.back();
        pending.pop_back();
        for (int32_t id : ids) {
            if (node->id == id) return node;
        }
        for (uint32_t i = node->children.size(); i > 0; --i) pending.push_back(node->children[i - 1]);
    }
    return nullptr;
}

}  // namespace frontend_test
