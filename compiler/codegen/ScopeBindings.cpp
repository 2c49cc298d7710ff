#include "compiler/codegen/ScopeBindings.h"

#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

int32_t ScopeBindings::allocate() {
    if (!free_.empty()) {
        const int32_t index = free_.back();
        free_.pop_back();
        return index;
    }
    bindings_.emplace_back();
    return static_cast<int32_t>(bindings_.size() - 1);
}

void ScopeBindings::bind(CompilationContext& owner, std::string_view name, const Operand& operand) {
    auto found = slots_.find(name);
    if (found == slots_.end()) {
        found = slots_.emplace(std::string(name), static_cast<int32_t>(innermost_.size())).first;
        innermost_.push_back(-1);
    }
    const int32_t slot = found->second;
    const int32_t index = allocate();
    ScopeBinding& binding = bindings_[static_cast<size_t>(index)];
    binding.owner = &owner;
    binding.operand = operand;
    binding.nameSlot = slot;
    binding.ownerOlder = owner.newestBinding;
    owner.newestBinding = index;

    // The walk declares only in its deepest context with a table, so the new binding
    // goes first; a context further out declaring later is placed behind the deeper ones.
    int32_t* link = &innermost_[static_cast<size_t>(slot)];
    while (*link >= 0 && bindings_[static_cast<size_t>(*link)].owner->depth > owner.depth)
        link = &bindings_[static_cast<size_t>(*link)].hidden;
    binding.hidden = *link;
    *link = index;
}

const ScopeBinding* ScopeBindings::find(std::string_view name, uint32_t depth) const {
    auto found = slots_.find(name);
    if (found == slots_.end()) return nullptr;
    int32_t index = innermost_[static_cast<size_t>(found->second)];
    // Bindings of contexts deeper than the asking one belong to its descendants.
    while (index >= 0 && bindings_[static_cast<size_t>(index)].owner->depth > depth)
        index = bindings_[static_cast<size_t>(index)].hidden;
    return index >= 0 ? &bindings_[static_cast<size_t>(index)] : nullptr;
}

void ScopeBindings::unbindAll(CompilationContext& owner) {
    for (int32_t index = owner.newestBinding; index >= 0;) {
        const ScopeBinding& binding = bindings_[static_cast<size_t>(index)];
        // The owner ends after the contexts inside it: its binding is first in its chain.
        int32_t* link = &innermost_[static_cast<size_t>(binding.nameSlot)];
        while (*link != index) link = &bindings_[static_cast<size_t>(*link)].hidden;
        *link = binding.hidden;
        free_.push_back(index);
        index = binding.ownerOlder;
    }
    owner.newestBinding = -1;
}

}  // namespace CompilerAST
