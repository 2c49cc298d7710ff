// Writing block-structured text: blocks with their plain properties, then the
// properties with nested names as nested blocks, and comments.
#include "core/BlockTextWriter.h"

#include "core/FileUtils.h"

#include <algorithm>

namespace
{

// The parts of a name between separators, empty parts included.
std::vector<std::string_view> nameParts(std::string_view name, char separator)
{
    // Both callers see at least one part, since the text after the last separator is added even
    // when empty: "a..b" gives "a", "" and "b". The parts are views into the name, so the string
    // behind it must outlive them.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = name.find(separator); at != std::string_view::npos; at = name.find(separator, start))
    {
        parts.push_back(name.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

}  // namespace

void BlockTextWriter::writeLineBreak()
{
    // Without Formatted this writes nothing, so callers need not test the flag themselves.
    if (has(BlockTextFlags::Formatted))
        out_ << '\n' << std::flush;
}

void BlockTextWriter::writeAssignmentCharacter()
{
    // A zero spacing must not reach the stream, which would write it as a zero byte.
    if (format_.spacing != '\0')
        out_ << format_.spacing << format_.assignment << format_.spacing;
    else
        out_ << format_.assignment;
}

void BlockTextWriter::writeIndentation(int32_t levels)
{
    if (format_.indentCharacter == '\0' || format_.indentWidth <= 0 || levels <= 0)
        return;
    // Multiplied in 64 bits, as the product of two large 32-bit values could overflow.
    const int64_t count = int64_t{levels} * format_.indentWidth;
    for (int64_t i = 0; i < count; ++i)
        out_ << format_.indentCharacter;
}

void BlockTextWriter::writeAssignment(std::string_view name, std::string_view value)
{
    out_ << name;
    writeAssignmentCharacter();
    out_ << value << format_.terminator;
}

void BlockTextWriter::writeProperty(std::string_view name, std::string_view value, int32_t level)
{
    // Level 1 is the block's own body, where a name with a separator belongs to writeNested;
    // deeper levels receive only the last part of a split name.
    if (level == 1 && has(BlockTextFlags::NestedNames) && name.find(format_.separator) != std::string_view::npos)
        return;
    writeIndentation(level);
    writeAssignment(name, value);
    writeLineBreak();
}

void BlockTextWriter::writeNested(std::vector<BlockProperty> pairs)
{
    // Sorting puts names with the same enclosing path next to each other, so each nested block is
    // opened once. It applies even without SortProperties.
    std::sort(pairs.begin(), pairs.end());
    // These views point into the strings of pairs, which must not be changed or reordered after
    // the sort.
    std::vector<std::string_view> open;  // the names of the open nested blocks, outermost first
    auto closeTo = [&](size_t depth) {
        for (; open.size() > depth; open.pop_back())
        {
            // Indented before the pop, so the brace lines up with the line that opened the block.
            writeIndentation(static_cast<int32_t>(open.size()));
            out_ << '}' << format_.terminator;
            writeLineBreak();
        }
    };
    for (const BlockProperty& pair : pairs)
    {
        const std::vector<std::string_view> parts = nameParts(pair.first, format_.separator);
        const size_t pathLength = parts.size() - 1;
        // Only the blocks that differ from the previous name are closed and opened. With a.b.x
        // followed by a.c, open is {a, b} and the new path is {a}: common is 1, b is closed, and c
        // is written inside a at level 2.
        size_t common = 0;
        while (common < open.size() && common < pathLength && open[common] == parts[common])
            ++common;
        closeTo(common);
        for (size_t i = common; i < pathLength; ++i)
        {
            open.push_back(parts[i]);
            writeIndentation(static_cast<int32_t>(open.size()));
            out_ << parts[i];
            writeAssignmentCharacter();
            out_ << '{';
            writeLineBreak();
        }
        writeProperty(parts.back(), pair.second, static_cast<int32_t>(open.size()) + 1);
    }
    closeTo(0);
}

void BlockTextWriter::writeBlock(const TextBlock& block)
{
    // A block without a type writes nothing; the reader would reject its header.
    if (block.type.empty())
        return;
    out_ << block.type << ' ';
    if (!block.name.empty())
        out_ << block.name << ' ';
    out_ << '{';
    writeLineBreak();

    std::vector<BlockProperty> sorted;
    const std::vector<BlockProperty>* properties = &block.properties;
    if (has(BlockTextFlags::SortProperties))
    {
        // Sorts a copy, because the caller's block is const and keeps its order.
        sorted = block.properties;
        std::sort(sorted.begin(), sorted.end());
        properties = &sorted;
    }
    // Nested names are held back until the plain properties are written, since writeNested needs
    // them all together to group them.
    std::vector<BlockProperty> nested;
    for (const BlockProperty& property : *properties)
    {
        if (has(BlockTextFlags::NestedNames) && property.first.find(format_.separator) != std::string::npos)
            nested.push_back(property);
        else
            writeProperty(property.first, property.second, 1);
    }
    if (!nested.empty())
        writeNested(std::move(nested));

    out_ << '}';
    if (has(BlockTextFlags::Formatted))
        writeLineBreak();
    else
        out_ << ' ';
}

void BlockTextWriter::writeComment(const std::string& text)
{
    const bool severalLines = text.find_first_of("\r\n") != std::string::npos;
    if (!has(BlockTextFlags::Formatted))
    {
        // With no line breaks, a "//" comment would swallow whatever is written after it, so the
        // closed form is used. Line breaks in the text are dropped without a replacement: "a\nb"
        // becomes "ab".
        out_ << "/*";
        if (format_.spacing != '\0')
            out_ << ' ';
        for (char c : text)
            if (c != '\r' && c != '\n')
                out_ << c;
        if (format_.spacing != '\0')
            out_ << ' ';
        out_ << "*/";
    }
    else if (severalLines)
    {
        // A "//" comment would end at the first line break and leave the rest of the text to be
        // read as block content.
        out_ << "/*";
        writeLineBreak();
        out_ << text;
        writeLineBreak();
        out_ << "*/";
        writeLineBreak();
    }
    else
    {
        out_ << "// " << text;
        writeLineBreak();
    }
}

void BlockTextWriter::writeNewline()
{
    // Unlike writeLineBreak, this ignores Formatted.
    out_ << '\n' << std::flush;
}

bool BlockTextWriter::save(const char* path) const
{
    if (path == nullptr || *path == '\0')
        return false;
    // Writes everything gathered so far and leaves it in place, so more can be added and saved
    // again.
    return writeFile(out_.str(), path) == kFileOk;
}
