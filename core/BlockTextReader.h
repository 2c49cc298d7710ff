// Reads block-structured text (see core/BlockText.h) into a list of blocks.
#pragma once

#include "core/BlockText.h"

#include <vector>

class BlockTextReader
{
public:
    // The reader uses the format's flags, separator, terminator and assignment.
    explicit BlockTextReader(const BlockTextFormat& format = BlockTextFormat()) : format_(format) {}

    // Replaces the blocks with those of the text. A null or empty text, or one that
    // cannot be cut into blocks, leaves them as they were; when a block fails to
    // parse, the blocks before it remain.
    BlockTextResult parse(const char* text);

    // Parses the whole file (up to its first zero byte, if any). A missing path or
    // an unreadable file leaves the blocks as they were.
    BlockTextResult load(const char* path);

    const std::vector<TextBlock>& blocks() const { return blocks_; }
    const BlockTextFormat& format() const { return format_; }
    void setFormat(const BlockTextFormat& format) { format_ = format; }

private:
    BlockTextFormat format_;
    std::vector<TextBlock> blocks_;  // of the last parse
};
