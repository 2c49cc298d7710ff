// What a generated statement asks of the compiler's registers, so that the generator
// stays inside the language's limits: the compiler has no spilling (16 integer registers
// and 48 float lanes), and a statement whose estimate is too large gets a spill area,
// which it cannot combine with a return inside it.
#pragma once

#include "tests/differential/ProgramModel.h"

namespace differential {

struct RegisterCount {
    int integers = 0;
    int lanes = 0;
};

// Registers an expression holds at its peak while it is computed (without folding): its
// own result register, claimed first, plus for each operand in turn what the operand
// needs while the results of the operands before it stay live. A construction claims
// its register even when it is folded, and so does the int(...) or float(...) the
// printer puts around a literal whose class differs from the literal context
// (`contextFloat`, see ProgramPrinter.h). The larger need of the two input forms.
RegisterCount expressionNeed(const Expr& expr, const Program& program, bool contextFloat);

// The compiler's per-statement estimate, as it is without folding: per depth of the
// syntax tree below the statement, at least one integer register and three lanes for a
// binary operator, the result register of a call or return; summed over the depths,
// plus the registers in which calls return. Literals that print as operators (the most
// negative integer, infinities and NaN) count at two depths, for the form in which they
// are wrapped. The compiler counts a folded subtree as one operand, so its estimate is
// never above this one: a statement this one lets through fits the compiler's too.
struct StatementEstimate {
    RegisterCount registers;
    bool containsReturn = false;
    bool fitsWithoutSpill() const { return registers.integers <= 16 && registers.lanes <= 48; }
};
StatementEstimate estimateStatement(const Stmt& statement, const Program& program, Type returnType);
StatementEstimate estimateGlobalInitializer(const GlobalItem& item, const Program& program);

}  // namespace differential
