// Source text of a generated program: blanks around every binary operator and after a
// unary minus (the number rule of the lexer would swallow a following '-'), negative
// values as negations, parentheses where precedence asks for them or the tree says so.
#include "tests/differential/ProgramPrinter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "tests/differential/RandomSource.h"

namespace differential {

namespace {

// Turns a program tree into source text in two stages. The printer first walks the global items
// and renders each statement into a list of indentation levels and code; the layout step then
// joins that list with noise drawn from the program's layout seed, so the same program and input
// style give the same text. Expressions are rendered recursively, and each call passes down
// whether literals at that place read as float or int. Inside a function that class comes from its
// return type, which must be stored before the body is printed. The scalar helpers come first; hex
// digits the lexer cannot continue make a literal fall back to decimal.
bool hexDigitsLexable(uint64_t v) {
    // The lexer continues a number only with digits, '.', '-', e, E, f, F, x and X.
    do {
        const unsigned digit = v & 15u;
        // Digits 10 to 13 are a to d; e and f pass. So 0xef stays hex, while 26 (0x1a) is written
        // as 26.
        if (digit >= 10 && digit <= 13) return false;
        v >>= 4;
    } while (v != 0);
    return true;
}

std::string unsignedText(uint64_t v, LiteralStyle style) {
    char buffer[32];
    // Zero is left out because the format would give "00"; it falls through to plain "0". 8
    // becomes "010".
    if (style == LiteralStyle::Octal && v != 0) {
        std::snprintf(buffer, sizeof buffer, "0%llo", static_cast<unsigned long long>(v));
    } else if (style == LiteralStyle::Hex && hexDigitsLexable(v)) {
        std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
    }
    return buffer;
}

// Exact decimal text of a finite non-negative float: as many fraction digits as it has
// binary fraction digits.
std::string exactFloatText(float v, LiteralStyle style) {
    if (style == LiteralStyle::Shortest) {
        char shortest[128];
        // The fixed format keeps exponents out of the text: 0.1f gives "0.1". Should the
        // conversion fail, the exact expansion below is used instead.
        const auto [end, error] = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::fixed);
        if (error == std::errc()) return std::string(shortest, end);
    }
    int fractionDigits = 0;
    double scaled = static_cast<double>(v);
    // Each doubling moves one binary fraction digit before the point, and n binary fraction digits
    // need exactly n decimal ones: 0.375 goes to 0.75, 1.5 and 3, so three digits. The smallest
    // float, 2^-149, needs 149 steps, so the limit of 160 cuts off no finite float.
    while (scaled != std::floor(scaled) && fractionDigits < 160) {
        scaled *= 2.0;
        ++fractionDigits;
    }
    const bool integral = fractionDigits == 0;
    char buffer[512];
    // Floats have no octal form here; the style instead selects whole numbers written without a
    // decimal point.
    if (integral && style == LiteralStyle::Octal && v < 1e15f) {
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(v));  // "3" is a float literal too
        return buffer;
    }
    if (integral && style == LiteralStyle::Exponent && v >= 10.0f && v < 1e15f) {
        double mantissa = static_cast<double>(v);
        int exponent = 0;
        // Moves trailing decimal zeros into the exponent: 1200 becomes 12 with exponent 2, printed
        // "12.0e2". 15 has none, so the exponent stays 0 and the general form below prints "15.0".
        // Below 1e15 a double holds these whole numbers exactly, so the divisions lose nothing.
        while (std::fmod(mantissa, 10.0) == 0.0 && mantissa >= 10.0) {
            mantissa /= 10.0;
            ++exponent;
        }
        if (exponent > 0) {
            std::snprintf(buffer, sizeof buffer, "%.0f.0e%d", mantissa, exponent);
            return buffer;
        }
    }
    // At least one fraction digit is written, so a whole number keeps its decimal point.
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits == 0 ? 1 : fractionDigits, static_cast<double>(v));
    std::string text = buffer;
    if (style == LiteralStyle::FloatSuffix) text += "f";
    return text;
}

