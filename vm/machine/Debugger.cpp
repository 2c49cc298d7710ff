// The interactive debugger: the fetcher hooks that decide where to stop, the
// command loop, and the break and print commands.
#include "vm/machine/Debugger.h"

#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/CharSet.h"
#include "core/EscapedText.h"
#include "core/StringAlgorithms.h"
#include "core/TextParsing.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/Disassembler.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// Stops a running program before chosen instructions and reads commands from a stream until one
// lets the run go on. The machine calls the fetcher hooks; fetch() decides whether to stop,
// prompt() runs the command loop, and executeCommand() returns the next state, which is the one
// thing that ends the loop. That state also steers the run: stepping makes the next fetch() stop
// again, and aborting makes next() answer -1, which finish() turns into an error. Instruction
// indices are zero-based inside and one-based in typed and printed text. loadSource() supplies the
// source lines and names used by the listing and print commands.
constexpr std::string_view kStartHeading = "Assembly debugger start. Setup initial breakpoints or data.";
constexpr std::string_view kStepPrefix = "[step-over]: ";
constexpr std::string_view kBreakPrefix = "[break]: ";
// Shown in the heading of a stop when there is no source, or when the source has no line for that
// instruction.
constexpr std::string_view kMissingSource = "< Missing source >";
// Command words are separated by the space character only.
constexpr CharSet kCommandSeparators{" "};

// Written line by line for "help" without arguments. The text is separate from the branches in
// executeCommand(), so a new command has to be added in both places.
constexpr std::string_view kHelpText[] = {
    "[prompt]: List of debugger commands: ",
    "[-]: 'continue' Continues the execution from the current instruction.",
    "[-]: 'abort' Aborts the execution.",
    "[-]: 'list' Shows the currently executed source code.",
    "[-]: 'next' Advances to the next instruction and stops for commands.",
    "[-]: 'jump' Jumps the execution instructions to the specified offset.",
    "[-]: 'breakpoint' Manages the execution breakpoints. Type 'help b' for more info.",
    "[-]: 'print' Prints an expression or variable. Type 'help p' for more info.",
};

// A command word, or its one-letter form (the word's first letter alone).
bool isCommand(std::string_view word, std::string_view command) {
    // The first letters of the command words in executeCommand() all differ, so the order of its
    // tests does not matter. With a second word on the same letter, the one tested first would
    // take the short form. The command must not be empty, as its first character is read.
    return word == command || (word.size() == 1 && word[0] == command[0]);
}

// Both separators are added even when an operand is empty, so an instruction without operands ends
// in two spaces.
std::string describeSourceLine(const AssemblyLine& line) {
    std::string text(line.mnemonic);
    text += ' ';
    text += line.left;
    text += ' ';
    text += line.right;
    return text;
}

}  // namespace

// Keeps plain pointers to both streams, so the streams must outlive the fetcher.
AssemblyDebugFetcher::AssemblyDebugFetcher(std::ostream& output, std::istream& input) : out(&output), in(&input) {}

AssemblyDebugFetcher::~AssemblyDebugFetcher() = default;

// ---- Source -----------------------------------------------------------------

Result& AssemblyDebugFetcher::loadSource(Result& result, const ExecutableData& program, const CompileInfo* info,
                                         const CompilerBaseParseData* data) {
    result = Result();
    // Both pointers are kept and not copied; the caller's objects have to live as long as the
    // fetcher uses them.
    compileInfo = info;
    parseData = data;
    // Cleared before the owned data is released, since source may point into it. After a failure
    // below it stays null, and the list command then reports that no source is loaded.
    source = nullptr;
    ownedSource.reset();

    // The type tag is what makes the downcast valid. This source is borrowed from the caller,
    // whereas the disassembly further down is owned.
    if (data != nullptr && data->type == static_cast<uint32_t>(ParseDataType::Assembly)) {
        source = static_cast<const AssemblyCompilerParseData*>(data);
    } else if (info != nullptr) {
        // A program compiled from another language is shown as its disassembly.
        AssemblyCompiler assembler;
        DisassemblyOptions options;
        options.nameCallTargets = 1;
        // Jumps to places without a label keep their relative offset instead of gaining generated
        // labels that the compiled program never had.
        options.nameJumpTargets = 0;
        options.nameGlobals = 1;
        options.showIndices = 0;
        options.linePrefix = '\t';
        options.commentColumn = 32;
        std::ostringstream text;
        // A stream keeps an allocation failure to itself as a failed state; the text
        // would then be cut short without a word.
        text.exceptions(std::ios::badbit);
        // The same assembler that answers for the instructions here also parses the resulting text
        // below, so both directions use one set of descriptors.
        if (disassembleExecutable(result, program, text, options, info, &assembler).failed()) return result;
        SourceLines lines;
        const std::string disassembly = text.str();
        if (splitSourceLines(result, lines, disassembly).failed()) return result;
        ValueResult<ParseDataPtr> parsed = assembler.parse(lines);
        if (parsed.failed()) {
            result = parsed.result;
            return result;
        }
        // Checked before the ownership transfer, because the static_cast there does no check of
        // its own.
        if (!parsed.value || parsed.value->type != static_cast<uint32_t>(ParseDataType::Assembly)) {
            result = Result(8, "Invalid input parse data type");
            return result;
        }
        // release() gives up the base pointer and ownedSource takes it over at once under its real
        // type; source then merely points at it.
        ownedSource.reset(static_cast<AssemblyCompilerParseData*>(parsed.value.release()));
        source = ownedSource.get();
    }

    // A table with just the register names, kept apart from the program's own info so that print
    // can find registers even when that info is null. The early returns above skip this step, and
    // printCommand() makes up for it.
    registerInfo = std::make_unique<CompileInfo>();
    registerInfo->registerRegisterVariables();
    return result;
}

