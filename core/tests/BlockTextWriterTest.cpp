// Tests of the block text writer: the written text pinned for blocks, nested names
// and comments; the building pieces; saving; and write-then-read round trips, one
// with nested names and a randomized one over generated blocks and formats.
#include "core/BlockTextReader.h"
#include "core/BlockTextWriter.h"

#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr uint8_t kSort = BlockTextFlags::SortProperties;
constexpr uint8_t kF = BlockTextFlags::Formatted;
constexpr uint8_t kN = BlockTextFlags::NestedNames;

// '\0' for spacing or indentation means none is written. The width counts indentation characters
// for each level, so level 2 at width 4 is eight blanks.
BlockTextFormat format(uint8_t flags, char spacing = ' ', char indent = ' ', int32_t width = 4)
{
    BlockTextFormat f;
    f.flags = flags;
    f.spacing = spacing;
    f.indentCharacter = indent;
    f.indentWidth = width;
    return f;
}

// The nested name stands between two plain ones, so written output shows it moving behind title.
TextBlock windowBlock()
{
    return TextBlock{"Window", "main", {{"width", "640"}, {"layout.columns", "2"}, {"title", "Main window"}}};
}

TEST(BlockTextWriterTest, WritesBlocksWithNestedNames)
{
    BlockTextWriter writer(format(kF | kN));
    writer.writeBlock(windowBlock());
    // An empty name leaves one blank between type and brace, and an empty block still gets both of
    // its brace lines.
    writer.writeBlock(TextBlock{"Empty", "", {}});
    writer.writeBlock(TextBlock{"", "ignored", {{"a", "1"}}});  // no type: nothing
    EXPECT_EQ(writer.text(), "Window main {\n"
                             "    width = 640;\n"
                             "    title = Main window;\n"
                             "    layout = {\n"
                             "        columns = 2;\n"
                             "    };\n"
                             "}\n"
                             "Empty {\n"
                             "}\n");
}

TEST(BlockTextWriterTest, NestedBlocksOpenAndCloseByNameParts)
{
    BlockTextWriter writer(format(kF | kN, ' ', '\t', 1));
    // The names are given out of order and come out as a.b, a.c.d, a.c.e, top, x.y. From a.b to
    // a.c.d the block a stays open and c opens inside it; a.c.e needs nothing new; top closes c
    // and then a. The outermost lines start at level 1, since this text belongs inside a block. A
    // name without a separator, such as top, is accepted as well.
    writer.writeNested({{"a.c.d", "2"}, {"x.y", "3"}, {"a.b", "1"}, {"a.c.e", "4"}, {"top", "5"}});
    EXPECT_EQ(writer.text(), "\ta = {\n"
                             "\t\tb = 1;\n"
                             "\t\tc = {\n"
                             "\t\t\td = 2;\n"
                             "\t\t\te = 4;\n"
                             "\t\t};\n"
                             "\t};\n"
                             "\ttop = 5;\n"
                             "\tx = {\n"
                             "\t\ty = 3;\n"
                             "\t};\n");
}

TEST(BlockTextWriterTest, UnformattedAndSortedBlocks)
{
    // Without NestedNames "c.d" is a name like the others and keeps its place. Without Formatted a
    // block ends in a blank instead of a newline, and the blanks around type and name stay
    // although spacing is off.
    BlockTextWriter plain(format(0, '\0', '\0', 0));
    plain.writeBlock(TextBlock{"T", "n", {{"b", "2"}, {"a", "1"}, {"c.d", "3"}}});
    plain.writeBlock(TextBlock{"U", "", {}});
    EXPECT_EQ(plain.text(), "T n {b=2;a=1;c.d=3;} U {} ");

    // Sorted by name, then value, byte by byte; nested names still come last.
    BlockTextWriter sorted(format(kSort | kN, '\0', '\0', 0));
    // Bytes compare as unsigned values: B is 0x42, a is 0x61 and \xe9 comes last of the plain
    // names. Compared as signed characters, \xe9 would come first. The two properties named a are
    // ordered by value, 1 before 3.
    sorted.writeBlock(TextBlock{"T", "", {{"b", "2"}, {"a.x", "9"}, {"a", "3"}, {"a", "1"}, {"\xe9", "0"}, {"B", "4"}}});
    EXPECT_EQ(sorted.text(), "T {B=4;a=1;a=3;b=2;\xe9=0;a={x=9;};} ");
}

