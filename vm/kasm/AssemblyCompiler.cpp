// The KASM assembler: tokenizing, parsing of instruction and label lines, operand
// compilation and the assembly of the program.
#include "vm/kasm/AssemblyCompiler.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"
#include "core/TextParsing.h"

namespace {

std::string copy(std::string_view text) { return std::string(text); }

bool endsWith(std::string_view text, char c) { return !text.empty() && text.back() == c; }

// The matching closer of an opener; 0 for any other byte.
constexpr char closerOf(char opener) {
    switch (opener) {
        case '(': return ')';
        case '[': return ']';
        case '{': return '}';
        case '<': return '>';
        default: return 0;
    }
}

}  // namespace

// ---- Tokenizing ---------------------------------------------------------------

// The tokens are those of splitOutsideBrackets with the separators ", " and all
// four bracket pairs, empty pieces kept. That algorithm matches the brackets anew
// from every opener it meets, and after a closer of the wrong kind it resumes two
// bytes behind the opener, so a line such as "((((...]" would be rescanned from
// every second byte: quadratic in the line length. This tokenizer gives the same
// tokens in one pass over the line. A scan from opener p that ends at a wrong
// closer j has already decided every opener q inside (p, j): q was pushed on the
// scan's stack, so a fresh scan from q would see the same bytes and the same stack
// above q. It either matches q at the position where p's scan popped it, or, when
// q is still open at j, it ends at the same wrong closer j. Those outcomes are kept
// and consulted instead of scanning again, so every byte is scanned at most once.
std::vector<std::string> AssemblyCompiler::tokenizeLine(std::string_view code) {
    std::vector<std::string> tokens;
    if (code.empty()) return tokens;

    constexpr size_t kOpen = static_cast<size_t>(-1);
    // Openers of the last scan that ended at a wrong closer, in position order,
    // with the position of their closer (kOpen when still open at that closer).
    std::vector<std::pair<size_t, size_t>> decided;
    size_t decidedCursor = 0;
    size_t decidedEnd = 0;  // the wrong closer of that scan; openers before it are decided
    std::vector<size_t> stack;

    const size_t length = code.size();
    size_t start = 0;
    size_t position = 0;
    while (position < length) {
        const char c = code[position];
        if (listSeparatorSet.test(c)) {
            tokens.push_back(copy(code.substr(start, position - start)));
            start = ++position;
            continue;
        }
        if (!openBracketSet.test(c)) {
            ++position;
            continue;
        }

        // Outcome of matching the bracket that opens at position.
        enum class Outcome { Matched, WrongCloser, Unbalanced } outcome = Outcome::Unbalanced;
        size_t close = 0;
        if (position < decidedEnd) {
            while (decided[decidedCursor].first < position) ++decidedCursor;
            close = decided[decidedCursor].second;
            outcome = close == kOpen ? Outcome::WrongCloser : Outcome::Matched;
        } else {
            decided.clear();
            decidedCursor = 0;
            stack.clear();
            stack.push_back(decided.size());
            decided.emplace_back(position, kOpen);
            for (size_t scan = position + 1; scan < length; ++scan) {
                const char b = code[scan];
                if (openBracketSet.test(b)) {
                    stack.push_back(decided.size());
                    decided.emplace_back(scan, kOpen);
                } else if (closeBracketSet.test(b)) {
                    if (closerOf(code[decided[stack.back()].first]) != b) {
                        outcome = Outcome::WrongCloser;
                        decidedEnd = scan;
                        break;
                    }
                    decided[stack.back()].second = scan;
                    stack.pop_back();
                    if (stack.empty()) {
                        outcome = Outcome::Matched;
                        close = scan;
                        break;
                    }
                }
            }
        }

        if (outcome == Outcome::Unbalanced) {
            tokens.push_back(copy(code.substr(start)));
            return tokens;
        }
        // A wrong closer resumes two bytes behind the opener; a match behind its closer.
        position = outcome == Outcome::Matched ? close + 1 : position + 2;
    }
    if (start < length) tokens.push_back(copy(code.substr(start)));
    return tokens;
}

std::vector<std::string> AssemblyExtension::tokenizeLine(std::string_view code) {
    return AssemblyCompiler::tokenizeLine(code);
}

bool isIdentifier(std::string_view text) {
    if (text.empty() || !identifierStartSet.test(text.front())) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return identifierSet.test(c); });
}