const AssemblyLine* AssemblyDebugFetcher::sourceLine(int64_t index) const {
    // The negative test has to come before the cast, which would turn -1 into a huge unsigned
    // number. With 13 lines, indices 0 to 12 are valid.
    if (source == nullptr || index < 0 || static_cast<uint64_t>(index) >= source->lines.size()) return nullptr;
    return &source->lines[static_cast<size_t>(index)];
}

// Lines quote the typed commands and the source: bytes that are not printable are escaped.
void AssemblyDebugFetcher::writeLine(std::string_view text) {
    *out << EscapedText(text) << std::endl;
}

// ---- Fetcher hooks ------------------------------------------------------------

Result& AssemblyDebugFetcher::initialize(Result& result, VirtualMachine& vm, const ExecutableData& program,
                                         int64_t startIndex) {
    if (InstructionFetcher::initialize(result, vm, program, startIndex).failed()) return result;
    // Set before the first prompt, so that a print command given there can already read registers
    // and data.
    machine = &vm;
    prompt(kStartHeading);
    // Initialization succeeds whichever command ended the prompt. An abort stays in state and
    // takes effect when next() is called.
    result = Result();
    return result;
}

// Needs both signs of an abort: the index -1, which next() returns for it, and the state. The base
// class result is then replaced by the abort error.
Result& AssemblyDebugFetcher::finish(Result& result, int64_t ip) {
    InstructionFetcher::finish(result, ip);
    if (ip == -1 && state == DebuggerState::AbortExecution) result = Result(-1, "Aborted from debugger!");
    return result;
}

// Stops before the instruction is handed out for execution, so print shows the machine as it is
// before that instruction. currentIp is set first because the list command reads it during the
// prompt.
const Instruction* AssemblyDebugFetcher::fetch(int64_t index) {
    currentIp = index;
    const Instruction* instruction = InstructionFetcher::fetch(index);
    std::string_view prefix;
    // Stepping is tested first, so a breakpoint reached by a step is announced as a step.
    if (state == DebuggerState::StepExecution) {
        prefix = kStepPrefix;
    } else if (breakpoints.count(static_cast<uint64_t>(index)) != 0) {
        prefix = kBreakPrefix;
    } else {
        return instruction;
    }
    // For index 4 at a breakpoint the heading begins "[break]: 5 | ", followed by the source text.
    // The number is the one that "break add" takes.
    std::string heading(prefix);
    heading += std::to_string(index + 1);
    heading += " | ";
    if (source != nullptr) {
        const AssemblyLine* line = sourceLine(index);
        heading += line != nullptr ? describeSourceLine(*line) : std::string(kMissingSource);
    } else {
        heading += kMissingSource;
    }
    // This call also replaces the state: after "continue" the following fetches pass freely up to
    // a breakpoint, after "next" the very next one stops again.
    prompt(heading);
    return instruction;
}

int64_t AssemblyDebugFetcher::next(int64_t current, int64_t proposed, void* left, void* right) {
    (void)current;
    (void)left;
    (void)right;
    // Any other state accepts the proposed index unchanged, jumps included.
    return state == DebuggerState::AbortExecution ? -1 : proposed;
}

// ---- Command loop -------------------------------------------------------------

