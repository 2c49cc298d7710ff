// The variables of the scopes, functions and loops on the compile walk's path, by
// name: for each name the chain of its bindings, innermost first. A lookup takes the
// first binding of the chain instead of searching every enclosing context's table,
// so it costs the same however deep the contexts nest. Bindings enter as the
// contexts declare variables and leave when their context ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"

namespace CompilerAST {

class CompilationContext;

struct ScopeBinding {
    const CompilationContext* owner = nullptr;
    Operand operand;          // as the owner's table stores it
    int32_t nameSlot = -1;    // the chain it belongs to
    int32_t hidden = -1;      // the next binding of the same name further out
    int32_t ownerOlder = -1;  // the owner's binding entered before this one
};

// Serves the contexts of one path from the root (each one's parent the next one out,
// the deepest the last one made): what a walk holds at any time. Contexts are told
// apart by their depth below the root.
class ScopeBindings {
public:
    // Enters the owner's variable; it hides the name's bindings of contexts further out.
    void bind(CompilationContext& owner, std::string_view name, const Operand& operand);
    // The name's innermost binding owned by a context at most depth levels below the
    // root, or null.
    const ScopeBinding* find(std::string_view name, uint32_t depth) const;
    // Removes every binding the owner entered.
    void unbindAll(CompilationContext& owner);

private:
    int32_t allocate();

    std::unordered_map<std::string, int32_t, TextKeyHash, std::equal_to<>> slots_;  // name -> chain
    std::vector<int32_t> innermost_;                                                 // chain -> first binding
    std::vector<ScopeBinding> bindings_;
    std::vector<int32_t> free_;  // entries of bindings_ that are ready for reuse
};

}  // namespace CompilerAST