// Text of a scalar literal value. Anything but a plain non-negative number is a
// compound expression in parentheses; `compound` tells which.
std::string scalarLiteralText(const Value& value, LiteralStyle style, bool& compound) {
    compound = false;
    if (value.type == Type::Int) {
        const int64_t v = value.integer;
        if (v >= 0) return unsignedText(static_cast<uint64_t>(v), style);
        compound = true;
        // The magnitude 9223372036854775808 does not fit a signed 64-bit integer, so the value is
        // built by subtracting 1 from the lowest value that can be written as a negation.
        if (v == std::numeric_limits<int64_t>::min()) return "(- 9223372036854775807 - 1)";
        // The magnitude is computed in unsigned arithmetic, where wrapping is defined: -5 gives 5.
        // The style still applies, so an octal -8 prints "(- 010)".
        return "(- " + unsignedText(static_cast<uint64_t>(0) - static_cast<uint64_t>(v), style) + ")";
    }
    const float v = value.lanes[0];
    // NaN and the infinities have no literal form and are written as divisions. NaN has to be
    // handled before the sign test, because its sign bit may be set.
    if (std::isnan(v)) {
        compound = true;
        return "(0.0 / 0.0)";
    }
    if (std::isinf(v)) {
        compound = true;
        return v > 0 ? "(1.0 / 0.0)" : "(- 1.0 / 0.0)";
    }
    // Tests the sign bit rather than v < 0, so that -0.0 keeps its sign and prints as "(- 0.0)".
    if (std::signbit(v)) {
        compound = true;
        return "(- " + exactFloatText(-v, style) + ")";
    }
    return exactFloatText(v, style);
}

// Holds a reference to the program, which must outlive the printer. The collected lines are never
// cleared, so an instance is good for one print() call; a second would append all items again.
class Printer {
public:
    Printer(const Program& program, InputStyle style) : program(program), style(style) {}

    std::string print() {
        for (const GlobalItem& item : program.items) printItem(item);
        return layout();
    }

private:
    const Variable& variable(VarId id) const { return program.variables[static_cast<size_t>(id)]; }

    // Both the declaration and the uses of an input ask this, so that when the declaration is
    // dropped the variable's uses turn into its value.
    bool inputAsLiteral(VarId id) const {
        return style == InputStyle::Literals && variable(id).kind == VarKind::Input;
    }

    void line(int indent, const std::string& text) { lines.push_back({indent, text}); }

    // The lines with the program's layout noise: indentation by blanks or tabs, blank
    // and comment lines, comments after code, a line joined to the one before it,
    // carriage returns before line feeds. None of it changes the program.
    std::string layout() {
        // The text depends on the order of the draws below: adding, removing or swapping one
        // changes the layout that an existing seed produces.
        RandomSource noise(program.layoutSeed);
        static const char* const kComments[] = {"// note", "//", "// x = y; // z", "// {\"}\" 1 - 2",
                                                "//\tstrange \xe2\x80\x93 text"};
        const bool tabs = noise.chance(20);
        const bool carriageReturns = noise.chance(10);
        // One level is drawn for the whole program and shared by joins, inserted lines and
        // trailing comments.
        const int noiseLevel = noise.chance(50) ? 0 : static_cast<int>(noise.range(1, 10));
        const char* const lineEnd = carriageReturns ? "\r\n" : "\n";
        std::string text;
        for (size_t k = 0; k < lines.size(); ++k) {
            const auto& [indent, code] = lines[k];
            // The first line has nothing before it to join. A joined line loses its indentation
            // and gets a single separator instead.
            const bool join = k > 0 && noise.chance(noiseLevel);
            if (!join) {
                if (k > 0) text += lineEnd;
                if (noise.chance(noiseLevel)) {
                    text += noise.chance(50) ? "" : kComments[noise.range(0, 4)];
                    text += lineEnd;
                }
                text.append(static_cast<size_t>(indent) * (tabs ? 1 : 4), tabs ? '\t' : ' ');
            } else {
                text += noise.chance(50) ? " " : "\t ";
            }
            text += code;
            // Needs a following line, because the branch writes that line itself after the
            // comment.
            if (noise.chance(noiseLevel) && k + 1 < lines.size() && !noise.chance(noiseLevel)) {
                // A comment ends the line, so the next line cannot be joined to it.
                text += std::string(" ") + kComments[noise.range(0, 4)];
                text += lineEnd;
                text.append(static_cast<size_t>(lines[k + 1].first) * (tabs ? 1 : 4), tabs ? '\t' : ' ');
                text += lines[k + 1].second;
                // The next line is already written, so the loop must skip it. It gets no noise of
                // its own, but the line after it may still be joined to it, since no comment ends
                // it.
                ++k;
            }
        }
        text += lineEnd;
        return text;
    }

    // Shared by forward declarations and definitions, so the two agree in return type, name and
    // parameters.
    std::string signature(const Function& function) const {
        std::string text = std::string(typeName(function.returnType)) + " " + function.name + "(";
        for (size_t k = 0; k < function.parameters.size(); ++k) {
            const Variable& parameter = variable(function.parameters[k]);
            if (k > 0) text += ", ";
            text += std::string(typeName(parameter.type)) + " " + parameter.name;
        }
        return text + ")";
    }

