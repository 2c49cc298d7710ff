// Tests of the block text reader: the edge cases and every failure row, as one
// table of text, flags and expected blocks or message and line; which failures
// keep the previous blocks; and loading from files.
#include "core/BlockTextReader.h"

#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// The flags are bits: a row combines them with |, and 0 turns both off.
constexpr uint8_t kF = BlockTextFlags::Formatted;
constexpr uint8_t kN = BlockTextFlags::NestedNames;

// Sets the flags alone and leaves the other fields at their defaults. The texts below therefore
// depend on ';' ending a property, '=' splitting name from value and '.' joining nested names.
BlockTextFormat format(uint8_t flags)
{
    BlockTextFormat f;
    f.flags = flags;
    return f;
}

// Blocks as one line each: type(name) 'name'='value' ...
std::string describe(const std::vector<TextBlock>& blocks)
{
    // A block adds at least "()", so the text is empty only before the first block. That puts a
    // newline between blocks and none at the end, and no blocks at all give "".
    std::string text;
    for (const TextBlock& block : blocks)
    {
        if (!text.empty())
            text += '\n';
        // The quotes added to names and values make kept blanks visible: "T n { a = 1; }" read
        // without Formatted gives ' a '=' 1'.
        text += block.type + "(" + block.name + ")";
        for (const auto& [name, value] : block.properties)
            text += " '" + name + "'='" + value + "'";
    }
    return text;
}

// The message decides how a row is checked. Null means success, and the blocks are compared;
// otherwise the message is compared and the blocks field is ignored. The line is compared either
// way.
struct Case
{
    const char* text;
    uint8_t flags;
    const char* blocks;   // expected blocks on success
    const char* message;  // expected failure, or null
    // Counted from 0. It is -1 on success and for the failures that name no line, which are empty
    // text and a block without a type.
    int32_t line;
};

