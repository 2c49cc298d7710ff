// The run driver: input files to source lines, source lines to a program through the
// CompilerBase interface, then the report, the disassembly or the execution.
#include "cli/kelv/RunDriver.h"

#include <deque>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/kelv/Reports.h"
#include "compiler/LanguageCompiler.h"
#include "core/EscapedText.h"
#include "core/FileUtils.h"
#include "core/Logging.h"
#include "core/SmallVector.h"
#include "core/StringAlgorithms.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/Disassembler.h"
#include "vm/machine/Debugger.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/VirtualMachine.h"

namespace
{

// Everything one run creates, declared in the order of creation so that the members
// are destroyed in the reverse order: fetcher, machine, compile information, program,
// parse data, compiler, dump log, source lines, source texts. The dump log outlives
// the compiler it is lent to.
struct RunObjects
{
    // The text of each input file. The source lines, and what the compiler parses from
    // them, view these texts; a deque never moves its elements as it grows.
    std::deque<std::string> sourceTexts;
    // Every input file gets a sequence here, in command line order, but only the one at index 0 is
    // compiled.
    SmallVector<SourceLines, 4> sourceLines;  // one sequence per input file
    std::unique_ptr<ConsoleLog> dumpLog;      // only when dumps are asked for
    std::unique_ptr<CompilerBase> compiler;
    ParseDataPtr parseData;
    ExecutableData program;
    // Null until compileFirstFile reaches its compile step, so it may be dereferenced only after
    // that function has succeeded.
    std::unique_ptr<CompileInfo> compileInfo;
    std::unique_ptr<VirtualMachine> machine;
    std::unique_ptr<InstructionFetcher> fetcher;
};

// ---------------------------------------------------------------------------
// Release of front-end data
// ---------------------------------------------------------------------------
// The compile information and the program are all the modes read after the compile,
// and the run's error messages name instructions by index and mnemonic alone. So the
// texts, the source lines and the parse data go as soon as nothing reads them any
// more, and the large inputs never hold them beside the machine. Debug runs keep
// them: the debugger lists the source lines from the parse data.

void releaseSourceTexts(RunObjects& objects)
{
    objects.sourceLines.clearAndRelease();
    std::deque<std::string>().swap(objects.sourceTexts);
}

// ---------------------------------------------------------------------------
// Progress output
// ---------------------------------------------------------------------------

constexpr Timestamp kProgressStamp(TimestampFlags::Elapsed | TimestampFlags::Brackets);

class Progress
{
public:
    Progress(bool verbose, Timestamp& stamp) : verbose(verbose), stamp(stamp) {}

    bool enabled() const { return verbose; }

    // A time-stamped line: the stamp, then the text. Input that the listing lines, the
    // parameter lines and these lines quote is escaped where it is not printable.
    void line(std::string_view text) const
    {
        if (verbose)
            std::cout << stamp << EscapedText(text) << std::endl;
    }

    void rule(char character) const
    {
        if (verbose)
            std::cout << Repeat(character, kRuleWidth) << std::endl;
    }

    // Writes the stamp without looking at the verbose flag, for lines built from several values.
    // Callers test enabled() first, or the line would show up in quiet runs.
    std::ostream& stampedStream() const { return std::cout << stamp; }

private:
    bool verbose;
    Timestamp& stamp;
};

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

void listSourceLines(const SourceLines& lines, size_t fileNumber, const Progress& progress)
{
    progress.stampedStream() << " > Read input file " << fileNumber << ":" << std::endl;
    const uint64_t count = lines.size();
    const int width = static_cast<int>(decimalDigits(count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count)));
    for (const SourceLine& line : lines)
        std::cout << std::setw(width) << line.line << std::setw(0) << "| " << EscapedText(line.text) << std::endl;
    progress.rule('-');
}

