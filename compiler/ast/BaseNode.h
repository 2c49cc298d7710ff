// The base of every syntax-tree node: kind, flags, owned children, and the virtual
// slots through which the compile walk lets a node emit its own code.
//
// Storage: a node is either on the heap or in an arena. The front end places every
// node of a built tree except the root in one arena, which the root scope holds, so
// a tree costs a handful of allocations and is released in one go. Deleting any
// node runs its destructor; only a heap node gives its memory back at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

#include "core/Arena.h"
#include "compiler/ast/NodeKind.h"
#include "compiler/codegen/CodegenTypes.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/Instruction.h"

namespace CompilerAST {

class BaseNode {
public:
    explicit BaseNode(NodeKind nodeKind) : kind(nodeKind) {}
    BaseNode(const BaseNode&) = delete;
    BaseNode& operator=(const BaseNode&) = delete;
    // Destroys the whole subtree without recursion, so deep trees cannot exhaust
    // the native stack.
    virtual ~BaseNode();

    // Called once when the parent reaches this node. Returns the node's own context
    // when its children are to be walked, or null when it has done all its work.
    virtual ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                            CompilationContext* parentContext, ChildInfo childInfo);
    // Called before each child step t = 0 .. n - 1 and once more with t = n.
    virtual Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step);
    // Called after the last step.
    virtual Result endCompilation(InstructionList& instructions, CompilationContext& context,
                                  DelayedCallList& delayedCalls);
    // The subtree's value as a Constant operand; an all-zero operand when it is not constant.
    virtual ValueResult<Operand> evaluate() const;
    // The child to compile at step t and the type expected of it.
    virtual ChildInfo nextChild(int32_t step, CompilationContext& context) const;
    // One line: the kind's text, " <GLOBAL>", " <CONST>", then a class-specific detail.
    virtual std::string describe() const;

    bool hasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    uint32_t childCount() const { return children.size(); }
    BaseNode* child(uint32_t index) const { return children[index]; }
    // Takes ownership of the node.
    void appendChild(BaseNode* node) { children.pushBack(node); }

    // A node of class T in the arena: deleting it runs its destructor, and its memory
    // goes with the arena, which must outlive it.
    template <typename T>
    static T* createIn(Arena& arena) {
        static_assert(alignof(T) <= alignof(BaseNode), "arena nodes are placed at the base's alignment");
        T* node = new (arena) T();
        node->inArena_ = true;
        return node;
    }
    bool inArena() const { return inArena_; }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t size, Arena& arena) { return arena.allocate(size, alignof(BaseNode)); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
    static void operator delete(void*, Arena&) noexcept {}
    // Destroys the node; frees its memory unless it lives in an arena.
    static void operator delete(BaseNode* node, std::destroying_delete_t) {
        const bool inArena = node->inArena_;
        node->~BaseNode();
        if (!inArena) ::operator delete(static_cast<void*>(node));
    }

    NodeKind kind;
    uint32_t flags = 0;
    SmallVector<BaseNode*, 2> children;  // owned, in source order

protected:
    // Deletes every descendant, last child first, without recursion; leaves no children.
    void deleteDescendants();

private:
    bool inArena_ = false;
};

// One line per node in pre-order: an indent unit ("|" and indentWidth blanks) per
// depth, "+[kind] " and the node's describe text. Iterative, any depth.
void dumpAST(std::ostream& out, const BaseNode* root, int32_t indentWidth);

}  // namespace CompilerAST
