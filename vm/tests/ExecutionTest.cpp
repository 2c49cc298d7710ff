// Execution of assembled programs: the semantics of the opcodes, control flow and
// the stack, and the refusal of malformed programs.
#include <gtest/gtest.h>

#include "vm/tests/MachineTestSupport.h"

using machine_test::MachineRun;

TEST(ExecutionTest, SumLoop) {
    MachineRun r;
    machine_test::run(r, R"(
        mov ix1 10
    loop:
        dec ix1
        add sum ix1
        jne loop ix1
    )");
    EXPECT_FALSE(r.execution.failed()) << r.execution.message;
    EXPECT_EQ(r.integer("sum"), 45);
}