// ---- Compiler object ------------------------------------------------------------

AssemblyCompiler::AssemblyCompiler() {
    for (const InstructionDescriptor& descriptor : InstructionSet) {
        mnemonics.emplace(copy(descriptor.mnemonic), descriptor);
    }
}

AssemblyCompiler::~AssemblyCompiler() = default;

const InstructionDescriptor* AssemblyCompiler::findMnemonic(std::string_view mnemonic) const {
    auto found = mnemonics.find(mnemonic);
    return found == mnemonics.end() ? nullptr : &found->second;
}

InstructionDescriptor AssemblyCompiler::getInstructionDescriptor(uint32_t opcode) {
    if (opcode < kOpcodeCount) return InstructionSet[opcode];
    if (extension != nullptr) return extension->getInstructionDescriptor(opcode);
    return {};
}

// ---- Parse ----------------------------------------------------------------------

ValueResult<ParseDataPtr> AssemblyCompiler::parse(const SourceLines& lines) {
    if (lines.empty()) return ValueResult<ParseDataPtr>(Result(7, "Empty input"));

    auto data = std::make_unique<AssemblyCompilerParseData>();
    // Sizing the list first keeps a growth from holding two copies of it. Every line
    // with code but a label (ending in ':') is an instruction, if the parse succeeds.
    size_t instructionLines = 0;
    for (const SourceLine& line : lines) {
        if (!line.code.empty() && line.code.back() != ':') ++instructionLines;
    }
    data->lines.reserve(instructionLines);

    for (const SourceLine& line : lines) {
        if (line.code.empty()) continue;

        std::vector<std::string> tokens =
            extension != nullptr ? extension->tokenizeLine(line.code) : tokenizeLine(line.code);
        if (tokens.empty() || tokens.front().empty())
            return ValueResult<ParseDataPtr>(Result(12, "Failed parsing input line: " + copy(line.code)));

        std::string& first = tokens.front();
        const InstructionDescriptor* known = findMnemonic(first);
        if (known != nullptr || (extension != nullptr && extension->isMnemonic(first))) {
            AssemblyLine& instruction = data->lines.emplace_back();
            // The instruction set's mnemonics are static texts; only an extension's is copied.
            instruction.mnemonic = known != nullptr ? known->mnemonic : data->texts.store(first);
            if (tokens.size() > 1) instruction.left = data->texts.store(tokens[1]);
            if (tokens.size() > 2) instruction.right = data->texts.store(tokens[2]);
            continue;
        }
        if (tokens.size() > 1 || !endsWith(first, ':'))
            return ValueResult<ParseDataPtr>(Result(13, "Unknown input instruction: " + first));

        const std::string_view name = std::string_view(first).substr(0, first.size() - 1);
        if (!isIdentifier(name))
            return ValueResult<ParseDataPtr>(Result(12, "Label-like syntax is not a valid identifier" + first));
        if (data->labels.find(name) != data->labels.end())
            return ValueResult<ParseDataPtr>(Result(8, "Label has already been declared: " + copy(name)));
        data->labels.emplace(copy(name), static_cast<int64_t>(data->lines.size()));
    }
    return ValueResult<ParseDataPtr>(ParseDataPtr(std::move(data)));
}

// ---- Operands -------------------------------------------------------------------