TEST(BlockTextWriterTest, Comments)
{
    const struct
    {
        uint8_t flags;
        char spacing;
        const char* text;
        const char* written;
    } cases[] = {
        {kF, ' ', "x", "// x\n"},
        {kF, '\0', "x", "// x\n"},
        {kF, ' ', "two\nlines", "/*\ntwo\nlines\n*/\n"},
        {kF, ' ', "cr\rhere", "/*\ncr\rhere\n*/\n"},
        {0, '\0', "x", "/*x*/"},
        {0, ' ', "x", "/* x */"},
        {0, '\0', "a\r\nb\nc", "/*abc*/"},
    };
    for (const auto& c : cases)
    {
        // The written text accumulates in the writer, so each case starts with an empty one.
        BlockTextWriter writer(format(c.flags, c.spacing));
        writer.writeComment(c.text);
        EXPECT_EQ(writer.text(), c.written) << c.text;
    }
}

TEST(BlockTextWriterTest, BuildingPieces)
{
    // Dashes make the indentation countable: at width 2, level 3 writes six of them and level 1
    // two. Formatted is off, so writeProperty ends with ';' and no newline; the single line break
    // in the result comes from writeNewline.
    BlockTextWriter writer(format(kN, ' ', '-', 2));
    writer.writeIndentation(3);
    writer.writeAssignment("a", "1");
    writer.writeNewline();
    writer.writeProperty("b", "2", 1);
    writer.writeProperty("c.d", "3", 1);  // belongs to writeNested: nothing
    // With NestedNames a name containing the separator is skipped at level 1 only. At level 2 the
    // same property is written, with its name unsplit.
    writer.writeProperty("c.d", "3", 2);
    // Levels of 0 and below write nothing.
    writer.writeIndentation(0);
    writer.writeIndentation(-1);
    EXPECT_EQ(writer.text(), "------a = 1;\n--b = 2;----c.d = 3;");

    // A '\0' indentation character switches indentation off whatever the width. Here width 8 at
    // level 2 must not put sixteen zero bytes into the text.
    BlockTextWriter noIndent(format(kF, '\0', '\0', 8));
    noIndent.writeIndentation(2);
    noIndent.writeProperty("a", "1", 2);
    EXPECT_EQ(noIndent.text(), "a=1;\n");
}

class BlockTextSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kelv-blocktext-XXXXXX").string();
        // A fatal failure in SetUp keeps the test body from running, so no test writes outside its
        // own directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = fs::path(pattern);
    }
    void TearDown() override { fs::remove_all(directory); }

    fs::path directory;
};

TEST_F(BlockTextSaveTest, SavesAndLoadsBack)
{
    BlockTextWriter writer(format(kF | kN));
    writer.writeComment("settings");
    writer.writeBlock(windowBlock());
    const std::string path = (directory / "window.txt").string();
    // None of the four failing saves may change the collected text; the successful ones below
    // still write all of it.
    EXPECT_FALSE(writer.save(nullptr));
    EXPECT_FALSE(writer.save(""));
    EXPECT_FALSE(writer.save(directory.string().c_str()));
    EXPECT_FALSE(writer.save((directory / "missing" / "x.txt").string().c_str()));
    ASSERT_TRUE(writer.save(path.c_str()));
    ASSERT_TRUE(writer.save(path.c_str()));  // as often as wanted

    std::string saved;
    ASSERT_EQ(readFile(saved, path.c_str()), kFileOk);
    // Equality after two saves shows that the second one replaced the file instead of appending to
    // it.
    EXPECT_EQ(saved, writer.text());
    BlockTextReader reader(format(kF | kN));
    ASSERT_FALSE(reader.load(path.c_str()).failed());
    // The comment at the top of the file is skipped on reading and makes no block of its own.
    ASSERT_EQ(reader.blocks().size(), 1u);
    EXPECT_EQ(reader.blocks()[0].properties,
              (std::vector<BlockProperty>{{"width", "640"}, {"title", "Main window"}, {"layout.columns", "2"}}));
}

