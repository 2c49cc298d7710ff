// Writes blocks as block-structured text (see core/BlockText.h) into memory, to be
// read as a string or saved to a file.
#pragma once

#include "core/BlockText.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class BlockTextWriter
{
public:
    explicit BlockTextWriter(const BlockTextFormat& format) : format_(format) {}

    // "type name {", the properties, "}". With NestedNames, properties whose name
    // holds the separator are written last, as nested blocks. An empty type writes
    // nothing.
    void writeBlock(const TextBlock& block);
    // A "//" comment with Formatted (a "/* */" one for a text of several lines),
    // else a "/* */" comment with its line breaks removed.
    void writeComment(const std::string& text);
    // '\n', whatever the format.
    void writeNewline();

    // Everything written so far.
    std::string text() const { return out_.str(); }
    // Writes the text to the file; false for a missing path or a failed write.
    bool save(const char* path) const;

    // Building pieces.
    // levels x indentWidth indentCharacters (nothing without an indent character).
    void writeIndentation(int32_t levels);
    // name, the assignment (with spacing), value, terminator; no indentation, no line break.
    void writeAssignment(std::string_view name, std::string_view value);
    // An indented assignment and a line break. At level 1 with NestedNames a name
    // holding the separator belongs to writeNested and writes nothing here.
    void writeProperty(std::string_view name, std::string_view value, int32_t level);
    // The pairs, sorted by name and value, as nested blocks by the parts of their names.
    void writeNested(std::vector<BlockProperty> pairs);

private:
    bool has(uint8_t flag) const { return (format_.flags & flag) != 0; }
    // '\n' and a flush with Formatted, nothing otherwise.
    void writeLineBreak();
    void writeAssignmentCharacter();

    BlockTextFormat format_;
    std::ostringstream out_;
};