namespace {

Result& fail(Result& result, int32_t code, std::string message) {
    result = Result(code, std::move(message));
    return result;
}

Result& failCombined(Result& result, int32_t code, std::string message, const Result& cause) {
    result = Result::combine(Result(code, std::move(message)), cause);
    return result;
}

// A global of the given type at the counter's address; the counter grows by its size.
Operand createGlobal(VariableTable& variables, int64_t& counter, std::string_view name, OperandType type) {
    const uint32_t size = operandTypeSize(type);
    const Operand global(counter, 0, static_cast<uint16_t>(size), OperandKind::Data, type);
    counter += size;
    variables.emplace(copy(name), global);
    return global;
}

Result& compileNamedOperand(Result& result, Operand& operand, VariableTable& variables, const LabelTable& labels,
                            int64_t& counter, std::string_view text, const TypedName& typed, OperandType type) {
    if (auto label = labels.find(typed.name); label != labels.end()) {
        operand = Operand(label->second, kLabelBit, 8, OperandKind::Constant, OperandType::I64);
        result = Result();
        return result;
    }

    Operand resolved;
    if (auto variable = variables.find(typed.name); variable != variables.end()) {
        resolved = variable->second;
        if (type != OperandType::Variable) {
            resolved.type = type;
            resolved.size = static_cast<uint16_t>(operandTypeSize(type));
        }
    } else if (type != OperandType::Variable) {
        resolved = createGlobal(variables, counter, typed.name, type);
    } else {
        if (typed.type.empty())
            return fail(result, 16,
                        "The variable type could not be resolved in the string (and no explicit type available): " +
                            copy(text));
        ValueResult<OperandType> explicitType = operandTypeFromString(typed.type);
        if (explicitType.failed())
            return failCombined(result, 10, "Failed parsing variable type: " + copy(text), explicitType.result);
        resolved = createGlobal(variables, counter, typed.name, explicitType.value);
    }

    if (resolved.type == OperandType::Variable)
        return fail(result, 16, "The variable type could not be resolved in the string: " + copy(text));
    operand = resolved;
    result = Result();
    return result;
}

Result& compileStackOperand(Result& result, Operand& operand, std::string_view text, std::string_view name,
                            OperandType type) {
    ValueResult<std::string_view> bracketed = extractBracketed(name, squareBracketSet);
    if (bracketed.failed())
        return failCombined(result, 15, "Unbalanced pointer operand: " + copy(text), bracketed.result);

    const std::string_view content = trim(bracketed.value, whitespaceSet);
    if (content.empty()) return fail(result, 15, "Empty pointer operand: " + copy(text));
    if (content.size() < 3 || content.substr(0, 3) != kStackPointerName)
        return fail(result, 15, "Only stack pointer syntax is supported: " + copy(text));
    if (type == OperandType::Variable)
        return fail(result, 16,
                    "The variable type could not be resolved in the string for pointer evaluation: " + copy(text));

    Operand slot(0, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Stack, type);
    if (content != kStackPointerName) {
        const size_t plus = content.find('+');
        if (plus == std::string_view::npos)
            return fail(result, 15, "Only positive offset is supported: " + copy(text));
        const std::string_view offsetText = trim(content.substr(plus + 1), whitespaceSet);
        int64_t offset = 0;
        if (offsetText.empty() || !parseInteger(offsetText, offset))
            return fail(result, 15, "Failed parsing pointer offset: " + copy(text));
        slot.value = offset;
    }
    operand = slot;
    result = Result();
    return result;
}

Result& compileConstantOperand(Result& result, Operand& operand, std::string_view text, std::string_view name,
                               OperandType type) {
    if (type == OperandType::Variable)
        return fail(result, 16, "The variable type could not be resolved in the string for constant: " + copy(text));

    static constexpr CharSet kVectorTrimSet = whitespaceSet | bracketSet;
    Operand constant(0, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Constant, type);
    switch (type) {
        case OperandType::I64: {
            int64_t number = 0;
            if (!parseInteger(name, number)) return fail(result, 14, "Failed parsing int64 literal: " + copy(text));
            constant.value = number;
            break;
        }
        case OperandType::F32: {
            float lane = 0.0f;
            if (!parseFloat(name, lane))
                return fail(result, 14, "Failed parsing single-lane float literal: " + copy(text));
            constant.setFloatLane(0, lane);
            break;
        }
        case OperandType::F32x2: {
            float lanes[2] = {0.0f, 0.0f};
            if (!parseVec2(trim(name, kVectorTrimSet), ',', lanes))
                return fail(result, 14, "Failed parsing two-lane float literal: " + copy(text));
            constant.setFloatLane(0, lanes[0]);
            constant.setFloatLane(1, lanes[1]);
            break;
        }
        case OperandType::F32x3: {
            float lanes[3] = {0.0f, 0.0f, 0.0f};
            if (!parseVec3(trim(name, kVectorTrimSet), ',', lanes))
                return fail(result, 14, "Failed parsing three-lane float literal: " + copy(text));
            constant.setFloatLane(0, lanes[0]);
            constant.setFloatLane(1, lanes[1]);
            constant.setFloatLane(2, lanes[2]);
            break;
        }
        default:
            // Invalid and Variable are rejected before; no other type exists.
            return fail(result, 9, "Invalid operand type requested to be compiled for: " + copy(text));
    }
    operand = constant;
    result = Result();
    return result;
}

}  // namespace

