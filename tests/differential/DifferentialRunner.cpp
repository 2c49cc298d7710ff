// The differential runs: source text through the compiler's public interface (parse,
// compile), the program through VirtualMachine::load and execute, the globals read back
// by name.
#include "tests/differential/DifferentialRunner.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/LanguageCompiler.h"
#include "tests/differential/ProgramPrinter.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/VirtualMachine.h"

namespace differential {

namespace {

// Stops a run after a fixed number of instructions, so that a miscompiled loop ends.
class CountingFetcher : public InstructionFetcher {
public:
    explicit CountingFetcher(int64_t budget) : budget(budget) {}

    // The count goes up before the comparison, so a budget of 3 lets three calls through and the
    // fourth sets the flag and returns -1 in place of a next instruction. Within the budget the
    // choice of instruction is left to the base class.
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        if (++executed > budget) {
            exhausted = true;
            return -1;
        }
        return InstructionFetcher::next(current, proposed, left, right);
    }

    int64_t budget;
    int64_t executed = 0;
    // Kept apart from the run's Result, so that check can tell a run that was cut off from one
    // that failed.
    bool exhausted = false;
};

const char* styleName(InputStyle style) { return style == InputStyle::Parameters ? "parameters" : "literals"; }

// The template argument has to follow v.type, since it selects the setVariable instantiation;
// integers come from value.integer, the other types from the first lanes.
Result writeInput(VirtualMachine& machine, const CompileInfo& info, const Variable& v) {
    const Value& value = v.inputValue;
    switch (v.type) {
        case Type::Int: return machine.setVariable<int64_t>(v.name, info, value.integer);
        case Type::Float: return machine.setVariable<float>(v.name, info, value.lanes[0]);
        case Type::Vec2: return machine.setVariable<Vec2>(v.name, info, Vec2(value.lanes[0], value.lanes[1]));
        case Type::Vec3:
            return machine.setVariable<Vec3>(v.name, info, Vec3(value.lanes[0], value.lanes[1], value.lanes[2]));
    }
    return Result(-1, "unknown type");
}

// The global's value after the run, or the failure of reading it.
Result readGlobal(const VirtualMachine& machine, const CompileInfo& info, const Variable& v, Value& out) {
    // Each case fills out before returning the read's result, so after a failure out holds
    // whatever came with it and the caller must look at the Result first.
    switch (v.type) {
        case Type::Int: {
            ValueResult<int64_t> r = machine.getVariable<int64_t>(v.name, info);
            out = Value::ofInt(r.value);
            return r.result;
        }
        case Type::Float: {
            ValueResult<float> r = machine.getVariable<float>(v.name, info);
            out = Value::ofFloat(r.value);
            return r.result;
        }
        case Type::Vec2: {
            ValueResult<Vec2> r = machine.getVariable<Vec2>(v.name, info);
            out = Value::ofVec2(r.value.x, r.value.y);
            return r.result;
        }
        case Type::Vec3: {
            ValueResult<Vec3> r = machine.getVariable<Vec3>(v.name, info);
            out = Value::ofVec3(r.value.x, r.value.y, r.value.z);
            return r.result;
        }
    }
    return Result(-1, "unknown type");
}

// Compared as a prefix of the compiler's message. The two texts have to stay in step, otherwise a
// program under register pressure is reported as a compile failure instead of being skipped.
constexpr std::string_view kOutOfRegisters = "Could not find free register";

// One way of running the executable: flags goes to both load and execute, and counted selects the
// fetcher with the instruction budget.
struct RunKind {
    const char* name;
    uint32_t flags;
    bool counted;
};

// The counted run comes first on purpose: the plain run has no limit, so a program that does not
// end must be reported before the plain run is reached.
constexpr RunKind kRuns[3] = {
    {"counted run", LoadFlags::ZeroMemory, true},
    {"plain run", LoadFlags::ZeroMemory, false},
    {"verified run", LoadFlags::ZeroMemory | LoadFlags::Verify, true},
};

}  // namespace

GeneratedCase makeCase(uint64_t seed) {
    GeneratorSettings settings;
    // Seeds 7, 17, 27 and so on take this branch; seed 1234 leaves remainder 4 and keeps the
    // default settings.
    if (seed % 10 == 7) {
        settings.registerPressure = true;
        settings.maxExpressionDepth = 7;
    }
    return makeCase(seed, settings);
}