    void printItem(const GlobalItem& item) {
        switch (item.kind) {
            case GlobalItem::Kind::Variable: {
                if (inputAsLiteral(item.variable)) return;
                const Variable& v = variable(item.variable);
                std::string text = std::string(typeName(v.type)) + " " + v.name;
                // A global's initializer reads its literals in the class of the declared type; no
                // function is involved.
                if (item.hasInit) text += " = " + expression(item.init, isFloatClass(v.type));
                line(0, text + ";");
                return;
            }
            case GlobalItem::Kind::Declaration:
                line(0, signature(program.functions[static_cast<size_t>(item.function)]) + ";");
                return;
            case GlobalItem::Kind::Definition: {
                const Function& function = program.functions[static_cast<size_t>(item.function)];
                line(0, signature(function) + " {");
                // Must be set before the body is printed, since every statement below reads it. It
                // keeps its value until the next definition sets it again.
                functionFloat = isFloatClass(function.returnType);
                for (const Stmt& s : function.body) statement(s, 1);
                line(0, "}");
                return;
            }
        }
    }

    void block(const Block& body, int indent) {
        for (const Stmt& s : body) statement(s, indent);
    }

    // "{" body "}" on its lines, or a lone return written bare after the header.
    void body(const std::string& header, const Block& statements, bool bare, int indent, const std::string& tail) {
        if (bare) {
            // Only the value of the first statement is printed, so a bare block must hold exactly
            // one return statement.
            line(indent, header + " return " + expression(statements.front().value, functionFloat) + ";" + tail);
            return;
        }
        line(indent, header + " {");
        block(statements, indent + 1);
        line(indent, "}" + tail);
    }

    void statement(const Stmt& s, int indent) {
        switch (s.kind) {
            case Stmt::Kind::Declare: {
                const Variable& v = variable(s.variable);
                // A declaration gives literals the class of its own type, not the function's: int
                // i = 3 keeps a plain 3 even in a float function.
                line(indent, std::string(typeName(v.type)) + " " + v.name + " = " +
                                 expression(s.value, isFloatClass(v.type)) + ";");
                return;
            }
            case Stmt::Kind::Assign:
                // An assignment is no declaration, so its literals follow the function. Storing 3
                // in an int variable within a float function prints "int(3)".
                line(indent, variable(s.variable).name + " = " + expression(s.value, functionFloat) + ";");
                return;
            case Stmt::Kind::Return: line(indent, "return " + expression(s.value, functionFloat) + ";"); return;
            case Stmt::Kind::CallStatement: line(indent, expression(s.value, functionFloat) + ";"); return;
            case Stmt::Kind::Nested:
                line(indent, "{");
                block(s.body, indent + 1);
                line(indent, "}");
                return;
            case Stmt::Kind::If: {
                const std::string header = "if (" + expression(s.value, functionFloat) + ")";
                if (!s.hasElse) {
                    body(header, s.body, s.bareReturnBody, indent, "");
                    return;
                }
                // Without braces there is no "}" to share a line with the else, so the else starts
                // a line of its own.
                if (s.bareReturnBody) {
                    line(indent, header + " return " + expression(s.body.front().value, functionFloat) + ";");
                    body("else", s.elseBody, s.bareReturnElse, indent, "");
                    return;
                }
                line(indent, header + " {");
                block(s.body, indent + 1);
                // The closing brace of the first branch travels in the header, giving "} else {"
                // or "} else return ...;".
                body("} else", s.elseBody, s.bareReturnElse, indent, "");
                return;
            }
            case Stmt::Kind::While:
                body("while (" + expression(s.value, functionFloat) + ")", s.body, s.bareReturnBody, indent, "");
                return;
            case Stmt::Kind::DoWhile:
                line(indent, "do {");
                block(s.body, indent + 1);
                line(indent, "} while (" + expression(s.value, functionFloat) + ");");
                return;
            case Stmt::Kind::For: {
                std::string init;
                if (s.forInit == Stmt::ForInit::Declare) {
                    const Variable& v = variable(s.variable);
                    // Only the declared initial value follows the loop variable's type; condition
                    // and increment follow the function. In a float function this gives for (int i
                    // = 0; i < int(10); i = i + int(1)).
                    init = std::string(typeName(v.type)) + " " + v.name + " = " + expression(s.init, isFloatClass(v.type));
                } else if (s.forInit == Stmt::ForInit::Call) {
                    init = expression(s.init, functionFloat);
                }
                const std::string header = "for (" + init + "; " + expression(s.value, functionFloat) + "; " +
                                           variable(s.incrementVariable).name + " = " +
                                           expression(s.increment, functionFloat) + ")";
                body(header, s.body, s.bareReturnBody, indent, "");
                return;
            }
        }
    }

