// The base of every syntax-tree node: kind, flags, owned children, and the virtual
// slots through which the compile walk lets a node emit its own code.
//
// Storage: a node is either on the heap or in an AstNodePool. The front end places
// every node of a built tree except the root in one pool, which the root scope
// holds, so a tree costs a handful of allocations and is released in one go.
// Deleting a heap node destroys it and the heap nodes below it; deleting a pooled
// node does nothing, as its pool destroys all its nodes (and any heap node hanging
// below one) when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "compiler/ast/ChildList.h"
#include "compiler/ast/NodeKind.h"
#include "core/Arena.h"
#include "compiler/codegen/CodegenTypes.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/Instruction.h"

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
    void appendChild(BaseNode* node) {
        if (node != nullptr && !node->inPool_) holdsHeapChild_ = true;
        children.pushBack(node);
    }

    bool inPool() const { return inPool_; }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
    // A heap node is destroyed and freed; a pooled node is left to its pool.
    static void operator delete(BaseNode* node, std::destroying_delete_t) {
        if (node->inPool_) return;
        node->~BaseNode();
        ::operator delete(static_cast<void*>(node));
    }

    // Owned, in source order. Its padding is not kept: the next fields, of this
    // class and of the node classes, sit right after its data, so that a node's own
    // small fields share the eight bytes behind it with the kind and the flags.
    [[no_unique_address]] ChildList children;
    NodeKind kind;
    uint8_t flags = 0;  // NodeFlags

protected:
    // Deletes every heap descendant, last child first, without recursion, and
    // leaves pooled ones to their pool; leaves no children.
    void deleteDescendants();

private:
    friend class AstNodePool;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    bool inPool_ : 1 = false;
    bool holdsHeapChild_ : 1 = false;  // set by appendChild; a pool looks below such nodes only
};

// The nodes of one built tree, placed one after another in an arena. The pool
// destroys every node it made when it goes, in storage order rather than by
// walking the tree (each node's kind tells its size, so the nodes need no list),
// and first deletes the heap nodes that hang below its nodes.
class AstNodePool {
public:
    explicit AstNodePool(std::shared_ptr<ArenaBlockCache> blocks = nullptr) : arena_(std::move(blocks)) {}
    ~AstNodePool();
    AstNodePool(const AstNodePool&) = delete;
    AstNodePool& operator=(const AstNodePool&) = delete;

    // A new node of class T in the pool: one of the node classes, whose size
    // nodeClassSize gives by its kind.
    template <typename T>
    T* create() {
        static_assert(alignof(T) <= kNodeAlignment && sizeof(T) % kNodeAlignment == 0,
                      "pooled nodes lie back to back");
        T* node = new (arena_.allocate(sizeof(T), kNodeAlignment)) T();
        node->inPool_ = true;
        ++count_;
        return node;
    }

    // Nodes made so far.
    size_t size() const { return count_; }

private:
    static constexpr size_t kNodeAlignment = 8;
    template <typename Visit>
    void forEachNode(Visit&& visit);

    Arena arena_;  // holds nothing but nodes
    size_t count_ = 0;
};

// The byte size of the node class of a kind (0 for a kind no class has).
size_t nodeClassSize(NodeKind kind);

// One line per node in pre-order: an indent unit ("|" and indentWidth blanks) per
// depth, "+[kind] " and the node's describe text. Iterative, any depth.
void dumpAST(std::ostream& out, const BaseNode* root, int32_t indentWidth);

}  // namespace CompilerAST
