// Block-structured text: named blocks of name/value properties, such as
//
//     Window main {
//         width = 640;
//         title = Main window;
//         layout = {
//             columns = 2;
//         };
//     }
//
// with "//" line comments and "/* */" block comments between and inside blocks.
// The characters of assignment, terminator and nested-name separator, the spacing,
// the indentation and the flags are the caller's choice (BlockTextFormat).
//
// The format has no quoting and no escapes: a value that holds the terminator, a
// brace, "//" or "/*" (and a comment text that holds "*/") does not read back as
// it was written. Bytes 128 to 255 are ordinary characters of names and values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace BlockTextFlags
{
enum : uint8_t
{
    SortProperties = 1,  // writer: properties sorted by name, then value
    Formatted = 2,       // line breaks when writing; names and values trimmed when reading
    NestedNames = 4,     // "a = { b = 1; };" reads as the property a.b (separator '.')
};
}  // namespace BlockTextFlags

struct BlockTextFormat
{
    uint8_t flags = BlockTextFlags::Formatted | BlockTextFlags::NestedNames;  // set of BlockTextFlags
    char separator = '.';       // joins the parts of a nested property name
    char terminator = ';';      // ends a property
    char assignment = '=';      // between a property's name and its value
    char spacing = ' ';         // writer: on both sides of the assignment; 0 = none
    char indentCharacter = ' '; // writer: 0 = no indentation
    int32_t indentWidth = 4;    // writer: indentCharacters per nesting level
};

using BlockProperty = std::pair<std::string, std::string>;  // name, value

struct TextBlock
{
    std::string type;
    std::string name;  // empty when the header has no name
    std::vector<BlockProperty> properties;  // in the order read or given
};

// One block cut out of the text before it is parsed.
struct BlockSpan
{
    int32_t line = 0;  // line of the block's first character, from 0
    std::string text;  // from the block's first character through its closing brace
};

// Code and column are always 0 and -1; a failure has a message and, where it
// can be told, the line (from 0) it was found on; success has line -1.
struct BlockTextResult
{
    int32_t code = 0;
    std::string message;
    int32_t line = -1;
    int32_t column = -1;

    bool failed() const { return code != 0 || !message.empty(); }
};