void AssemblyDebugFetcher::prompt(std::string_view heading) {
    // Has to be set before the loop, whose condition would otherwise still see the old stepping or
    // continuing state and read no command.
    state = DebuggerState::AwaitCommand;
    *out << "[debug]: " << EscapedText(heading) << std::endl;
    std::string line;
    while (state == DebuggerState::AwaitCommand) {
        if (!std::getline(*in, line)) {
            // No more commands can come: end the run rather than ask forever.
            constexpr std::string_view abortCommand[] = {"abort"};
            // Goes through the normal command, so the end of the input prints the same message and
            // leaves the same state as a typed abort.
            state = executeCommand(abortCommand);
            break;
        }
        // getline() removes just the newline; with CRLF input the last word would keep the '\r'
        // and match no command.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string_view> words;
        // The words are views into line, so they are valid only until the next getline(); the
        // command is executed before that.
        for (std::string_view word : split(line, kCommandSeparators, kSplitSkipEmpty)) {
            if (!word.empty()) words.push_back(word);
        }
        state = executeCommand(words);
    }
}

// Returning AwaitCommand keeps the prompt open, which applies to errors and to commands that
// merely show or set something. Continue, next and abort return another state and thereby end it.
DebuggerState AssemblyDebugFetcher::executeCommand(std::span<const std::string_view> words) {
    if (words.empty()) {
        writeLine("[ERROR]: Expected at least one command. Type 'help' or 'h' for list of supported commands.");
        return DebuggerState::AwaitCommand;
    }
    const std::string_view command = words[0];
    const std::span<const std::string_view> arguments = words.subspan(1);
    if (isCommand(command, "continue")) return DebuggerState::ContinueExecution;
    if (isCommand(command, "abort")) {
        writeLine("[prompt]: Aborting execution!");
        return DebuggerState::AbortExecution;
    }
    if (isCommand(command, "list")) {
        if (source == nullptr) {
            writeLine("[ERROR]: No source code loaded for the debugged execution.");
        } else if (const AssemblyLine* line = sourceLine(currentIp)) {
            writeLine(std::to_string(currentIp + 1) + " | " + describeSourceLine(*line));
        } else {
            writeLine("[ERROR]: No source code line for instruction: " + std::to_string(currentIp + 1));
        }
        return DebuggerState::AwaitCommand;
    }
    if (isCommand(command, "next")) return DebuggerState::StepExecution;
    if (isCommand(command, "jump")) {
        // Not implemented: said at once, and the prompt stays open, so that the run
        // goes on exactly as it would without the command.
        writeLine("[ERROR]: JumpExecution is not implemented");
        return DebuggerState::AwaitCommand;
    }
    // The short form "b" is covered by "break"; the long word has to be compared separately, as
    // isCommand() accepts nothing between one letter and the full word.
    if (isCommand(command, "break") || command == "breakpoint") {
        breakCommand(arguments);
        return DebuggerState::AwaitCommand;
    }
    if (isCommand(command, "print")) {
        printCommand(arguments);
        return DebuggerState::AwaitCommand;
    }
    if (isCommand(command, "help")) {
        if (!arguments.empty()) {
            writeLine("[prompt]: TODO: No detailed information for '" + std::string(arguments[0]) + "' yet.");
        } else {
            for (std::string_view line : kHelpText) writeLine(line);
        }
        return DebuggerState::AwaitCommand;
    }
    writeLine("[ERROR]: Unknown command: " + std::string(command));
    return DebuggerState::AwaitCommand;
}

void AssemblyDebugFetcher::breakCommand(std::span<const std::string_view> words) {
    if (words.empty()) {
        writeLine("[ERROR]: Empty break statement.");
        return;
    }
    if (words[0] != "add") {
        writeLine("[ERROR]: Unknown break command: " + std::string(words[0]));
        return;
    }
    if (words.size() < 2) {
        writeLine("[ERROR]: Adding breakpoint requires a line.");
        return;
    }
    // Without a program the count is 0, so the range test below rejects every number.
    const int64_t instructionCount = program != nullptr ? program->instructionCount : 0;
    int64_t number = 0;
    if (parseInteger(words[1], number) && number > 0 && number <= instructionCount) {
        // Typing 5 stores 4, the index that fetch() looks up. Adding the same line twice changes
        // nothing, since fetch() only asks whether an entry exists.
        breakpoints.insert(static_cast<uint64_t>(number - 1));
        writeLine("[break]: Added breakpoint at: " + std::to_string(number));
        return;
    }
    writeLine("[ERROR]: Could not parse instruction index or it is outside of code segment: " + std::string(words[1]));
}