// Stops at the first file that cannot be read or split and returns that failure. Files handled
// before it stay in objects, but run() then ends without compiling them.
Result readInputFiles(const CommandLineOptions& options, RunObjects& objects, const Progress& progress)
{
    size_t fileNumber = 0;
    for (const std::string& path : options.inputFiles)
    {
        ++fileNumber;
        // The text gets its final place in the deque before it is filled and split, because the
        // lines made below view its characters. Reading into a local string and moving it in after
        // the split could leave those views dangling.
        std::string& text = objects.sourceTexts.emplace_back();
        const int32_t code = readFile(text, path.c_str());
        // This case is tested ahead of the general one so that the message can state the limit.
        // Both pass the code from readFile on unchanged.
        if (code == kFileTooLarge)
            return Result(code, "Input file exceeds the limit of " + std::to_string(kMaxReadFileBytes) +
                                    " bytes: " + path);
        if (code != 0)
            return Result(code, "Failed reading input file: " + path);
        // The reference is used only within this pass of the loop, since adding a further sequence
        // may move the ones already stored.
        SourceLines& lines = objects.sourceLines.emplaceBack();
        Result split;
        if (splitSourceLines(split, lines, text).failed())
            return split;
        if (progress.enabled())
            listSourceLines(lines, fileNumber, progress);
    }
    return Result();
}

void listParameters(const CommandLineOptions& options, const Progress& progress)
{
    progress.line(" > Input parameters:");
    for (const Parameter& parameter : options.parameters)
    {
        std::cout << " " << EscapedText(parameter.name) << " (" << Value::typeName(parameter.value.type) << ") = ";
        if (parameter.value.type == ValueType::Int)
            std::cout << parameter.value.intValue;
        else if (parameter.value.type == ValueType::Int64)
            std::cout << parameter.value.int64Value;
        else
            std::cout << "<unsupported>";
        std::cout << std::endl;
    }
    progress.rule('-');
}

// KELV selects the language compiler and every other value the assembler. Callers see only the
// CompilerBase interface, so the later steps are the same for both.
ValueResult<std::unique_ptr<CompilerBase>> createCompiler(InputLanguage language)
{
    if (language == InputLanguage::KELV)
        return std::unique_ptr<CompilerBase>(std::make_unique<LanguageCompiler>());
    return std::unique_ptr<CompilerBase>(std::make_unique<AssemblyCompiler>());
}

Result compileFirstFile(const CommandLineOptions& options, RunObjects& objects, const Progress& progress)
{
    ValueResult<std::unique_ptr<CompilerBase>> created = createCompiler(options.language);
    if (created.failed())
        return created.result;
    objects.compiler = std::move(created.value);
    CompilerBase& compiler = *objects.compiler;

    if (options.dumpTrees != 0)
    {
        progress.line(" > Setting compiler to dump its parse trees");
        objects.dumpLog = std::make_unique<ConsoleLog>(options.verbose ? 0 : 1);
        compiler.setLog(objects.dumpLog.get(), options.dumpTrees);
    }

    progress.line(" > Initializing compiler");
    Result initialized = compiler.initialize(0);
    if (initialized.failed())
        return initialized;

    progress.line(" > Parsing input");
    ValueResult<ParseDataPtr> parsed = compiler.parse(objects.sourceLines[0]);
    if (parsed.failed())
        return parsed.result;
    objects.parseData = std::move(parsed.value);
    if (!objects.parseData)
        return Result(-1, "The compiler returned no parse data");
    compiler.releaseStorage();
    // The parse data of both languages holds copies of the texts it needs.
    if (!options.debug)
        releaseSourceTexts(objects);

    progress.line(" > Compiling input");
    objects.program = ExecutableData{};
    objects.compileInfo = std::make_unique<CompileInfo>();
    return compiler.compile(*objects.parseData, objects.program, objects.compileInfo.get());
}