GeneratedCase makeCase(uint64_t seed, const GeneratorSettings& settings) {
    GeneratedCase generated;
    generated.seed = seed;
    generated.registerPressure = settings.registerPressure;
    // The loop has no limit of its own and ends with the first program that finishes or shows a
    // generator fault, which is kept so that check can report it. The multiplier keeps
    // neighbouring seeds apart: with plain addition, seed 1 at attempt 1 would be the same program
    // as seed 2 at attempt 0. The product wraps as unsigned arithmetic.
    for (int attempt = 0;; ++attempt) {
        // Each attempt is a program of its own, fixed by the seed and the attempt number.
        generated.program = generateProgram(seed * 0x100000001B3ull + static_cast<uint64_t>(attempt), settings);
        generated.expected = evaluateProgram(generated.program);
        generated.attempts = attempt;
        const Evaluation::Status status = generated.expected.status;
        if (status == Evaluation::Status::Finished || status == Evaluation::Status::GeneratorFault) break;
    }
    return generated;
}

// Defined here because the header only declares LanguageCompiler, and destroying the unique_ptr
// needs the complete type.
DifferentialRunner::DifferentialRunner() = default;
DifferentialRunner::~DifferentialRunner() = default;

// Has to succeed before the first check, which uses the compiler pointer without testing it.
Result DifferentialRunner::initialize() {
    compiler = std::make_unique<LanguageCompiler>();
    return compiler->initialize(0);
}

std::string DifferentialRunner::check(const Program& program, const Evaluation& expected, bool registerPressure) {
    // A faulty program has no reference values to compare with, so it is reported before anything
    // is compiled.
    if (expected.status == Evaluation::Status::GeneratorFault) {
        return "generator fault: " + expected.fault + "\n" + printProgram(program, InputStyle::Parameters);
    }
    for (InputStyle style : {InputStyle::Parameters, InputStyle::Literals}) {
        const std::string text = printProgram(program, style);
        auto failure = [&](const std::string& what) {
            std::ostringstream out;
            out << "inputs as " << styleName(style) << ": " << what << "\n--- program ---\n" << text;
            return out.str();
        };

        SourceLines lines;
        Result split;
        if (splitSourceLines(split, lines, text).failed()) return failure("split failed: " + split.message);
        ValueResult<ParseDataPtr> parsed = compiler->parse(lines);
        if (parsed.failed()) return failure("parse failed: " + parsed.result.message);
        ExecutableData executable;
        CompileInfo info;
        Result compiled = compiler->compile(*parsed.value, executable, &info);
        if (compiled.failed()) {
            // The skip covers one printed form, and the loop goes on to the other, so a single
            // program can add 2 to the counter.
            if (registerPressure && compiled.message.starts_with(kOutOfRegisters)) {
                ++skippedForRegisters;
                continue;
            }
            return failure("compile failed: " + compiled.message);
        }
        // Raises a smaller stack size to 262144 and leaves a larger one as compiled. It is done
        // once, before the three runs share the executable.
        executable.stackSize = std::max<int64_t>(executable.stackSize, 256 * 1024);

        for (const RunKind& run : kRuns) {
            auto runFailure = [&](const std::string& what) { return failure(std::string(run.name) + ": " + what); };
            // A new machine for each run, so no global value carries over from the run before.
            VirtualMachine machine;
            Result loaded;
            if (machine.load(loaded, executable, run.flags).failed()) return runFailure("load failed: " + loaded.message);
            // Inputs are written after load and before execute. In the literal form their values
            // are already part of the program text.
            if (style == InputStyle::Parameters) {
                for (const Variable& v : program.variables) {
                    if (v.kind != VarKind::Input) continue;
                    Result written = writeInput(machine, info, v);
                    if (written.failed()) return runFailure("writing input " + v.name + ": " + written.message);
                }
            }
            CountingFetcher counted(instructionBudget);
            InstructionFetcher plain;
            InstructionFetcher& fetcher = run.counted ? static_cast<InstructionFetcher&>(counted) : plain;
            Result executed;
            machine.execute(executed, fetcher, 0, run.flags);
            // Tested before the execution result, so an endless loop is named as such whatever
            // execute reports. In a plain run the counting fetcher is unused and the flag stays
            // false.
            if (counted.exhausted) return runFailure("did not end within the instruction budget");
            if (executed.failed()) return runFailure("execution failed: " + executed.message);

            // The position in program.variables is also the index into expected.globals, so both
            // must keep the same order.
            for (size_t id = 0; id < program.variables.size(); ++id) {
                const Variable& v = program.variables[id];
                // In the literal form an input is not a global of the program, so there is nothing
                // to read back by name.
                if (!isGlobalKind(v.kind) || (v.kind == VarKind::Input && style == InputStyle::Literals)) continue;
                Value actual;
                const Result read = readGlobal(machine, info, v, actual);
                if (read.failed()) return runFailure("reading " + v.name + ": " + read.message);
                const Value& want = expected.globals[id];
                if (!sameValue(actual, want)) {
                    // DifferentialTest.cpp recognises a wrong value by the pieces ": global " and
                    // ", expected " in this text; a new wording there or here would switch off the
                    // reduction.
                    return runFailure("global " + v.name + " is " + valueText(actual) + ", expected " +
                                      valueText(want));
                }
            }
        }
    }
    return {};
}

}  // namespace differential