const Case kCases[] = {
    // Successes.
    {"  \n// only a comment\n/* and\n another */\n\t", kF, "", nullptr, -1},
    {"// a line comment to the end", kF, "", nullptr, -1},
    {"T {}", kF, "T()", nullptr, -1},
    {"T n { a = 1; }", kF, "T(n) 'a'='1'", nullptr, -1},
    {"T n { a = 1; }", 0, "T(n) ' a '=' 1'", nullptr, -1},  // unformatted: blanks kept
    {"T n { a = 1; b=2;c = three words ; }", kF, "T(n) 'a'='1' 'b'='2' 'c'='three words'", nullptr, -1},
    {"T { a = x = y; }", kF, "T() 'a'='x = y'", nullptr, -1},
    {"T\n{ a = 1; }", kF, "T() 'a'='1'", nullptr, -1},
    {"T n { a = { b = { c = 1; }; }; }", kF | kN, "T(n) 'a.b.c'='1'", nullptr, -1},
    {"T n { a = { b = { c = 1; }; }; }", kF, "T(n) 'a'='{ b = { c = 1; }; }'", nullptr, -1},
    {"T { a = { b = 1; c = { d = 2; }; }; e = 3; }", kF | kN, "T() 'a.b'='1' 'a.c.d'='2' 'e'='3'", nullptr, -1},
    {"T { a = {}; b = 1; }", kF | kN, "T() 'b'='1'", nullptr, -1},
    {"Window main { width = 640; title = Main window; layout = { columns = 2; }; }", kF | kN,
     "Window(main) 'width'='640' 'title'='Main window' 'layout.columns'='2'", nullptr, -1},
    {"A x { p = 1; }\n// between\nB { q = 2; /* r = 3; */ }", kF, "A(x) 'p'='1'\nB() 'q'='2'", nullptr, -1},
    {"T { a = 1; // } not the end\n }", kF, "T() 'a'='1'", nullptr, -1},
    {"T { a = 1; b = 2 // here\n; }", kF, "T() 'a'='1' 'b'='2'", nullptr, -1},
    {"T { path = a/b; }", kF, "T() 'path'='a/b'", nullptr, -1},
    {"/T { }", kF, "/T()", nullptr, -1},
    {"T { a = ; }", 0, "T() ' a '=' '", nullptr, -1},  // unformatted: the blank is the value
    // Bytes 128 to 255 are ordinary characters.
    {"T\xe9 n\xa0 { \xe9t\xe9 = caf\xe9 \xff; }", kF, "T\xe9(n\xa0) '\xe9t\xe9'='caf\xe9 \xff'", nullptr, -1},

    // Every failure of the table.
    {"", kF, "", "Empty parse data", -1},
    {"/* unclosed", kF, "", "Unmatched comment block", 0},
    {"T {}\n\n/* unclosed", kF, "", "Unmatched comment block", 2},
    {"T {\n a = 1;\n /* unclosed }", kF, "", "Unmatched comment block", 2},
    {"} T { }", kF, "", "Closing bracket has no opening one", 0},
    {"A {}\n\nB {\n a = 1;\n", kF, "", "Unmatched block", 2},
    {"T { a = 1; // runs to the end }", kF, "", "Unmatched block", 0},
    {"T { a = 1; } ;", kF, "", "Unmatched block", 0},  // the terminator starts a block
    {"T { a = { b = 1; }", kF | kN, "", "Unmatched block", 0},
    {"{ }", kF, "", "Block doesn't have type", -1},
    {"\n/* c */ { a = 1; }", kF, "", "Block doesn't have type", -1},
    {"T a b { }", kF, "", "Block contains more than one name!", 0},
    {"\nT a\tb { }", kF, "", "Block contains more than one name!", 1},
    {"T n { a = 1 }", kF, "", "Property end not found", 0},
    {"T n { a = { b = 1; } }", kF | kN, "", "Property end not found", 0},
    {"T { a }", kF, "", "Property end not found", 0},
    {"T { a = { b = 1 }; }", kF | kN, "", "Property end not found", 0},  // inside the nested body
    {"T { url = http://x;\n }", kF, "", "Property end not found", 0},   // no quoting: "//" starts a comment
    {"T n { a = 1;; }", kF, "", "Property has no name or value", 0},
    {"\n\nT { a; }", kF, "", "Property has no name or value", 2},
    {"T { a = ; }", kF, "", "Property has no name or value", 0},  // empty once trimmed
    {"T { = 1; }", kF, "", "Property has no name or value", 0},
    {"T { a = { = 1; }; }", kF | kN, "", "Property has no name or value", 0},
    {"T {a =1;}", 0, "T() 'a '='1'", nullptr, -1},
    {"T { a=; }", 0, "", "Property has no name or value", 0},
};

TEST(BlockTextReaderTest, EdgeCasesAndFailures)
{
    for (const Case& c : kCases)
    {
        // All rows share the same checks, so the trace is what tells which text failed.
        SCOPED_TRACE(c.text);
        // A new reader for each row keeps blocks from one row out of the next, since some failures
        // leave the earlier blocks in place.
        BlockTextReader reader(format(c.flags));
        const BlockTextResult result = reader.parse(c.text);
        // Success and failure alike report code 0 and column -1; failures differ only in message
        // and line.
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.column, -1);
        EXPECT_EQ(result.line, c.line);
        if (c.message == nullptr)
        {
            EXPECT_FALSE(result.failed()) << result.message;
            EXPECT_EQ(describe(reader.blocks()), c.blocks);
        }
        else
        {
            EXPECT_TRUE(result.failed());
            EXPECT_EQ(result.message, c.message);
        }
    }
}