Result& compileOperand(Result& result, Operand& operand, VariableTable& variables, const LabelTable& labels,
                       int64_t& counter, std::string_view text, OperandType type) {
    if (type == OperandType::Invalid)
        return fail(result, 9, "Invalid operand type requested to be compiled for: " + copy(text));

    ValueResult<TypedName> typed = splitTypedName(text);
    if (typed.failed()) return failCombined(result, 12, "Failed parsing operand: " + copy(text), typed.result);

    const std::string_view name = typed.value.name;
    if (isIdentifier(name))
        return compileNamedOperand(result, operand, variables, labels, counter, text, typed.value, type);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        return compileStackOperand(result, operand, text, name, type);
    return compileConstantOperand(result, operand, text, name, type);
}

// ---- Compile --------------------------------------------------------------------

Result AssemblyCompiler::compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) {
    if (data.type != static_cast<uint32_t>(ParseDataType::Assembly)) return Result(8, "Invalid input parse data type");
    const auto& parsed = static_cast<const AssemblyCompilerParseData&>(data);

    program.instructionCount = 0;
    if (parsed.lines.empty()) return Result(8, "Empty input");

    CompileInfo locals;  // register names, then the globals in order of first use
    locals.registerRegisterVariables();
    int64_t counter = 0;
    // Summed in unsigned arithmetic: pushes of huge constants wrap instead of overflowing.
    uint64_t stackEstimate = 0;

    const size_t count = parsed.lines.size();
    program.code = std::make_shared<Instruction[]>(count);
    program.instructionCount = static_cast<int64_t>(count);

    for (size_t index = 0; index < count; ++index) {
        const AssemblyLine& line = parsed.lines[index];
        Instruction& instruction = program.code[index];

        const uint32_t operandCount = line.left.empty() ? 0 : (line.right.empty() ? 1 : 2);
        OperandType leftType = OperandType::Invalid;
        OperandType rightType = OperandType::Invalid;
        if (const InstructionDescriptor* descriptor = findMnemonic(line.mnemonic)) {
            instruction.opcode = descriptor->opcode;
            if (operandCount != descriptor->operandCount)
                return Result(13, "Wrong number of operands for instruction: " + copy(line.mnemonic));
            leftType = descriptor->leftType;
            rightType = descriptor->rightType;
        } else if (extension != nullptr) {
            const InstructionDescriptor descriptor = extension->getInstructionDescriptor(line.mnemonic);
            instruction.opcode = descriptor.opcode;
            if (operandCount != descriptor.operandCount)
                return Result(13, "Wrong number of operands for extended instruction: " + copy(line.mnemonic));
            leftType = descriptor.leftType;
            rightType = descriptor.rightType;
        }
        if (instruction.opcode == 0 && line.mnemonic != "nop")
            return Result(7, "Instruction was not compiled: " + copy(line.mnemonic));

        Result operandResult;
        if (!line.left.empty() &&
            compileOperand(operandResult, instruction.left, locals.variables, parsed.labels, counter, line.left,
                           leftType)
                .failed())
            return operandResult;
        if (!line.right.empty() &&
            compileOperand(operandResult, instruction.right, locals.variables, parsed.labels, counter, line.right,
                           rightType)
                .failed())
            return operandResult;

        // A jump to a label holds its target relative to the jump; call targets stay absolute.
        if (isJumpOpcode(instruction.opcode) && instruction.left.kind == OperandKind::Constant &&
            instruction.left.isLabel()) {
            // Unsigned arithmetic: a hand-made label table may hold any value.
            instruction.left.value =
                static_cast<int64_t>(static_cast<uint64_t>(instruction.left.value) - static_cast<uint64_t>(index));
            instruction.left.extra &= ~kLabelBit;
        }

        if (instruction.opcode == toCode(Opcode::Call)) {
            stackEstimate += 8;
        } else if (instruction.opcode == toCode(Opcode::Push)) {
            stackEstimate += instruction.left.kind == OperandKind::Constant
                                 ? static_cast<uint64_t>(instruction.left.value)
                                 : uint64_t{8};
        }
    }

    program.dataSize = counter;
    program.stackSize = std::max(program.stackSize, static_cast<int64_t>(stackEstimate));

    if (info != nullptr) {
        info->variables = std::move(locals.variables);
        info->dataSize = program.dataSize;
        info->labels = parsed.labels;
        info->compilerKind = CompilerKind::Assembly;
    }
    return Result();
}