// Writes the parameters into the loaded program. A global receives an integer value
// in its 8 data bytes (nothing when they lie outside the data segment); a name of an
// integer register of the assembler sets that register, which keeps its value into
// the run.
Result writeParameters(const CommandLineOptions& options, const CompileInfo& info, VirtualMachine& machine)
{
    // Parameters are applied in the order given, so for a repeated name the last value stays. A
    // failure ends the loop with the earlier values already written, and execute() then returns
    // without starting the program.
    for (const Parameter& parameter : options.parameters)
    {
        const std::optional<Operand> found = info.findVariable(parameter.name);
        if (!found || (found->kind != OperandKind::Data && found->kind != OperandKind::Register))
            return Result(-1, "Input parameter is not present: " + parameter.name);
        const Operand& variable = *found;
        const ValueType type = parameter.value.type;
        // Only 64-bit integer variables can be set, and only from integer values. A parameter such
        // as y:float=1.5 parses on the command line but is refused here, even if y exists.
        if (variable.type != OperandType::I64 || (type != ValueType::Int && type != ValueType::Int64))
            return Result(-1, "Input parameter is not compatible with execution type: " + parameter.name);
        // A 32-bit value is widened with its sign, so z:int=-3 writes -3 as a 64-bit number.
        const int64_t value =
            type == ValueType::Int ? static_cast<int64_t>(parameter.value.intValue) : parameter.value.int64Value;
        if (variable.kind == OperandKind::Register)
        {
            // The operand's value serves as the index into the register array here, hence the
            // range check before the write.
            if (variable.value >= 0 && variable.value < kIntegerRegisterCount)
                machine.ix[variable.value] = value;
        }
        else
        {
            machine.writeData(variable.value, value);
        }
    }
    return Result();
}

// Loads the program, writes the parameters, picks a fetcher, runs, and then prints the outputs.
// The parameters have to follow the load, because they go into the data segment and registers of
// the loaded machine. A failure at any step returns at once, so no outputs are printed after a
// failed run.
Result execute(const CommandLineOptions& options, RunObjects& objects, const Progress& progress)
{
    ExecutableData& program = objects.program;
    // This has to come before the assignment below, which overwrites the compiled stack size;
    // afterwards both numbers would be the same.
    if (progress.enabled())
        progress.stampedStream() << " > Loading execution (min-stack: " << program.stackSize
                                 << ", stack: " << options.stackSize << ")" << std::endl;
    // The command line decides the stack size; the compiled value is only shown.
    program.stackSize = static_cast<int64_t>(options.stackSize);

    // The same flags go to load() and to execute(), so the two calls agree on whether verification
    // was asked for.
    const uint32_t flags = options.verify ? (LoadFlags::ZeroMemory | LoadFlags::Verify) : LoadFlags::ZeroMemory;
    objects.machine = std::make_unique<VirtualMachine>();
    VirtualMachine& machine = *objects.machine;
    Result loaded;
    if (machine.load(loaded, program, flags).failed())
        return loaded;

    Result written = writeParameters(options, *objects.compileInfo, machine);
    if (written.failed())
        return written;

    progress.line(" > Starting execution");
    // A second, non-owning pointer to the fetcher, set only in the profiling branch. It gives
    // access to the counters, which the base type in objects.fetcher is not used for.
    ProfilerInstructionFetcher* profiler = nullptr;
    // Debugging takes precedence: with both debug and profile set, the debugger runs and no counts
    // are printed.
    if (options.debug)
    {
        auto debugger = std::make_unique<AssemblyDebugFetcher>(std::cout, std::cin);
        Result sourced;
        if (debugger->loadSource(sourced, program, objects.compileInfo.get(), objects.parseData.get()).failed())
        {
            // The debugger is handed to objects on failure too, so it is released in the same
            // order as after a full run.
            objects.fetcher = std::move(debugger);
            return sourced;
        }
        objects.fetcher = std::move(debugger);
        progress.line(" > Starting debugger");
    }
    else if (options.profile && options.verbose)
    {
        // Profiling is chosen only together with verbose; with profile alone the plain fetcher
        // below is used and no counts appear.
        auto profiling = std::make_unique<ProfilerInstructionFetcher>();
        // The pointer must be taken before the move, which leaves the local unique_ptr null.
        profiler = profiling.get();
        objects.fetcher = std::move(profiling);
    }
    else
    {
        objects.fetcher = std::make_unique<InstructionFetcher>();
    }

    Result executed;
    if (machine.execute(executed, *objects.fetcher, 0, flags).failed())
        return executed;

    progress.line(" > Ending execution");
    if (profiler != nullptr)
    {
        std::cout << " > Executed instructions: " << profiler->getInstructionCount() << std::endl;
        std::cout << " > Maximum stack size:    " << profiler->getMaxStackSize() << std::endl;
    }

    if (!options.outputs.empty())
    {
        OutputSource source;
        source.dataBase = machine.dataBase;
        // Without a data segment the size is set to 0 as well, so that the pair stays consistent
        // for printOutputs.
        source.dataSize = machine.dataBase != nullptr ? machine.program.dataSize : 0;
        source.integerRegisters = machine.ix;
        source.floatLanes = machine.fx;
        Result printed = printOutputs(std::cout, options.outputs, *objects.compileInfo, source, options.verbose);
        if (printed.failed())
            return printed;
    }
    return Result();
}

}  // namespace