    // A literal of the tree at a place whose enclosing declaration, construction or
    // function gives literals the class `contextFloat`.
    std::string literal(const Value& value, LiteralStyle literalStyle, bool contextFloat) {
        if (value.type == Type::Vec2 || value.type == Type::Vec3) {
            std::string text = std::string(typeName(value.type)) + "(";
            for (int lane = 0; lane < componentCount(value.type); ++lane) {
                if (lane > 0) text += ", ";
                // The vector construction makes its arguments float, so the lanes are printed in
                // float context and never wrapped again, whatever surrounds the vector.
                text += literal(Value::ofFloat(value.lanes[lane]), literalStyle, true);
            }
            return text + ")";
        }
        bool compound = false;
        const std::string text = scalarLiteralText(value, literalStyle, compound);
        // Wraps only when the classes differ: the integer 7 in float context becomes "int(7)", and
        // -2.5 in int context becomes "float((- 2.5))". The conversion is itself a construction,
        // so the literal inside it reads in its own class.
        if (isFloatClass(value.type) != contextFloat) {
            return std::string(value.type == Type::Int ? "int" : "float") + "(" + text + ")";
        }
        return text;
    }

    std::string arguments(const std::vector<Expr>& children, bool contextFloat) {
        std::string text = "(";
        for (size_t k = 0; k < children.size(); ++k) {
            if (k > 0) text += ", ";
            text += expression(children[k], contextFloat);
        }
        return text + ")";
    }

    // A node marked as parenthesized already carries its own pair from expression(), so leaving it
    // out here avoids doubling them.
    static bool isBinary(const Expr& e) { return e.kind == Expr::Kind::Binary && !e.parenthesized; }

    std::string expression(const Expr& e, bool contextFloat) {
        std::string text = bareExpression(e, contextFloat);
        return e.parenthesized ? "(" + text + ")" : text;
    }

    std::string bareExpression(const Expr& e, bool contextFloat) {
        switch (e.kind) {
            case Expr::Kind::Literal: return literal(e.literal, e.style, contextFloat);
            case Expr::Kind::Variable:
                // The style belongs to the use, not to the variable, so one input may be spelled
                // differently in different places.
                if (inputAsLiteral(e.variable)) return literal(variable(e.variable).inputValue, e.style, contextFloat);
                return variable(e.variable).name;
            case Expr::Kind::Component: {
                static const char* const kComponents[3] = {".x", ".y", ".z"};
                return variable(e.variable).name + kComponents[e.component];
            }
            case Expr::Kind::Unary: {
                const Expr& operand = e.children[0];
                std::string inner = expression(operand, contextFloat);
                // A unary operator binds tighter than any binary one: without parentheses the
                // negation of a + b would read as (- a) + b.
                if (isBinary(operand)) inner = "(" + inner + ")";
                return std::string(e.unary == UnaryOp::Negate ? "- " : "! ") + inner;
            }
            case Expr::Kind::Binary: {
                const int level = binaryOpLevel(e.binary);
                const Expr& left = e.children[0];
                const Expr& right = e.children[1];
                std::string l = expression(left, contextFloat);
                std::string r = expression(right, contextFloat);
                // Operators of one level group to the left, so an equal level needs parentheses
                // only on the right: (a - b) - c prints as a - b - c, but a - (b - c) keeps its
                // pair. This holds for + too, since regrouping float additions can change the
                // rounding.
                if (isBinary(left) && binaryOpLevel(left.binary) > level) l = "(" + l + ")";
                if (isBinary(right) && binaryOpLevel(right.binary) >= level) r = "(" + r + ")";
                return l + " " + binaryOpText(e.binary) + " " + r;
            }
            // A construction sets a new literal class for its arguments, so an int literal 3
            // inside a float construction prints "float(int(3))". Calls and intrinsics pass the
            // surrounding class on, whatever their parameter types are.
            case Expr::Kind::Construct: return typeName(e.type) + arguments(e.children, isFloatClass(e.type));
            case Expr::Kind::Call:
                return program.functions[static_cast<size_t>(e.function)].name + arguments(e.children, contextFloat);
            case Expr::Kind::Intrinsic: return intrinsicInfo(e.intrinsic).name + arguments(e.children, contextFloat);
        }
        return "?";
    }

    const Program& program;
    InputStyle style;
    bool functionFloat = false;
    std::vector<std::pair<int, std::string>> lines;  // indentation level, code
};

}  // namespace

// Has to agree with scalarLiteralText: whatever that writes with a binary operator must be
// reported here. Ordinary negative numbers are not, as "(- 5)" holds only a unary minus. For a
// vector, one infinite or NaN lane is enough.
bool literalPrintsAsBinary(const Value& value) {
    if (value.type == Type::Int) return value.integer == std::numeric_limits<int64_t>::min();
    for (int lane = 0; lane < componentCount(value.type); ++lane) {
        if (!std::isfinite(value.lanes[lane])) return true;
    }
    return false;
}

// Uses a fresh printer for each call, so one program can be printed in both input styles with the
// same layout seed.
std::string printProgram(const Program& program, InputStyle style) { return Printer(program, style).print(); }

}  // namespace differential