TEST(BlockTextReaderTest, WhichFailuresKeepThePreviousBlocks)
{
    BlockTextReader reader(format(kF));
    // Everything up to the three-block text compares against this block, so the test stops here if
    // it can't be read.
    ASSERT_FALSE(reader.parse("A { a = 1; }").failed());

    // Nothing to read, or no blocks to cut: the blocks stay.
    for (const char* text : {static_cast<const char*>(nullptr), "", "/* open", "} A {}", "A {"})
    {
        // The same reader takes all five texts in turn, so block A has to survive each failure and
        // not just the first.
        EXPECT_TRUE(reader.parse(text).failed());
        EXPECT_EQ(describe(reader.blocks()), "A() 'a'='1'");
    }
    EXPECT_TRUE(reader.load(nullptr).failed());
    EXPECT_EQ(describe(reader.blocks()), "A() 'a'='1'");

    // A block that fails to parse ends the parse; the blocks before it remain.
    const BlockTextResult result = reader.parse("B { b = 2; }\nC { c }\nD { d = 4; }");
    // C is on the second line, hence 1. D is well formed but comes after the failure and is not
    // read. A is gone too: once the text could be cut into blocks, the old ones were dropped.
    EXPECT_EQ(result.message, "Property end not found");
    EXPECT_EQ(result.line, 1);
    EXPECT_EQ(describe(reader.blocks()), "B() 'b'='2'");

    // Only comments: success without blocks.
    EXPECT_FALSE(reader.parse("// nothing").failed());
    // Success replaces the blocks even with nothing, so B disappears here, while the empty text
    // above failed and kept A.
    EXPECT_TRUE(reader.blocks().empty());
}

TEST(BlockTextReaderTest, DeepNestingReads)
{
    // Nested bodies are read without recursion.
    constexpr int kDepth = 5000;
    // With a depth of 2 the loops would build "T { a = { a = { b = 1; }; }; c = 2; }" and the name
    // prefix "a.a.", so b is expected as "a.a.b".
    std::string text = "T {";
    std::string name;
    for (int i = 0; i < kDepth; ++i)
    {
        text += " a = {";
        name += "a.";
    }
    text += " b = 1; ";
    for (int i = 0; i < kDepth; ++i)
        text += "}; ";
    // c stands after the last nested body has closed. It must come back as plain "c", which shows
    // that all 5000 prefixes were taken off again.
    text += "c = 2; }";
    BlockTextReader reader(format(kF | kN));
    ASSERT_FALSE(reader.parse(text.c_str()).failed());
    // Fatal on a wrong count, because the next check indexes the first block.
    ASSERT_EQ(reader.blocks().size(), 1u);
    EXPECT_EQ(reader.blocks()[0].properties,
              (std::vector<BlockProperty>{{name + "b", "1"}, {"c", "2"}}));
}

class BlockTextFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string, and the directory is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "kelv-blocktext-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = fs::path(pattern);
    }
    void TearDown() override { fs::remove_all(directory); }

    // Returns a temporary. Its c_str() is valid for the call it is passed to and must not be
    // stored.
    std::string path(const char* name) const { return (directory / name).string(); }

    fs::path directory;
};

TEST_F(BlockTextFileTest, LoadsFilesAndReportsMissingOnes)
{
    BlockTextReader reader(format(kF | kN));
    BlockTextResult result = reader.load("");
    EXPECT_EQ(result.message, "Missing file name");
    EXPECT_EQ(result.line, -1);
    result = reader.load(nullptr);
    EXPECT_EQ(result.message, "Missing file name");
    result = reader.load(path("absent.txt").c_str());
    EXPECT_EQ(result.message, "Could not open file");
    EXPECT_EQ(result.line, -1);
    // A directory exists but holds no text; it gets the same message as an absent file.
    result = reader.load(directory.string().c_str());
    EXPECT_EQ(result.message, "Could not open file");

    // A zero byte ends the text.
    const std::string text = std::string("A { a = { b = 1; }; }\n", 22) + '\0' + "B { broken";
    // The length 22 covers the 21 characters of the block and its newline, and the zero byte
    // follows. Read on its own, "B { broken" would be an unmatched block, so a success with A
    // alone proves that reading ended at the zero.
    ASSERT_EQ(writeFile(text, path("blocks.txt").c_str()), kFileOk);
    result = reader.load(path("blocks.txt").c_str());
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(describe(reader.blocks()), "A() 'a.b'='1'");

    // The file opens and reads without trouble, so the failure comes from parsing its empty text
    // and not from loading.
    ASSERT_EQ(writeFile("", path("empty.txt").c_str()), kFileOk);
    EXPECT_EQ(reader.load(path("empty.txt").c_str()).message, "Empty parse data");
}

}  // namespace