Result& decompile(Result& out, const CommandLineOptions& options, const ExecutableData& program, CompileInfo* info,
                  CompilerBase* compiler, Timestamp& stamp)
{
    // Built on the caller's stamp, so these lines continue the same progress output as those of
    // run().
    const Progress progress(options.verbose, stamp);
    progress.line(" > Decompiling binary");
    progress.rule('-');
    const DisassemblyOptions disassembly = disassemblyOptionsForLevel(options.level);
    // Below level 1 the disassembler gets a null pointer instead of the compile information, even
    // if the caller passed one.
    disassembleExecutable(out, program, std::cout, disassembly, options.level >= 1 ? info : nullptr, compiler);
    // The listing is flushed before the closing lines, which are printed whatever the result; the
    // caller learns of a failure from out.
    std::cout.flush();
    progress.rule('-');
    progress.line(" > Decompilation finished");
    return out;
}

namespace
{

// Set by leaveRunObjectsToProcessExit. The pointer is volatile so that the store
// that keeps the objects reachable is never optimised away.
bool leaveObjectsToProcessExit = false;
RunObjects* volatile objectsLeftToProcessExit = nullptr;

Result runSteps(const CommandLineOptions& options, RunObjects& objects)
{
    Timestamp stamp = kProgressStamp;
    const Progress progress(options.verbose, stamp);

    progress.line(" > Program start");
    progress.rule('=');

    Result read = readInputFiles(options, objects, progress);
    if (read.failed())
        return read;
    if (objects.sourceLines.empty())
        return Result(-1, "Empty input file list");
    if (progress.enabled())
        listParameters(options, progress);

    Result compiled = compileFirstFile(options, objects, progress);
    if (compiled.failed())
        return compiled;
    if (!options.debug)
    {
        objects.parseData.reset();
        releaseSourceTexts(objects);
        objects.compiler->releaseStorage();
    }

    switch (options.mode)
    {
        case ExecutionMode::CompileInfo:
        {
            Result reported;
            return printCompileInfo(reported, options, objects.program, *objects.compileInfo);
        }
        case ExecutionMode::Disassemble:
        {
            Result disassembled;
            return decompile(disassembled, options, objects.program, objects.compileInfo.get(),
                             objects.compiler.get(), stamp);
        }
        default:
            return execute(options, objects, progress);
    }
}

}  // namespace

void leaveRunObjectsToProcessExit()
{
    leaveObjectsToProcessExit = true;
}

Result run(const CommandLineOptions& options)
{
    auto objects = std::make_unique<RunObjects>();
    Result result = runSteps(options, *objects);
    // Only a run that returns leaves its objects; one that throws (out of memory)
    // releases them on the way out.
    if (leaveObjectsToProcessExit && objectsLeftToProcessExit == nullptr)
        objectsLeftToProcessExit = objects.release();
    return result;
}
