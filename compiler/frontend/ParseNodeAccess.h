// What the syntax-tree build reads of a parse node, for both forms of parse tree:
// ParseTreeNode objects (the tree dumps need) and the compact tree the compiler
// builds from otherwise. Both answer alike for the same parse, so the build decides
// alike on either.
#pragma once

#include <cstdint>

#include "core/SmallVector.h"
#include "core/Value.h"
#include "parser/ParseTree.h"
#include "parser/ParseTreeCompact.h"

// A node of a ParseTreeNode tree; may be null (trees made by hand).
class PointerParseNode {
public:
    PointerParseNode(const ParseTreeNode* node = nullptr) : node_(node) {}

    bool isNull() const { return node_ == nullptr; }
    int32_t id() const { return node_->id; }
    uint32_t childCount() const { return node_->children.size(); }
    bool hasChildren() const { return !node_->children.empty(); }
    PointerParseNode child(uint32_t position) const { return node_->children[position]; }
    bool hasSingleChild() const { return node_->children.size() == 1; }
    PointerParseNode onlyChild() const { return node_->children[0]; }
    // Appends the children, the last one first.
    template <uint32_t N>
    void appendChildrenReversed(SmallVector<PointerParseNode, N>& out) const {
        for (uint32_t i = node_->children.size(); i-- > 0;) out.pushBack(node_->children[i]);
    }
    SourceLocation begin() const { return node_->begin; }
    SourceLocation end() const { return node_->end; }
    const Value& value() const { return node_->value; }
    bool hasValue() const { return !node_->value.isNone(); }
    // The text of a String value, else null.
    const SharedStringRef* stringText() const {
        return node_->value.type == ValueType::String ? &node_->value.stringValue : nullptr;
    }
    // The identity by which build contexts know the node that made them.
    const void* key() const { return node_; }
    const ParseTreeNode* pointer() const { return node_; }

    // A build that was given the tree lets each node go as soon as it is done with it.
    void releaseValue() const { const_cast<ParseTreeNode*>(node_)->value = Value(); }
    void releaseChildren() const { const_cast<ParseTreeNode*>(node_)->children.clearAndRelease(); }

private:
    const ParseTreeNode* node_;
};

// A node of a CompactParseTree; null only when made empty.
class CompactParseNode {
public:
    CompactParseNode() = default;
    CompactParseNode(CompactParseTree* tree, CompactParseTree::NodeIndex index) : tree_(tree), index_(index) {}

    bool isNull() const { return tree_ == nullptr; }
    int32_t id() const { return tree_->id(index_); }
    uint32_t childCount() const { return tree_->childCount(index_); }
    bool hasChildren() const { return tree_->subtreeSize(index_) > 1; }
    CompactParseNode child(uint32_t position) const { return {tree_, tree_->child(index_, position)}; }
    bool hasSingleChild() const { return tree_->hasSingleChild(index_); }
    CompactParseNode onlyChild() const { return {tree_, index_ - 1}; }  // the last child is just before
    // Appends the children, the last one first (the order a compact tree finds them in).
    template <uint32_t N>
    void appendChildrenReversed(SmallVector<CompactParseNode, N>& out) const {
        tree_->forEachChildBackward(index_, [&](CompactParseTree::NodeIndex child) {
            out.pushBack(CompactParseNode(tree_, child));
        });
    }
    SourceLocation begin() const { return tree_->begin(index_); }
    SourceLocation end() const { return tree_->end(index_); }
    Value value() const { return tree_->value(index_); }
    bool hasValue() const { return tree_->hasValue(index_); }
    const SharedStringRef* stringText() const { return tree_->stringText(index_); }
    // Node indices as identities: only ever compared with keys of the same tree.
    const void* key() const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(index_) + 1); }

    // A build that was given the tree gives back its storage as it goes: a leaf
    // done with, and all before it; a subtree done with.
    void releaseValue() const { tree_->releaseBefore(index_); }
    void releaseChildren() const { tree_->releaseThrough(index_); }

private:
    CompactParseTree* tree_ = nullptr;
    CompactParseTree::NodeIndex index_ = 0;
};