// What reading back yields: the plain properties in their order (sorted with
// SortProperties), then those with nested names sorted by name and value.
std::vector<BlockProperty> expectedProperties(const TextBlock& block, const BlockTextFormat& f)
{
    std::vector<BlockProperty> plain;
    std::vector<BlockProperty> nested;
    for (const BlockProperty& property : block.properties)
    {
        // Without NestedNames nothing counts as nested, so "c.d" stays among the plain names in
        // its original place.
        const bool isNested = (f.flags & kN) && property.first.find(f.separator) != std::string::npos;
        (isNested ? nested : plain).push_back(property);
    }
    if (f.flags & kSort)
        std::sort(plain.begin(), plain.end());
    // Nested names are sorted even without SortProperties. The writer needs names with a common
    // prefix such as "grid.size." next to each other to open each nested block once. Pairs compare
    // by name first and by value when the names are equal.
    std::sort(nested.begin(), nested.end());
    plain.insert(plain.end(), nested.begin(), nested.end());
    return plain;
}

TEST(BlockTextRoundTripTest, NestedNamesReadBackAsWritten)
{
    // Writer and reader must use the same format: the separator, terminator and assignment
    // characters are not recorded in the text.
    const BlockTextFormat f = format(kF | kN);
    const TextBlock block{"Scene", "level1",
                          {{"name", "First level"},
                           {"grid.size.x", "16"},
                           {"count", "3"},
                           {"grid.size.y", "9"},
                           {"grid.cell", "square"},
                           {"light.color", "1 1 0.5"},
                           {"a.b.c.d.e", "deep"}}};
    BlockTextWriter writer(f);
    writer.writeBlock(block);
    // The empty line and the comment lie between the blocks and must not show up in the result,
    // which has two blocks.
    writer.writeNewline();
    writer.writeComment("second");
    writer.writeBlock(TextBlock{"Empty", "", {}});
    BlockTextReader reader(f);
    const BlockTextResult result = reader.parse(writer.text().c_str());
    ASSERT_FALSE(result.failed()) << result.message << "\n" << writer.text();
    ASSERT_EQ(reader.blocks().size(), 2u);
    EXPECT_EQ(reader.blocks()[0].type, "Scene");
    EXPECT_EQ(reader.blocks()[0].name, "level1");
    EXPECT_EQ(reader.blocks()[0].properties, expectedProperties(block, f));
    // The plain names "name" and "count" take positions 0 and 1, and the sorted nested names start
    // at 2 with "a.b.c.d.e", which was given last.
    EXPECT_EQ(reader.blocks()[0].properties[2], (BlockProperty{"a.b.c.d.e", "deep"}));
    EXPECT_EQ(reader.blocks()[1].type, "Empty");
    EXPECT_TRUE(reader.blocks()[1].properties.empty());
}

// Random text over an alphabet that avoids the format's own characters,
// whitespace, braces and '/'; it includes bytes 128 to 255.
class Generator
{
public:
    // The format is used only here, to build the alphabet. A seed repeats the same blocks with one
    // standard library; another may differ, as the results of uniform_int_distribution are left to
    // the implementation.
    Generator(uint32_t seed, const BlockTextFormat& f) : random_(seed)
    {
        // The counter is an int because a char could not reach 256. Starting at 33 leaves out the
        // blank and the control characters.
        for (int c = 33; c < 256; ++c)
        {
            const char ch = static_cast<char>(c);
            // With ';', '=' and '.' this skips seven of the 223 codes and leaves 216. A reserved
            // character in a word would be read as structure, and a '/' could start or end a
            // comment.
            if (c == 127 || ch == '{' || ch == '}' || ch == '/' || ch == f.terminator || ch == f.assignment ||
                ch == f.separator)
                continue;
            alphabet_ += ch;
        }
    }