// Resolves the name in three steps: a variable of the program, then a register, then an operand
// expression compiled on the spot. The value is read afterwards according to the kind of operand
// found.
void AssemblyDebugFetcher::printCommand(std::span<const std::string_view> words) {
    if (words.empty()) {
        writeLine("[ERROR]: Empty print statement.");
        return;
    }
    // print can be used without a successful loadSource(), which is the other place that fills
    // this table.
    if (!registerInfo) {
        registerInfo = std::make_unique<CompileInfo>();
        registerInfo->registerRegisterVariables();
    }
    const std::string_view name = words[0];
    Operand operand;
    if (std::optional<Operand> variable = compileInfo ? compileInfo->findVariable(name) : std::nullopt) {
        // The program's own names come first, so a variable that is called like a register hides
        // the register.
        operand = *variable;
    } else if (std::optional<Operand> reg = registerInfo->findVariable(name);
               reg && reg->kind == OperandKind::Register) {
        operand = *reg;
    } else {
        // The optional second word sets the type for compiling the expression. It is read only on
        // this path, as variables and registers bring their own type, and a word that is no type
        // gives a warning and leaves I64.
        OperandType type = OperandType::I64;
        if (words.size() > 1) {
            ValueResult<OperandType> explicitType = operandTypeFromString(words[1]);
            if (explicitType.failed()) {
                writeLine("[WARNING]: Failed to parse explicit type for print evaluation: " + std::string(words[1]));
            } else {
                type = explicitType.value;
            }
        }
        const LabelTable& labels = compileInfo ? compileInfo->labels : registerInfo->labels;
        // Compiled against copies: a name the operand compiler takes for a new
        // global would otherwise be placed at data address 0, where the program's
        // first global lives, and print that global's value.
        VariableTable scratchVariables = registerInfo->variables;
        int64_t scratchCounter = registerInfo->dataSize;
        Result compiled;
        Operand candidate;
        if (compileOperand(compiled, candidate, scratchVariables, labels, scratchCounter, name, type).failed()) {
            writeLine("[WARNING]: Failed compiling print operand: " + compiled.message);
            writeLine("[ERROR]: Could not resolve requested print statement: " + std::string(name));
        } else if (candidate.kind == OperandKind::Data) {
            // Named globals were already found above, so a data operand at this point is a name
            // that the operand compiler has just placed in the scratch table.
            writeLine("[ERROR]: Could not resolve requested print statement: " + std::string(name));
        } else {
            operand = candidate;
        }
    }

    // Float registers and float globals end here, since the code below reads whole integers.
    if (operand.type != OperandType::I64) {
        writeLine("[ERROR]: TODO: Add support for non integer variables for: " + std::string(name));
        return;
    }
    switch (operand.kind) {
        case OperandKind::Data: {
            const int64_t value = machine != nullptr ? machine->readData(operand.value) : 0;
            writeLine("[print]: (" + std::string(name) + ") = " + std::to_string(value));
            return;
        }
        case OperandKind::Register: {
            uint64_t value = 0;
            // The range test guards the array access. Without a machine, or for a number outside
            // the registers, the printed value stays 0.
            if (machine != nullptr && operand.value >= 0 && operand.value < kIntegerRegisterCount) {
                value = static_cast<uint64_t>(machine->ix[operand.value]);
            }
            // Registers print as unsigned numbers, data and stack values as signed ones: a
            // register with all 64 bits set shows 18446744073709551615, not -1. The line gives the
            // register number and not the name that was typed.
            writeLine("[print]: (ix" + std::to_string(operand.value) + ") = " + std::to_string(value));
            return;
        }
        case OperandKind::Stack: {
            if (machine == nullptr) {
                writeLine("[WARNING]: Failed getting a stack value from the virtual machine: no machine is running");
                return;
            }
            // The machine reads at stackPointer + offset; an offset that far away
            // cannot name a slot of the stack.
            const int64_t sp = machine->stackPointer;
            // The limit is moved to the other side so that the test cannot overflow itself. For
            // offset 8 it asks whether the pointer is above max - 8, for offset -8 whether it is
            // below min + 8; offset 0 never overflows.
            const bool overflows = operand.value > 0 ? sp > std::numeric_limits<int64_t>::max() - operand.value
                                                     : sp < std::numeric_limits<int64_t>::min() - operand.value;
            if (overflows) {
                writeLine("[WARNING]: Failed getting a stack value from the virtual machine: "
                          "The requested stack offset is out of bounds of the current stack");
                return;
            }
            ValueResult<int64_t> value = machine->getStackValue(operand.value);
            // An offset can pass the overflow test and still be refused by the machine, whose own
            // message is then shown.
            if (value.failed()) {
                writeLine("[WARNING]: Failed getting a stack value from the virtual machine: " + value.result.message);
                return;
            }
            writeLine("[print]: [esp+" + std::to_string(operand.value) + "] = " + std::to_string(value.value));
            return;
        }
        default:
            // Reached by operands that have no place in the machine to read from, such as a
            // constant; the number is the operand kind.
            writeLine("[ERROR]: Operand evaluation is not supported: " +
                      std::to_string(static_cast<unsigned>(operand.kind)));
            return;
    }
}
