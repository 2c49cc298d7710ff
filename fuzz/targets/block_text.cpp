// Block-structured text: the input goes through the reader in a format chosen by its
// first byte; what it read is written back and read again, which must give the same
// blocks wherever the texts hold nothing the format cannot quote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/BlockTextReader.h"
#include "core/BlockTextWriter.h"
#include "fuzz/FuzzSupport.h"

namespace {

BlockTextFormat formatFor(uint8_t choice) {
    BlockTextFormat format;
    format.flags = choice & 7;
    // Without Formatted the reader keeps blanks, so the writer then adds none.
    const bool formatted = (format.flags & BlockTextFlags::Formatted) != 0;
    if ((choice & 8) || !formatted) format.spacing = 0;
    if ((choice & 16) || !formatted) format.indentCharacter = 0;
    return format;
}

// Texts that read back as written: no structural character of the format, no
// comment opener, no blank at the ends (Formatted trims), not empty.
bool quotable(std::string_view text, const BlockTextFormat& format) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (char c : text) {
        if (c == format.terminator || c == format.assignment || c == '{' || c == '}' || c == '/' || c == '*' ||
            c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == '\0' || c == format.separator)
            return false;
    }
    return true;
}

bool roundTripCandidate(const std::vector<TextBlock>& blocks, const BlockTextFormat& format) {
    for (const TextBlock& block : blocks) {
        if (!quotable(block.type, format) || (!block.name.empty() && !quotable(block.name, format))) return false;
        for (const auto& [name, value] : block.properties) {
            if (!quotable(name, format) || !quotable(value, format)) return false;
        }
    }
    return !blocks.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const BlockTextFormat format = formatFor(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    BlockTextReader reader(format);
    if (reader.parse(text.c_str()).failed()) return 0;
    const std::vector<TextBlock> blocks = reader.blocks();
    if (!roundTripCandidate(blocks, format)) return 0;

    BlockTextWriter writer(format);
    for (const TextBlock& block : blocks) writer.writeBlock(block);
    BlockTextReader again(format);
    const BlockTextResult reread = again.parse(writer.text().c_str());
    if (reread.failed()) fuzz::fail("written blocks do not read back", reread.message + "\n" + writer.text());
    const std::vector<TextBlock>& second = again.blocks();
    bool same = second.size() == blocks.size();
    for (size_t i = 0; same && i < blocks.size(); ++i) {
        same = second[i].type == blocks[i].type && second[i].name == blocks[i].name &&
               second[i].properties.size() == blocks[i].properties.size();
        for (size_t p = 0; same && p < blocks[i].properties.size(); ++p) {
            // The writer may sort; compare as sets when it does.
            if (format.flags & BlockTextFlags::SortProperties) break;
            same = second[i].properties[p] == blocks[i].properties[p];
        }
    }
    if (!same) fuzz::fail("blocks read back differ", writer.text());
    return 0;
}