    std::string word(size_t maximum = 6)
    {
        std::string text;
        // pick gives 0 to maximum - 1, so the length runs from 1 to maximum. An empty word would
        // not do: the reader rejects empty names and values, and the writer skips a block without
        // a type.
        const size_t length = 1 + pick(maximum);
        for (size_t i = 0; i < length; ++i)
            text += alphabet_[pick(alphabet_.size())];
        return text;
    }

    // Words with single inner blanks and, unless it is the separator, the assignment character.
    std::string value(char assignment)
    {
        std::string text = word();
        // Adds up to two more words, each joined by the assignment character one time in four on
        // average. The value begins and ends with a word, so trimming cannot change it. Only the
        // first assignment character splits a property, so later ones stay in the value, as in "a
        // = x = y".
        for (size_t words = pick(3); words > 0; --words)
            text += (pick(4) == 0 ? std::string(1, assignment) : std::string(" ")) + word();
        return text;
    }

    // The count must be at least 1: for 0 the upper bound would wrap around to the largest size_t.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }

private:
    std::mt19937 random_;
    std::string alphabet_;
};

TEST(BlockTextRoundTripTest, RandomBlocksReadBackWithTheSameProperties)
{
    // The unformatted rows need '\0' as spacing. Reading without Formatted keeps blanks, so a
    // property written as "a = 1;" would come back as "a " and " 1" and the round trip would fail.
    const BlockTextFormat formats[] = {
        format(kF | kN),
        format(kF | kN | kSort, '\0', '\t', 1),
        format(kF, ' ', ' ', 2),
        format(kN, '\0', '\0', 0),
        format(kN | kSort, '\0', '\0', 0),
        [] {
            BlockTextFormat f = format(kF | kN, ' ', ' ', 3);
            // With these three characters '.', ';' and '=' turn into ordinary ones, which the
            // generator may now place in words.
            f.separator = ':';
            f.terminator = ',';
            f.assignment = '~';
            return f;
        }(),
    };
    for (size_t formatIndex = 0; formatIndex < std::size(formats); ++formatIndex)
    {
        const BlockTextFormat& f = formats[formatIndex];
        for (uint32_t seed = 1; seed <= 40; ++seed)
        {
            SCOPED_TRACE("format " + std::to_string(formatIndex) + ", seed " + std::to_string(seed));
            // The index stays far below 7919, so no two of the 240 runs share a seed: seed 1 with
            // format 2 gives 7921.
            Generator generate(seed * 7919 + static_cast<uint32_t>(formatIndex), f);
            // One to four blocks. With none the text could be empty, which the reader reports as a
            // failure.
            std::vector<TextBlock> blocks(1 + generate.pick(4));
            BlockTextWriter writer(f);
            for (TextBlock& block : blocks)
            {
                block.type = generate.word();
                if (generate.pick(2) == 0)
                    block.name = generate.word();
                for (size_t count = generate.pick(8); count > 0; --count)
                {
                    std::string name = generate.word();
                    // The count of 0 to 2 further parts is drawn for every name, but without
                    // NestedNames the loop ends before adding one.
                    for (size_t parts = generate.pick(3); (f.flags & kN) && parts > 0; --parts)
                        name += f.separator + generate.word(2);
                    block.properties.emplace_back(name, generate.value(f.assignment));
                }
                // The comment text cannot close its comment early, because '/' is not in the
                // alphabet.
                if (generate.pick(3) == 0)
                    writer.writeComment(generate.pick(2) == 0 ? generate.value(f.assignment) : "two\nlines");
                writer.writeBlock(block);
                if (generate.pick(3) == 0)
                    writer.writeNewline();
            }

            BlockTextReader reader(f);
            const BlockTextResult result = reader.parse(writer.text().c_str());
            ASSERT_FALSE(result.failed()) << result.message << "\n" << writer.text();
            // Fatal, since the loop below indexes both lists with the same position.
            ASSERT_EQ(reader.blocks().size(), blocks.size()) << writer.text();
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_EQ(reader.blocks()[i].type, blocks[i].type);
                EXPECT_EQ(reader.blocks()[i].name, blocks[i].name);
                EXPECT_EQ(reader.blocks()[i].properties, expectedProperties(blocks[i], f)) << writer.text();
            }
        }
    }
}

}  // namespace
