// Whether execution can run off the end of a function body without a return.
#pragma once

namespace CompilerAST {

class BaseNode;

// A body (a block or a return) cannot reach its end when it is a return, or when its
// last statement is a return, a braced block that cannot reach its end, or an if
// with an else whose two branches each cannot reach their end. Iterative, any depth.
bool bodyCanReachEnd(const BaseNode& body);

}  // namespace CompilerAST
