// Creation of shared text blocks and the UTF-16 to UTF-8 conversion.
#include "core/SharedString.h"

#include <ostream>

#if defined(__clang__)
// clang (14) cannot constant-evaluate the standard library's std::string
// constructor, so the text is initialised dynamically there, ahead of every
// initialiser of ordinary priority.
[[gnu::init_priority(101)]] const std::string emptyText;
#else
// constinit turns any need for a run-time initialiser into a compile error, so static objects
// elsewhere can read a null handle's text during start-up.
constinit const std::string emptyText;
#endif

SharedStringRef SharedString::create(std::string&& source) {
    return SharedStringRef(new SharedString(std::move(source)));
}

SharedStringRef SharedString::create(const std::string& source) { return SharedStringRef(new SharedString(source)); }

namespace {

// Appends one to four bytes, and nothing for a value above 0x10FFFF. For example 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One comparison covers 0xD800 to 0xDBFF, because a smaller unit wraps around to a huge unsigned
// value.
bool isHighSurrogate(uint32_t unit) { return unit - 0xD800u <= 1023u; }

}  // namespace

SharedStringRef SharedString::fromUtf16(Utf16View units) {
    SharedStringRef ref(new SharedString());
    std::string& out = ref.block->text;
    // One byte per unit is exact for ASCII; other text may make the string grow further.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 >= units.size()) break;  // unpaired at the end: dropped
            const uint32_t next = units[++i];
            // Each half gives ten bits, so the sum stays within 0x10FFFF and takes the four-byte
            // form. D83D DE00 gives 0xF600 + 0x10000 = 0x1F600.
            appendUtf8(out, (((unit & 0x3FF) << 10) | (next & 0x3FF)) + 0x10000);
        } else {
            appendUtf8(out, unit);
        }
    }
    return ref;
}

SharedStringRef SharedStringRef::make(std::string_view text) {
    return SharedStringRef(new SharedString(std::string(text)));
}

SharedStringRef SharedStringRef::make(const char* text) {
    if (text == nullptr || text[0] == '\0') return SharedStringRef();
    return SharedStringRef(new SharedString(std::string(text)));
}

std::ostream& SharedStringRef::print(std::ostream& out, const SharedStringRef& ref) {
    if (ref.block != nullptr) out << ref.block->text;
    return out;
}

SharedString& SharedStringRef::makeUnique() {
    if (block == nullptr) {
        block = new SharedString();
    } else if (block->refCount.load() != 1) {
        // Copying comes before release(): other holders may let go after the count was read, and
        // release() would then delete the block being copied. If the copy throws, this handle
        // still owns its old block.
        SharedString* copy = new SharedString(block->text);
        release();
        block = copy;
    }
    return *block;
}

std::ostream& operator<<(std::ostream& out, const SharedStringRef& ref) { return SharedStringRef::print(out, ref); }
