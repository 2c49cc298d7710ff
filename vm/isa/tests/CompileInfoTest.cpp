// Symbol tables: storage of variables, labels, functions and register names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/isa/CompileInfo.h"

namespace {

// Exercises CompileInfo as a symbol table whose dataSize counter also hands out the addresses of
// new variables. Registering a variable reserves its slot by evaluationKind, moves the counter and
// enters the name. Functions touch the label table as well, because a definition enters a label
// made of its name and "_code". The tests build their own tables and check returned result, lookup
// and counter together, so a failure that leaves half an entry behind shows up. Order matters
// within a test, since each registration changes the addresses and errors that follow.
TEST(CompileInfo, FreshTable) {
    const CompileInfo info;
    EXPECT_TRUE(info.variables.empty());
    EXPECT_TRUE(info.labels.empty());
    EXPECT_TRUE(info.functions.empty());
    EXPECT_EQ(info.compilerKind, CompilerKind::None);
    EXPECT_EQ(info.dataSize, 0);
    EXPECT_EQ(info.evaluationKind, OperandKind::Data);
}

TEST(CompileInfo, DataStorageGrowsUpwardsWithoutAlignment) {
    CompileInfo info;
    const ValueResult<Operand> a = info.registerVariable("a", OperandType::I64);
    const ValueResult<Operand> b = info.registerVariable("b", OperandType::F32);
    const ValueResult<Operand> c = info.registerVariable("c", OperandType::F32x3);
    ASSERT_FALSE(a.failed() || b.failed() || c.failed());
    // The constructor takes value, extra, size, kind and type, and for a variable the value is its
    // address. That address is the counter before it grows: I64 fills 0 to 7, F32 8 to 11 and
    // F32x3 12 to 23. Offset 12 shows that nothing is rounded up to a multiple of 8.
    EXPECT_EQ(a.value, Operand(0, 0, 8, OperandKind::Data, OperandType::I64));
    EXPECT_EQ(b.value, Operand(8, 0, 4, OperandKind::Data, OperandType::F32));
    EXPECT_EQ(c.value, Operand(12, 0, 12, OperandKind::Data, OperandType::F32x3));
    EXPECT_EQ(info.dataSize, 24);
    EXPECT_EQ(info.findVariable("b"), b.value);
    EXPECT_FALSE(info.findVariable("d").has_value());

    // A variable of any type gets the current offset and moves nothing.
    const ValueResult<Operand> any = info.registerVariable("any", OperandType::Variable);
    ASSERT_FALSE(any.failed());
    EXPECT_EQ(any.value, Operand(24, 0, 0, OperandKind::Data, OperandType::Variable));
    EXPECT_EQ(info.dataSize, 24);
}

TEST(CompileInfo, StackStorageGrowsDownwardsAndOverflows) {
    CompileInfo info;
    info.evaluationKind = OperandKind::Stack;
    // With Stack storage the counter holds the bytes still free. A reservation subtracts its size
    // first and the remainder is the address: 16 - 8 = 8, then 8 - 8 = 0.
    info.dataSize = 16;
    EXPECT_EQ(info.reserveVariable(OperandType::I64).value, Operand(8, 0, 8, OperandKind::Stack, OperandType::I64));
    EXPECT_EQ(info.reserveVariable(OperandType::F32x2).value,
              Operand(0, 0, 8, OperandKind::Stack, OperandType::F32x2));

    // Nothing is free at 0, so an F32 would land at 0 - 4 = -4. The value stays a default Operand,
    // and the counter stays at -4, which is where the I64 registration below starts from.
    const ValueResult<Operand> overflow = info.reserveVariable(OperandType::F32);
    EXPECT_EQ(overflow.result.code, 9);
    EXPECT_EQ(overflow.result.message, "Stack overflow - attempting to use unallocated stack memory for variable");
    EXPECT_EQ(overflow.value, Operand());
    EXPECT_EQ(info.dataSize, -4);  // the shrink is not undone

    // A failed reservation inside registerVariable enters nothing.
    EXPECT_EQ(info.registerVariable("late", OperandType::I64).result.code, 9);
    EXPECT_FALSE(info.findVariable("late").has_value());
}

TEST(CompileInfo, OtherStorageKindsAreNotImplemented) {
    CompileInfo info;
    info.evaluationKind = OperandKind::Register;
    // A nonzero start makes a change in either direction visible: growing by an I64 would give 12,
    // shrinking by it -4.
    info.dataSize = 4;
    const ValueResult<Operand> reserved = info.reserveVariable(OperandType::I64);
    EXPECT_EQ(reserved.result.code, 3);
    EXPECT_EQ(reserved.result.message,
              "TODO: Not implemented functionality of \"CompileInfo::reserveVariable(..)\", unsupported evaluation type");
    EXPECT_EQ(info.dataSize, 4);
}

TEST(CompileInfo, RegistrationFailures) {
    CompileInfo info;
    // The one valid entry. It gives the duplicate and the mismatch cases a name to collide with,
    // and it accounts for the single variable and the 4 bytes expected at the end.
    ASSERT_FALSE(info.registerVariable("x", OperandType::F32).failed());
    struct Case {
        ValueResult<Operand> outcome;
        const char* message;
    };
    // The calls run while the array is initialised, in the order written, and the loop only looks
    // at the stored outcomes. They share one table, so a failing case that entered a name would
    // disturb the totals checked below.
    const Case cases[] = {
        {info.registerVariable("", OperandType::I64), "Empty string used for registering variable name"},
        {info.registerVariable("y", OperandType::Invalid), "Invalid operand type requested to be registered for: y"},
        {info.registerVariable("x", OperandType::F32), "Variable is already registered: x"},
        {info.getOrRegisterVariable("", OperandType::I64),
         "Empty string used for getting or registering variable name"},
        {info.getOrRegisterVariable("x", OperandType::I64), "Mismatching type with existing operand: x"},
        {info.getOrRegisterVariable("z", OperandType::Invalid),
         "Invalid operand type requested to be registered for: z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.result.code, 9) << c.message;
        EXPECT_EQ(c.outcome.result.message, c.message);
        EXPECT_EQ(c.outcome.value, Operand());
    }
    EXPECT_EQ(info.variables.size(), 1u);
    // A failed call that still reserved storage would show here; one leaked I64 would make this
    // 12.
    EXPECT_EQ(info.dataSize, 4);
}

TEST(CompileInfo, GetOrRegisterReturnsTheStoredVariable) {
    CompileInfo info;
    const Operand x = info.registerVariable("x", OperandType::F32x2).value;
    // For a name already present, Invalid means that no particular type is expected, and the
    // stored F32x2 operand comes back. For an absent name the same type is an error, as "z" in
    // RegistrationFailures shows.
    EXPECT_EQ(info.getOrRegisterVariable("x", OperandType::Invalid).value, x);
    EXPECT_EQ(info.getOrRegisterVariable("x", OperandType::F32x2).value, x);
    const ValueResult<Operand> y = info.getOrRegisterVariable("y", OperandType::I64);
    EXPECT_EQ(y.value, Operand(8, 0, 8, OperandKind::Data, OperandType::I64));
    // 8 bytes for x and 8 for y; the two repeated lookups reserved nothing.
    EXPECT_EQ(info.dataSize, 16);
}

TEST(CompileInfo, ExecutableVariableGrowsTheProgramData) {
    CompileInfo info;
    ASSERT_FALSE(info.registerVariable("a", OperandType::I64).failed());
    ExecutableData program;
    // A new variable is accepted only while the program's data size equals the table's counter.
    // Both are 8 here, after the I64.
    program.dataSize = 8;

    Result result;
    EXPECT_FALSE(info.getOrRegisterExecutableVariable(result, program, "b", OperandType::F32x3).failed());
    // The F32x3 starts at the old size, 8, and takes the program to 8 + 12 = 20.
    EXPECT_EQ(program.dataSize, 20);
    EXPECT_EQ(info.findVariable("b")->value, 8);

    // The existing variable: nothing moves.
    EXPECT_FALSE(info.getOrRegisterExecutableVariable(result, program, "a", OperandType::I64).failed());
    EXPECT_EQ(program.dataSize, 20);

    // The failure is reported twice: the returned object carries the code and the result argument
    // the message.
    EXPECT_EQ(info.getOrRegisterExecutableVariable(result, program, "a", OperandType::F32).code, 9);
    EXPECT_EQ(result.message, "Mismatching type with existing operand: a");

    // The program now says 4 while the table says 20, so the new name is refused before it enters
    // the table.
    program.dataSize = 4;
    info.getOrRegisterExecutableVariable(result, program, "c", OperandType::I64);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Mismatching current data size and provided compile info");
    EXPECT_FALSE(info.findVariable("c").has_value());

    // Equal sizes again, which leaves the Stack evaluation kind as the reason for the next
    // refusal.
    program.dataSize = info.dataSize;
    info.evaluationKind = OperandKind::Stack;
    EXPECT_EQ(info.getOrRegisterExecutableVariable(result, program, "c", OperandType::I64).code, 2);
}

TEST(CompileInfo, Labels) {
    CompileInfo info;
    EXPECT_FALSE(info.registerLabel("loop", 3).failed());
    const Result again = info.registerLabel("loop", 7);
    EXPECT_EQ(again.code, 9);
    EXPECT_EQ(again.message, "Label 'loop' has already been registered at: 3");
    // The refused registration leaves the first position in place; 7 does not replace 3.
    EXPECT_EQ(info.findLabel("loop"), 3);
    EXPECT_FALSE(info.findLabel("other").has_value());
    EXPECT_FALSE(info.registerLabel("", -1).failed());  // neither emptiness nor form is checked
}

TEST(CompileInfo, FunctionDeclarationThenDefinition) {
    CompileInfo info;
    const std::vector<OperandType> params = {OperandType::I64, OperandType::F32x3};

    // A code address of -1 makes this a declaration: the record is created, but it has no code
    // label and the label table stays empty. An address such as 12 below makes it a definition.
    const ValueResult<FunctionInfoPtr> declared = info.registerFunction("f", OperandType::F32, params, -1);
    ASSERT_FALSE(declared.failed());
    EXPECT_EQ(declared.value->name, "f");
    EXPECT_TRUE(declared.value->codeLabel.empty());
    // I64 and F32x3 parameters take 8 + 12 = 20 bytes.
    EXPECT_EQ(declared.value->parameterSize, 20u);
    EXPECT_EQ(declared.value->returnType, OperandType::F32);
    EXPECT_TRUE(info.labels.empty());

    const ValueResult<FunctionInfoPtr> defined = info.registerFunction("f", OperandType::F32, params, 12);
    ASSERT_FALSE(defined.failed());
    EXPECT_EQ(defined.value, declared.value);  // the same record, completed in place
    // Read through the pointer obtained from the declaration, so whoever kept that pointer sees
    // the label once the function is defined.
    EXPECT_EQ(declared.value->codeLabel, "f_code");
    EXPECT_EQ(info.findLabel("f_code"), 12);
    EXPECT_EQ(info.findFunction("f"), declared.value);
    EXPECT_EQ(info.findFunction("g"), nullptr);

    const ValueResult<FunctionInfoPtr> twice = info.registerFunction("f", OperandType::F32, params, 20);
    EXPECT_EQ(twice.result.code, 8);
    EXPECT_EQ(twice.result.message, "Function 'f' has already been defined");
    EXPECT_EQ(twice.value, nullptr);

    // Only the return type differs, I64 against F32, and that is enough to select the signature
    // message instead of the plain one.
    const ValueResult<FunctionInfoPtr> other = info.registerFunction("f", OperandType::I64, params, 20);
    EXPECT_EQ(other.result.message, "Function 'f' has already been defined with different signature.");
}

TEST(CompileInfo, FunctionRedeclarations) {
    CompileInfo info;
    const std::vector<OperandType> ints = {OperandType::I64};
    const std::vector<OperandType> floats = {OperandType::F32};
    // g is declared but not defined, so the messages below say "declared" where the previous test
    // gets "defined". Invalid is accepted as a return type.
    ASSERT_FALSE(info.registerFunction("g", OperandType::Invalid, ints, -1).failed());

    EXPECT_EQ(info.registerFunction("g", OperandType::Invalid, ints, -1).result.message,
              "Function 'g' has already been declared");
    const ValueResult<FunctionInfoPtr> changed = info.registerFunction("g", OperandType::Invalid, floats, -1);
    EXPECT_EQ(changed.result.code, 8);
    EXPECT_EQ(changed.result.message, "Function 'g' has already been declared with different signature.");

    // The table hands out its own record, so a field set through the pointer changes what the next
    // registration finds. With an opcode set, even a definition at address 3, which would
    // otherwise complete the declaration, is refused.
    FunctionInfoPtr intrinsic = info.registerFunction("abs", OperandType::I64, ints, -1).value;
    intrinsic->intrinsicOpcode = 16;
    EXPECT_EQ(info.registerFunction("abs", OperandType::I64, ints, 3).result.message,
              "Function 'abs' is an intrinsic function name and can not be overloaded");
    FunctionInfoPtr external = info.registerFunction("ext", OperandType::I64, ints, -1).value;
    // The external mark takes precedence over the duplicate check: repeating the declaration gives
    // this message and not "already been declared".
    external->externalId = 42;
    EXPECT_EQ(info.registerFunction("ext", OperandType::I64, ints, -1).result.message,
              "Function 'ext' is an externally provided function and can not be overloaded");
    // The attempt on "abs" carried a real address, so an empty table shows that its code label was
    // not entered.
    EXPECT_TRUE(info.labels.empty());
}

TEST(CompileInfo, CodeLabelTakenByALabelFailsTheDefinition) {
    CompileInfo info;
    // Plain labels and code labels share one table, so this label occupies the name that defining
    // h needs.
    ASSERT_FALSE(info.registerLabel("h_code", 2).failed());
    const ValueResult<FunctionInfoPtr> fresh = info.registerFunction("h", OperandType::I64, {}, 5);
    EXPECT_EQ(fresh.result.code, 9);
    EXPECT_EQ(fresh.result.message, "Label 'h_code' has already been registered at: 2");
    EXPECT_EQ(info.findFunction("h"), nullptr);  // nothing entered

    // A declaration needs no label and succeeds. The definition then fails on the taken name, and
    // the declared record must stay without a code label, or it would look defined.
    ASSERT_FALSE(info.registerFunction("h", OperandType::I64, {}, -1).failed());
    EXPECT_EQ(info.registerFunction("h", OperandType::I64, {}, 5).result.code, 9);
    EXPECT_TRUE(info.findFunction("h")->codeLabel.empty());
}

TEST(FunctionInfo, SignatureEquality) {
    CompileInfo info;
    const std::vector<OperandType> params = {OperandType::F32, OperandType::F32};
    FunctionInfoPtr a = info.registerFunction("a", OperandType::F32x2, params, -1).value;
    // A second table is needed because one table refuses a second function named "a". Here b is
    // defined at 4 while a is only declared, so their code labels differ.
    CompileInfo other;
    FunctionInfoPtr b = other.registerFunction("a", OperandType::F32x2, params, 4).value;
    b->intrinsicOpcode = 7;  // neither the opcode nor the code label is compared
    EXPECT_TRUE(*a == *b);
    b->externalId = 1;
    EXPECT_TRUE(*a != *b);

    // One F32x2 takes 8 bytes, as do two F32, so the parameter sizes agree and only the list of
    // types tells the signatures apart.
    FunctionInfoPtr c = other.registerFunction("c", OperandType::F32x2, std::vector<OperandType>{OperandType::F32x2},
                                               -1).value;
    c->name = "a";  // same name, result and parameter size, other types
    EXPECT_FALSE(*a == *c);
    EXPECT_EQ(a->getParameterTypes().size(), 2u);
    EXPECT_FALSE(a->isIntrinsic());
    EXPECT_TRUE(b->isExternal());
}

TEST(CompileInfo, CopyAssignmentSharesFunctionRecords) {
    CompileInfo source;
    source.registerVariable("v", OperandType::I64);
    source.registerLabel("l", 1);
    FunctionInfoPtr f = source.registerFunction("f", OperandType::I64, {}, -1).value;
    source.compilerKind = CompilerKind::Language;
    source.evaluationKind = OperandKind::Stack;

    CompileInfo copy;
    copy = source;
    // Comparing pointers shows that the record was not cloned: a change made through one table is
    // visible in the other.
    EXPECT_EQ(copy.findFunction("f"), f);
    EXPECT_EQ(copy.findLabel("l"), 1);
    // v was placed under Data storage before the kind was switched to Stack, so the counter holds
    // 8 bytes in use.
    EXPECT_EQ(copy.dataSize, 8);
    EXPECT_EQ(copy.compilerKind, CompilerKind::Language);
    EXPECT_EQ(copy.evaluationKind, OperandKind::Stack);

    // Going through a reference keeps compilers from warning about a plain self-assignment. An
    // assignment that cleared its own tables before copying would lose v here.
    CompileInfo& self = copy;
    copy = self;
    EXPECT_EQ(copy.variables.size(), 1u);
}

TEST(CompileInfo, RegisterNames) {
    CompileInfo info;
    // This takes 12 data bytes. Replacing the name later does not give them back, hence the 12 at
    // the end.
    info.registerVariable("ix3", OperandType::F32x3);  // replaced by the register
    info.registerRegisterVariables();
    // Repeating the call must change nothing, so the count below stays at 68.
    info.registerRegisterVariables();
    // 16 ix names, 48 fx names and 4 more, such as rax and rdx, that alias registers which also
    // have an ix name. The replaced ix3 counts once.
    EXPECT_EQ(info.variables.size(), 16u + 4u + 48u);
    EXPECT_EQ(info.findVariable("rax"), info.findVariable("ix0"));
    EXPECT_EQ(info.findVariable("rdx"), Operand(3, 0, 8, OperandKind::Register, OperandType::I64));
    EXPECT_EQ(info.findVariable("ix3"), Operand(3, 0, 8, OperandKind::Register, OperandType::I64));
    EXPECT_EQ(info.findVariable("ix15"), Operand(15, 0, 8, OperandKind::Register, OperandType::I64));
    EXPECT_EQ(info.findVariable("fx47"), Operand(47, 0, 4, OperandKind::Register, OperandType::F32));
    EXPECT_FALSE(info.findVariable("ix16").has_value());
    EXPECT_FALSE(info.findVariable("fx48").has_value());
    EXPECT_EQ(info.dataSize, 12);  // the counter is not touched
}

TEST(CompileInfo, SizeHelpers) {
    const OperandType types[] = {OperandType::I64, OperandType::F32, OperandType::F32x2, OperandType::F32x3,
                                 OperandType::Invalid, OperandType::Variable};
    // 8 + 4 + 8 + 12 = 32; Invalid and Variable add 0.
    EXPECT_EQ(sumOperandTypeSizes(types), 32u);
    EXPECT_EQ(sumOperandTypeSizes({}), 0u);
    // The low 16 bits select 8-byte registers and the upper 48 bits 4-byte ones. 0x30003 has bits
    // 0, 1, 16 and 17 set, which gives 2 * 8 + 2 * 4 = 24.
    EXPECT_EQ(registerMaskSize(0x30003), 24u);
    EXPECT_EQ(registerMaskSize(0), 0u);
    EXPECT_EQ(registerMaskSize(~uint64_t{0}), 16u * 8 + 48u * 4);
}

}  // namespace
