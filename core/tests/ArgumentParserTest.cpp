// Tests of ArgumentParser: registration, the token reader, the required check and the
// usage text (with the command-line tool's own option table).
#include "core/ArgumentParser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using F = ArgumentFlags;

// Parses the tokens; the first one is the program path.
Result parseTokens(ArgumentParser& parser, std::vector<std::string> tokens, bool skipFirst = true)
{
    // The pointers lead into the strings of tokens, which are a by-value parameter and are gone
    // when this function returns. Tests read values afterwards, so they rely on the parser having
    // kept its own copies.
    std::vector<char*> argv;
    // The loop variable must be a reference: data() of a per-iteration copy would dangle at once.
    // For the same reason tokens must not grow or shrink after this loop.
    for (std::string& token : tokens)
        argv.push_back(token.data());
    // Ends the array with a null entry, as the argv of main does. It also keeps argv.data() usable
    // when tokens is empty.
    argv.push_back(nullptr);
    // The count comes from tokens and not from argv, which is one longer because of the null
    // entry.
    return parser.parse(static_cast<int>(tokens.size()), argv.data(), skipFirst);
}

// The option table of the kelv command, in its order.
void registerToolOptions(ArgumentParser& parser)
{
    // The order of the rows matters: the usage test compares the whole text, and both the command
    // line and the details list the options in this order. An alias of 0 means that the option has
    // none.
    const struct
    {
        const char* name;
        char alias;
        ValueType type;
        ArgumentFlags flags;
        const char* description;
    } options[] = {
        {"mode", 'm', ValueType::String, F::None, "Operation to be executed: execute, compile-info, disassemble"},
        {"language", 'g', ValueType::String, F::None, "Input language to be used for the execution: KELV, KASM"},
        {"stack-size", 's', ValueType::Int, F::None, "The size of the execution stack in KB"},
        {"level", 'l', ValueType::Int, F::None, "The level of optimization or disassembly verbosity"},
        {"dump-trees", 't', ValueType::Int, F::None, "Whether the parsing and syntax trees should be dumped and which one"},
        {"output", 'o', ValueType::String, F::None,
         "The name of the output variables from the execution, separated by a comma"},
        {"debug", 'd', ValueType::Boolean, F::Flag, "Start with debugger"},
        {"profile", 'p', ValueType::Boolean, F::Flag, "Profile execution"},
        {"verify", 'v', ValueType::Boolean, F::Flag, "Verify loading and execution"},
        {"verbose", 0, ValueType::Boolean, F::Flag, "Output verbosely operations performed"},
    };
    // ASSERT macros need a function returning void, hence no Result from this helper. A failing
    // one leaves only this helper, and the calling test runs on.
    for (const auto& option : options)
        ASSERT_FALSE(parser.addArgument(option.name, option.type, option.flags, option.description, option.alias).failed());
    // Group 0 needs at least one value and group 1 may stay empty, so a command line without
    // tokens lacks exactly one thing, the input files.
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Required | F::Multiple, 0, "Input files").failed());
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Multiple, 1, "Parameters").failed());
}

// Copies the texts, so the result stays usable after another parse. A value that is not a String
// shows up as an empty text, because stringView gives the empty view for it.
std::vector<std::string> stringsOf(std::span<const Value> values)
{
    std::vector<std::string> texts;
    for (const Value& value : values)
        texts.emplace_back(value.stringView());
    return texts;
}

// Renders the usage in memory, so that tests can compare it whole or search it for single lines.
std::string usageOf(const ArgumentParser& parser)
{
    std::ostringstream out;
    parser.printUsage(out);
    return out.str();
}

// Checks code and message together, for an exact match. Negative codes stand for a bad
// registration or a bad token, positive ones for the number of missing required arguments. Code 0
// with an empty message makes it a check for success, which some tests use.
void expectFailure(const Result& result, int32_t code, const std::string& message)
{
    EXPECT_EQ(result.code, code) << result.message;
    EXPECT_EQ(result.message, message);
}

// A parser with the tool's flags and level, and two groups of one Multiple String each.
class SmallParserTest : public testing::Test
{
protected:
    // Registration is done here and not in a constructor, because ASSERT macros need a void
    // function. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(parser.addArgument("verbose", ValueType::Boolean, F::Flag, "Talk", 'v').failed());
        ASSERT_FALSE(parser.addArgument("level", ValueType::Int, F::None, "Level", 'l').failed());
        // The one repeatable named argument: its values pile up in order, while level keeps just
        // the last one given.
        ASSERT_FALSE(parser.addArgument("output", ValueType::String, F::Multiple, "Outputs", 'o').failed());
        ASSERT_FALSE(parser.addPositional(ValueType::String, F::Multiple, 0, "Files").failed());
        ASSERT_FALSE(parser.addPositional(ValueType::String, F::Multiple, 1, "Parameters").failed());
    }

    // The argument true gives the built-in help its alias 'h'. After the three built-ins, verbose,
    // level and output take the indexes 3 to 5.
    ArgumentParser parser{true};
};

}  // namespace

// ---------------------------------------------------------------------------
// The tool's option table and its usage text
// ---------------------------------------------------------------------------

TEST(ArgumentParserUsageTest, ToolUsageTextMatchesTheLayout)
{
    ArgumentParser parser(true);
    registerToolOptions(parser);
    // The path is reduced to "kelv": the directories and the extension go. The --help token is
    // needed for success here, since its Skip flag suspends the check for the required input
    // files.
    ASSERT_FALSE(parseTokens(parser, {"/usr/local/bin/kelv.exe", "--help"}).failed());
    EXPECT_EQ(parser.getProgramName(), "kelv");

    // The longest items, "--stack-size (-s)" and "--dump-trees (-t)", have 2 + 10 + 5 = 17
    // characters, so the items are padded to 17 before " : ". In the command line the required
    // repeatable group shows one String and then {String}, while the optional group shows just
    // {String}.
    const std::string expected =
        "Usage:\n"
        "\tkelv [--help[=(false|0)]] [--about[=(false|0)]] [--credits[=(false|0)]] [--mode <String>]"
        " [--language <String>] [--stack-size <Int>] [--level <Int>] [--dump-trees <Int>] [--output <String>]"
        " [--debug[=(false|0)]] [--profile[=(false|0)]] [--verify[=(false|0)]] [--verbose[=(false|0)]]"
        " [--] <\"Input files\" String {String}> -- <\"Parameters\" {String}>\n"
        "\n"
        "Details:\n"
        "\t--help (-h)       : [Flag] [Skip] Print this help\n"
        "\t--about           : [Flag] [Skip] Print additional information about the executable\n"
        "\t--credits         : [Flag] [Skip] Print copyright and third-party credits\n"
        "\t--mode (-m)       : Operation to be executed: execute, compile-info, disassemble\n"
        "\t--language (-g)   : Input language to be used for the execution: KELV, KASM\n"
        "\t--stack-size (-s) : The size of the execution stack in KB\n"
        "\t--level (-l)      : The level of optimization or disassembly verbosity\n"
        "\t--dump-trees (-t) : Whether the parsing and syntax trees should be dumped and which one\n"
        "\t--output (-o)     : The name of the output variables from the execution, separated by a comma\n"
        "\t--debug (-d)      : [Flag] Start with debugger\n"
        "\t--profile (-p)    : [Flag] Profile execution\n"
        "\t--verify (-v)     : [Flag] Verify loading and execution\n"
        "\t--verbose         : [Flag] Output verbosely operations performed\n";
    EXPECT_EQ(usageOf(parser), expected);
}

TEST(ArgumentParserUsageTest, ToolCommandLineWithoutArgumentsMissesTheInputFiles)
{
    ArgumentParser parser(true);
    registerToolOptions(parser);
    // The code 1 is the number of missing arguments. Group 0 is written without its number, and
    // the ", " after the last entry belongs to the message.
    expectFailure(parseTokens(parser, {"kelv"}), 1, "Missing arguments: [String], ");
}

TEST(ArgumentParserUsageTest, ToolCommandLineFillsOptionsFilesAndParameters)
{
    ArgumentParser parser(true);
    registerToolOptions(parser);
    // Covers the ways to pass a value in one go: "64" and "-1" are taken from the next token even
    // though "-1" starts with a dash, and "=Compile-Info" keeps its case. "prog.kelv" opens group
    // 0, and the later "--" moves on to group 1.
    ASSERT_FALSE(parseTokens(parser, {"kelv", "-s", "64", "--mode=Compile-Info", "-l", "-1", "--verbose", "prog.kelv",
                                      "--debug", "--", "x=5", "y:float=1.5"})
                     .failed());
    EXPECT_EQ(*parser.getValue("stack-size"), Value(int32_t{64}));
    EXPECT_EQ(parser.getValue("mode")->stringView(), "Compile-Info");
    EXPECT_EQ(*parser.getValue("level"), Value(int32_t{-1}));
    EXPECT_EQ(*parser.getValue("verbose"), Value(true));
    // Compares addresses: an argument that was not given yields the shared emptyValue itself, not
    // just an equal value.
    EXPECT_EQ(parser.getValue("debug"), &emptyValue);  // after the first file it is a file
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"prog.kelv", "--debug"}));
    EXPECT_EQ(stringsOf(parser.getPositional(1)), (std::vector<std::string>{"x=5", "y:float=1.5"}));
}

TEST(ArgumentParserUsageTest, ToolFailuresFromTheParser)
{
    {
        ArgumentParser parser(true);
        registerToolOptions(parser);
        // "prog" goes to group 0, "a=1" to group 1, and the second "--" moves on to group 2, for
        // which nothing is registered. The number in the message counts from 0.
        expectFailure(parseTokens(parser, {"kelv", "prog", "--", "a=1", "--", "b=2"}), -2,
                      "Unexpected positional argument group reached: 2");
    }
    {
        ArgumentParser parser(true);
        registerToolOptions(parser);
        // An alias does not accept a value glued to it. The token is looked up as the name "s64",
        // so it fails as unknown and not as a bad number.
        expectFailure(parseTokens(parser, {"kelv", "-s64", "prog"}), -3, "Missing description for argument: -s64");
    }
    {
        // A built-in is given whatever its value; the Skip suspends the required check.
        ArgumentParser parser(true);
        registerToolOptions(parser);
        ASSERT_FALSE(parseTokens(parser, {"kelv", "--help=0"}).failed());
        // The stored false differs from emptyValue, whose type is None. That lets a caller tell
        // "--help=0" from no --help at all.
        EXPECT_EQ(*parser.getValue("help"), Value(false));
        EXPECT_NE(*parser.getValue("help"), emptyValue);
    }
}

TEST(ArgumentParserUsageTest, ColumnWidthFollowsTheLongestItemWithinLimits)
{
    {
        ArgumentParser parser(false);  // help, about, credits: all short, no alias
        // The longest item, "--credits", has 9 characters, yet the items are padded to 15, the
        // smallest column width. Without a parse there is no program name, and "<command>" stands
        // in its place.
        EXPECT_EQ(usageOf(parser),
                  "Usage:\n"
                  "\t<command> [--help[=(false|0)]] [--about[=(false|0)]] [--credits[=(false|0)]]\n"
                  "\n"
                  "Details:\n"
                  "\t--help          : [Flag] [Skip] Print this help\n"
                  "\t--about         : [Flag] [Skip] Print additional information about the executable\n"
                  "\t--credits       : [Flag] [Skip] Print copyright and third-party credits\n");
    }
    {
        // A name longer than the widest column is written whole; the column stops at 30.
        ArgumentParser parser(false);
        // With its dashes and alias this item has 2 + 37 + 5 = 44 characters, well past the limit
        // of 30.
        ASSERT_FALSE(parser.addArgument("a-very-long-option-name-beyond-limits", ValueType::Int, F::None, "Long", 'x')
                         .failed());
        const std::string usage = usageOf(parser);
        // "--help" has 6 characters and no alias here, so 24 blanks fill the column of 30 before
        // the separator.
        EXPECT_NE(usage.find("\t--help" + std::string(30 - 6, ' ') + " : [Flag]"), std::string::npos) << usage;
        EXPECT_NE(usage.find("\t--a-very-long-option-name-beyond-limits (-x) : Long\n"), std::string::npos) << usage;
    }
    ArgumentDescriptor descriptor;
    descriptor.name = "stack-size";
    descriptor.alias = 's';
    // 2 for the dashes, 10 for the name and 5 for " (-s)" make 17. Without an alias the last part
    // goes and 12 remain.
    EXPECT_EQ(ArgumentParser::usageWidth(descriptor), 17);
    descriptor.alias = 0;
    EXPECT_EQ(ArgumentParser::usageWidth(descriptor), 12);
}

TEST(ArgumentParserUsageTest, UsageItemsOfEveryKind)
{
    // Built without the help alias, so the three built-ins appear with their long names only.
    ArgumentParser parser(false);
    ASSERT_FALSE(parser.addArgument("input", ValueType::String, F::Required, "In", 'i').failed());
    ASSERT_FALSE(parser.addArgument("define", ValueType::String, F::Multiple, "Defines", 'D').failed());
    ASSERT_FALSE(parser.addArgument("force", ValueType::Boolean, F::Required | F::Flag, "Force", 0).failed());
    // Combines the four flags on a type that is not Boolean. The item is printed as "--all
    // <UInt>", so the Flag form "[=(false|0)]" depends on the Boolean type as well as on the flag.
    ASSERT_FALSE(parser.addArgument("all", ValueType::UInt, F::Required | F::Multiple | F::Flag | F::Skip, "", 0).failed());
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required, 0, "").failed());
    ASSERT_FALSE(parser.addPositional(ValueType::Double, F::Required, 0, "Scale").failed());
    // A null description acts like an empty one: the item is the bare type name, without a quoted
    // text or angle brackets.
    ASSERT_FALSE(parser.addPositional(ValueType::Int64, F::None, 0, nullptr).failed());
    // Group 1 has no descriptors. It still gets its separator in the usage line, which is why "--
    // --" stands before the Bytes item.
    ASSERT_FALSE(parser.addPositional(ValueType::Byte, F::Required | F::Multiple, 2, "Bytes").failed());

    const std::string usage = usageOf(parser);
    // Cuts off the details, so that the command line can be compared as a whole and a few detail
    // lines searched for on their own.
    const std::string usageLine = usage.substr(0, usage.find("\n\nDetails:\n"));
    // Required named arguments lead, in the order of registration. The optional ones follow,
    // starting with the built-ins, and the repeatable --define stands in braces instead of
    // brackets. The positional groups come last.
    EXPECT_EQ(usageLine,
              "Usage:\n\t<command> --input <String> --force[=(false|0)] --all <UInt>"
              " [--help[=(false|0)]] [--about[=(false|0)]] [--credits[=(false|0)]] {--define <String>}"
              " [--] Int <\"Scale\" Double> [Int64] -- -- <\"Bytes\" Byte {Byte}>");
    // The tags have a fixed order: Multiple, Required, Flag, Skip. An empty description leaves the
    // blank after the last tag at the end of the line.
    EXPECT_NE(usage.find("\t--all           : [Multiple] [Required] [Flag] [Skip] \n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\t--define (-D)   : [Multiple] Defines\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\t--input (-i)    : [Required] In\n"), std::string::npos) << usage;

    std::ostringstream item;
    // Index 3 is "input", as the built-ins occupy 0 to 2. The same stream comes back, so calls can
    // be chained.
    EXPECT_EQ(&ArgumentParser::printArgument(parser.named(3), item), &item);
    EXPECT_EQ(item.str(), "--input <String>");
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

TEST(ArgumentParserRegistrationTest, BuiltInsComeFirst)
{
    ArgumentParser withAlias(true);
    ASSERT_EQ(withAlias.namedCount(), 3u);
    EXPECT_EQ(withAlias.named(0).name, "help");
    EXPECT_EQ(withAlias.named(0).alias, 'h');
    EXPECT_EQ(withAlias.named(1).name, "about");
    EXPECT_EQ(withAlias.named(2).name, "credits");
    // The Skip flag on each built-in is what lets "--help" alone succeed on a parser with required
    // arguments.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(withAlias.named(i).type, ValueType::Boolean);
        EXPECT_EQ(withAlias.named(i).flags, F::Flag | F::Skip);
    }
    EXPECT_EQ(withAlias.indexOfAlias('h'), 0);
    // Without the help alias, 'h' is left free for an argument of the caller.
    EXPECT_EQ(ArgumentParser(false).indexOfAlias('h'), -1);
    EXPECT_EQ(withAlias.indexOf("credits"), 2);
    EXPECT_EQ(withAlias.indexOf("Credits"), -1);
    EXPECT_EQ(withAlias.indexOf(nullptr), -1);
    // 0 marks an argument without an alias. Looking it up must find nothing, or it would match
    // about or credits, which have none.
    EXPECT_EQ(withAlias.indexOfAlias(0), -1);
}

TEST(ArgumentParserRegistrationTest, Failures)
{
    ArgumentParser parser(true);
    // A null name, an empty name and the type None are refused alike, with one code and one
    // message.
    expectFailure(parser.addArgument(nullptr, ValueType::Int, F::None, "", 0), -1, "Invalid value specification");
    expectFailure(parser.addArgument("", ValueType::Int, F::None, "", 0), -1, "Invalid value specification");
    expectFailure(parser.addArgument("x", ValueType::None, F::None, "", 0), -1, "Invalid value specification");
    expectFailure(parser.addArgument("help", ValueType::Int, F::None, "", 0), -2, "Redefinition of argument: help");
    // The name is new but 'h' already belongs to help. Repeating alias 0 is no clash, as it means
    // no alias.
    expectFailure(parser.addArgument("hint", ValueType::Int, F::None, "", 'h'), -3,
                  "Reusage of character alias for: hint");
    // The refused calls have added nothing; just the built-ins are there. The name "hint" is
    // therefore still free for the next call.
    EXPECT_EQ(parser.namedCount(), 3u);
    ASSERT_FALSE(parser.addArgument("hint", ValueType::Int, F::None, nullptr, 0).failed());
    EXPECT_EQ(parser.named(3).description, "");

    const std::string lastWasMultiple = "Can not have any more positional arguments (last was multiple)";
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required, 0, "a").failed());
    // A Flag on a positional argument does not close its group, and neither does Required: "c" can
    // still follow.
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required | F::Flag, 0, "b").failed());
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required | F::Multiple, 0, "c").failed());
    // A Multiple argument takes the rest of its group, so nothing registered after it could
    // receive a value.
    expectFailure(parser.addPositional(ValueType::Int, F::Required, 0, "d"), -1, lastWasMultiple);
    // Closing group 0 leaves group 1 open: the rule applies to each group on its own.
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::None, 1, "e").failed());
    // An optional argument closes its group just as a Multiple one does, and with the same
    // message: "e" is merely optional, yet "f" is refused.
    expectFailure(parser.addPositional(ValueType::Int, F::Required, 1, "f"), -1, lastWasMultiple);
    EXPECT_EQ(parser.addPositional(ValueType::Int, F::None, -1, "g").code, -1);
}

// ---------------------------------------------------------------------------
// Named arguments
// ---------------------------------------------------------------------------

TEST_F(SmallParserTest, BooleanFlagForms)
{
    struct Case
    {
        const char* token;
        bool expected;
    };
    // The bare flag and an empty text after '=' both give true; otherwise the word decides, in any
    // case. The flag does not look at the next token for a value.
    const Case cases[] = {
        {"-v", true},         {"--verbose", true},   {"--verbose=", true}, {"-v=0", false},
        {"-v=false", false}, {"--verbose=no", false}, {"-v=Yes", true},    {"--verbose=1", true},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so that no value of an earlier case can make a later one
        // pass.
        ArgumentParser fresh(true);
        ASSERT_FALSE(fresh.addArgument("verbose", ValueType::Boolean, F::Flag, "Talk", 'v').failed());
        ASSERT_FALSE(parseTokens(fresh, {"prog", c.token}).failed()) << c.token;
        EXPECT_EQ(*fresh.getValue("verbose"), Value(c.expected)) << c.token;
    }
}

TEST_F(SmallParserTest, ValuesAfterEqualsOrInTheNextToken)
{
    struct Case
    {
        std::vector<std::string> tokens;
        int32_t expected;
    };
    // An empty text after '=' makes the parser take the next token, so {"--level=", "3"} gives 3.
    // The base prefix, the '+' and the leading blank are accepted as in the stream parsers, so
    // "0x10" is 16. Given twice, a single-value argument keeps the last value.
    const Case cases[] = {
        {{"prog", "--level", "3"}, 3},     {{"prog", "--level=3"}, 3},   {{"prog", "--level=", "3"}, 3},
        {{"prog", "--level", "-3"}, -3},   {{"prog", "-l", "-1"}, -1},   {{"prog", "-l=0x10"}, 16},
        {{"prog", "--level=+7"}, 7},       {{"prog", "--level= 12"}, 12}, {{"prog", "-l", "1", "-l", "2"}, 2},
    };
    for (const Case& c : cases) {
        ArgumentParser fresh(true);
        ASSERT_FALSE(fresh.addArgument("level", ValueType::Int, F::None, "Level", 'l').failed());
        const Result result = parseTokens(fresh, c.tokens);
        ASSERT_FALSE(result.failed()) << c.tokens[1] << ": " << result.message;
        EXPECT_EQ(*fresh.getValue("level"), Value(c.expected)) << c.tokens[1];
        // Stays 1 even for "-l 1 -l 2": the second value replaces the first instead of adding to
        // it.
        EXPECT_EQ(fresh.hasValue("level"), 1);
        // Compares addresses: with index 7 the same stored value comes back, not emptyValue.
        EXPECT_EQ(fresh.getValue("level", 7), fresh.getValue("level"));  // no index for a single value
    }
}

TEST_F(SmallParserTest, ValueFailures)
{
    // One parser serves the four parses of this test, which works because each parse drops what
    // the one before it stored.
    expectFailure(parseTokens(parser, {"prog", "--level=abc"}), -2,
                  "Failed parsing argument 'level' with value: abc - expected Int");
    expectFailure(parseTokens(parser, {"prog", "-l", "x1"}), -2,
                  "Failed parsing argument 'level' with value: x1 - expected Int");
    expectFailure(parseTokens(parser, {"prog", "--level"}), -2, "Missing value for the last argument: level");
    // The flag -v does not swallow "-l" as its value. That makes -l an argument of its own, still
    // waiting for a value when the tokens end.
    expectFailure(parseTokens(parser, {"prog", "-v", "-l"}), -2, "Missing value for the last argument: level");
}

TEST_F(SmallParserTest, UnknownNames)
{
    // Aliases cannot be bundled ("-vd"), names are case-sensitive ("--Verbose"), and a lone "-" is
    // an unknown argument and not a file. The message quotes the token whole, with its "=3".
    for (const char* token : {"--nosuch", "-q", "-vd", "-", "--=3", "--Verbose", "-v3"})
        expectFailure(parseTokens(parser, {"prog", token}), -3,
                      std::string("Missing description for argument: ") + token);
}

TEST_F(SmallParserTest, OddTokens)
{
    // The two long texts show that a token of 100000 characters is stored or reported in full,
    // without being cut.
    const std::string longText(100000, 'a');
    const std::string longNumber(100000, '9');
    struct Case
    {
        std::vector<std::string> tokens;
        int32_t code;
        std::string message;
        // Checked after failures too, since files read before the end of the parse are kept.
        std::vector<std::string> files;  // group 0 afterwards
    };
    // A token without a leading dash is a file, even "" or "=". After "-l" a separate empty token
    // is a value and fails as an Int, whereas "-l=" still waits for the next token. "--" is not
    // taken as the value of -l: it opens group 0, "-v" becomes a file, and the missing value is
    // reported at the end.
    const Case cases[] = {
        {{"prog", ""}, 0, "", {""}},
        {{"prog", "="}, 0, "", {"="}},
        {{"prog", "\x80", "\xff"}, 0, "", {"\x80", "\xff"}},
        {{"prog", longText}, 0, "", {longText}},
        {{"prog", "--="}, -3, "Missing description for argument: --=", {}},
        {{"prog", "-="}, -3, "Missing description for argument: -=", {}},
        {{"prog", "-=x"}, -3, "Missing description for argument: -=x", {}},
        {{"prog", "---"}, -3, "Missing description for argument: ---", {}},
        {{"prog", "-\xff"}, -3, "Missing description for argument: -\xff", {}},
        {{"prog", "--\xff=1"}, -3, "Missing description for argument: --\xff=1", {}},
        {{"prog", "--" + longText}, -3, "Missing description for argument: --" + longText, {}},
        {{"prog", "-l", ""}, -2, "Failed parsing argument 'level' with value:  - expected Int", {}},
        {{"prog", "-l", "\xff"}, -2, "Failed parsing argument 'level' with value: \xff - expected Int", {}},
        {{"prog", "--level=" + longNumber}, -2,
         "Failed parsing argument 'level' with value: " + longNumber + " - expected Int", {}},
        {{"prog", "-o", "", "-l="}, -2, "Missing value for the last argument: level", {}},
        {{"prog", "-l", "--", "-v"}, -2, "Missing value for the last argument: level", {"-v"}},
    };
    for (const Case& c : cases) {
        ArgumentParser fresh(true);
        ASSERT_FALSE(fresh.addArgument("level", ValueType::Int, F::None, "Level", 'l').failed());
        ASSERT_FALSE(fresh.addArgument("output", ValueType::String, F::Multiple, "Outputs", 'o').failed());
        ASSERT_FALSE(fresh.addPositional(ValueType::String, F::Multiple, 0, "Files").failed());
        const Result result = parseTokens(fresh, c.tokens);
        // Shows at most 20 characters of the token, because some cases have 100000. Each case has
        // at least two tokens, so tokens[1] exists.
        EXPECT_EQ(result.code, c.code) << c.tokens[1].substr(0, 20);
        EXPECT_EQ(result.message, c.message) << c.tokens[1].substr(0, 20);
        EXPECT_EQ(stringsOf(fresh.getPositional(0)), c.files) << c.tokens[1].substr(0, 20);
    }
}

TEST(ArgumentParserOddInputTest, HighByteAliasAndNullTokens)
{
    ArgumentParser parser(true);
    // The code of '\xe9' is above 127 and is negative where char is signed, so the alias must
    // survive storing and comparing without a change of sign.
    ASSERT_FALSE(parser.addArgument("accent", ValueType::Int, F::None, "", '\xe9').failed());
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Multiple, 0, "Files").failed());
    EXPECT_EQ(parser.indexOfAlias('\xe9'), 3);
    ASSERT_FALSE(parseTokens(parser, {"prog", "-\xe9=5"}).failed());
    EXPECT_EQ(*parser.getValue("accent"), Value(int32_t{5}));

    // Null entries read as empty tokens; a null program path gives no program name.
    const char* argv[] = {nullptr, "-\xe9", nullptr, "x", nullptr};
    // Entry 0 is the missing program path, and the null entry 2 is the value of the alias. It is
    // read as an empty text, which is no Int. The count of 4 leaves out the final null entry.
    expectFailure(parser.parse(4, argv, true), -2, "Failed parsing argument 'accent' with value:  - expected Int");
    EXPECT_EQ(parser.getProgramName(), "");
    const char* files[] = {"prog", nullptr, "x"};
    // Here the null entry stands where a file is expected and is stored as an empty String in
    // group 0.
    ASSERT_FALSE(parser.parse(3, files, true).failed());
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"", "x"}));
}

TEST_F(SmallParserTest, MultipleValuesKeepTheirOrder)
{
    // The long form with the next token, the alias with '=' and the long form with '=' all add to
    // the same list.
    ASSERT_FALSE(parseTokens(parser, {"prog", "--output", "a", "-o=b", "--output=c"}).failed());
    EXPECT_EQ(parser.hasValue("output"), 3);
    EXPECT_EQ(parser.getValue("output", 0)->stringView(), "a");
    EXPECT_EQ(parser.getValue("output", 1)->stringView(), "b");
    // Negative indexes count from the end: with three values, -1 is index 2 ("c") and -3 is index
    // 0 ("a").
    EXPECT_EQ(parser.getValue("output", -1)->stringView(), "c");
    EXPECT_EQ(parser.getValue("output", -3)->stringView(), "a");
    // Valid indexes for three values run from -3 to 2. One step beyond either end gives the shared
    // emptyValue, not a failure.
    EXPECT_EQ(parser.getValue("output", 3), &emptyValue);
    EXPECT_EQ(parser.getValue("output", -4), &emptyValue);
}

TEST_F(SmallParserTest, QueriesForAbsentArguments)
{
    ASSERT_FALSE(parseTokens(parser, {"prog"}).failed());
    EXPECT_EQ(parser.getValue("level"), &emptyValue);
    // A repeatable argument without values has no last one, so even -1 gives emptyValue.
    EXPECT_EQ(parser.getValue("output", -1), &emptyValue);
    EXPECT_EQ(parser.getValue("nosuch"), &emptyValue);
    // An empty or null name is treated like an unknown one, so a query needs no check before it.
    EXPECT_EQ(parser.getValue(""), &emptyValue);
    EXPECT_EQ(parser.getValue(nullptr), &emptyValue);
    EXPECT_EQ(parser.hasValue("level"), 0);
    EXPECT_EQ(parser.hasValue("output"), 0);
    EXPECT_EQ(parser.hasValue("nosuch"), 0);
    EXPECT_TRUE(parser.getPositional(0).empty());
    // A negative or unregistered group number gives an empty span, the same as a group that
    // received nothing.
    EXPECT_TRUE(parser.getPositional(-1).empty());
    EXPECT_TRUE(parser.getPositional(7).empty());
}

TEST_F(SmallParserTest, EachParseStartsAfresh)
{
    // Fills a single value, a repeatable one and both groups, so that the next parse has something
    // of each kind to drop.
    ASSERT_FALSE(parseTokens(parser, {"prog", "-l", "4", "-o", "x", "f", "--", "p"}).failed());
    ASSERT_FALSE(parseTokens(parser, {"prog", "g"}).failed());
    EXPECT_EQ(parser.getValue("level"), &emptyValue);
    EXPECT_EQ(parser.hasValue("output"), 0);
    EXPECT_EQ(stringsOf(parser.getPositional(0)), std::vector<std::string>{"g"});
    EXPECT_TRUE(parser.getPositional(1).empty());
}

TEST_F(SmallParserTest, ValuesStoredBeforeAFailureStay)
{
    // Reading stops at the unknown "--nosuch". What stood before it is kept, and "-o x" behind it
    // is not read.
    expectFailure(parseTokens(parser, {"prog", "-l", "4", "-v", "--nosuch", "-o", "x"}), -3,
                  "Missing description for argument: --nosuch");
    EXPECT_EQ(*parser.getValue("level"), Value(int32_t{4}));
    EXPECT_EQ(*parser.getValue("verbose"), Value(true));
    EXPECT_EQ(parser.hasValue("output"), 0);
}

// ---------------------------------------------------------------------------
// Positional arguments
// ---------------------------------------------------------------------------

TEST_F(SmallParserTest, GroupsAreSeparatedByDoubleDashes)
{
    // The "--" itself is not stored; it just moves on to the next group.
    ASSERT_FALSE(parseTokens(parser, {"prog", "a", "b", "--", "c"}).failed());
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stringsOf(parser.getPositional(1)), (std::vector<std::string>{"c"}));
}

TEST_F(SmallParserTest, OptionsAfterTheFirstFileAreFiles)
{
    // The first file ends the options. "--x" would be unknown and "-v" a flag before it, but
    // behind it both are plain texts, and so is the empty token.
    ASSERT_FALSE(parseTokens(parser, {"prog", "a", "--x", "-v", ""}).failed());
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"a", "--x", "-v", ""}));
    EXPECT_EQ(parser.getValue("verbose"), &emptyValue);
}

TEST_F(SmallParserTest, LeadingDoubleDashStartsGroupZero)
{
    // The first "--" comes before any file and merely ends the options, so "-l" lands in group 0.
    // The next two move on to groups 1 and 2. Group 2 does not exist, but the parse succeeds
    // because no value follows.
    ASSERT_FALSE(parseTokens(parser, {"prog", "-v", "--", "-l", "--", "--"}).failed());
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"-l"}));
    EXPECT_TRUE(parser.getPositional(1).empty());
}

TEST_F(SmallParserTest, TooManyGroups)
{
    // Unlike trailing separators, a value for group 2 fails: "a" is in group 0, "b" in group 1,
    // and "c" has nowhere to go.
    expectFailure(parseTokens(parser, {"prog", "a", "--", "b", "--", "c"}), -2,
                  "Unexpected positional argument group reached: 2");
}

TEST_F(SmallParserTest, PendingValueOutlivesTheSwitchToPositional)
{
    // "x" is not handed to the waiting --level, since it comes after the "--". It is stored as a
    // file, and the missing value is reported once the tokens are used up.
    expectFailure(parseTokens(parser, {"prog", "--level", "--", "x"}), -2, "Missing value for the last argument: level");
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"x"}));
}

TEST(ArgumentParserPositionalTest, GroupTakesValuesInDescriptorOrder)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required, 0, "count").failed());
    ASSERT_FALSE(parser.addPositional(ValueType::Float, F::Multiple, 0, "weights").failed());
    // "3" goes to the Int. The Float argument is Multiple and takes the rest, so "2" becomes 2.0f
    // and not an integer.
    ASSERT_FALSE(parseTokens(parser, {"prog", "3", "1.5", "2"}).failed());
    const std::span<const Value> values = parser.getPositional(0);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], Value(int32_t{3}));
    EXPECT_EQ(values[1], Value(1.5f));
    EXPECT_EQ(values[2], Value(2.0f));

    // The first value of a group is matched with its first descriptor, so "x" is tried as an Int.
    // The message gives the type but not the description "count".
    expectFailure(parseTokens(parser, {"prog", "x"}), -2, "Failed parsing positional argument with value: x - expected Int");
}

TEST(ArgumentParserPositionalTest, SingleValueGroupIsFullAfterOne)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::None, 0, "file").failed());
    // The group holds one value, so "b" is refused while the stored "a" stays.
    expectFailure(parseTokens(parser, {"prog", "a", "b"}), -2, "No more positional arguments are expected - got: b");
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"a"}));
}

TEST(ArgumentParserPositionalTest, NoGroupsAtAll)
{
    ArgumentParser parser(true);
    // With no positional argument registered at all, the message differs from the one for a group
    // that is full.
    expectFailure(parseTokens(parser, {"prog", "file"}), -2, "Failed parsing argument: file");
    ArgumentParser other(true);
    // Code 0 and an empty message mean success: "--" is accepted even where there is no group to
    // open.
    expectFailure(parseTokens(other, {"prog", "--"}), 0, "");
}

TEST(ArgumentParserPositionalTest, GroupWithoutDescriptorsTakesNothing)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Multiple, 1, "params").failed());
    // Registering group 1 makes group 0 exist without descriptors, so "a" is refused as one value
    // too many and not as a missing group.
    expectFailure(parseTokens(parser, {"prog", "a"}), -2, "No more positional arguments are expected - got: a");
    ArgumentParser second(true);
    ASSERT_FALSE(second.addPositional(ValueType::String, F::Multiple, 1, "params").failed());
    // The first "--" opens the empty group 0 and the second moves on to group 1, where "p" fits.
    ASSERT_FALSE(parseTokens(second, {"prog", "--", "--", "p"}).failed());
    EXPECT_EQ(stringsOf(second.getPositional(1)), (std::vector<std::string>{"p"}));
    EXPECT_TRUE(second.getPositional(0).empty());
}

// ---------------------------------------------------------------------------
// The required check
// ---------------------------------------------------------------------------

TEST(ArgumentParserRequiredTest, MissingPiecesAndCount)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addArgument("target", ValueType::String, F::Required, "Target", 't').failed());
    ASSERT_FALSE(parser.addArgument("jobs", ValueType::Int, F::Required | F::Multiple, "Jobs", 'j').failed());
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Required | F::Multiple, 0, "files").failed());
    // Group 1 stays without descriptors, so values for group 2 need two separators after the
    // files.
    ASSERT_FALSE(parser.addPositional(ValueType::Int, F::Required, 2, "first").failed());
    ASSERT_FALSE(parser.addPositional(ValueType::Double, F::Required, 2, "second").failed());

    // Named arguments come first, then the positional ones by group. Group 0 shows just its type,
    // later groups their number as well. The code 5 counts the entries.
    expectFailure(parseTokens(parser, {"prog"}), 5,
                  "Missing arguments: target, jobs, [String], [2:Int], [2:Double], ");
    // "f" fills group 0, the two separators lead to group 2, and "1" fills its first argument.
    // Jobs and the Double remain, so the code is 2.
    expectFailure(parseTokens(parser, {"prog", "-t", "x", "f", "--", "--", "1"}), 2,
                  "Missing arguments: jobs, [2:Double], ");
    ASSERT_FALSE(parseTokens(parser, {"prog", "-t", "x", "-j", "1", "f", "--", "--", "1", "2.5"}).failed());
}

TEST(ArgumentParserRequiredTest, SkipArgumentSuspendsTheCheck)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addArgument("a", ValueType::Int, F::Required, "", 0).failed());
    ASSERT_FALSE(parser.addArgument("b", ValueType::Int, F::Required, "", 0).failed());
    ASSERT_FALSE(parser.addArgument("c", ValueType::Int, F::Required, "", 0).failed());
    // The alias and the value false suspend the check too: what counts is that a Skip argument was
    // given.
    for (const char* token : {"--help", "-h", "--about", "--credits=false"})
        EXPECT_FALSE(parseTokens(parser, {"prog", token}).failed()) << token;
    // The next parse starts without the Skip seen before.
    expectFailure(parseTokens(parser, {"prog", "--a=1"}), 2, "Missing arguments: b, c, ");
    // Called on its own, the check gives the same answer as the parse before it, so it works on
    // the stored state.
    expectFailure(parser.checkRequired(), 2, "Missing arguments: b, c, ");
}

TEST(ArgumentParserRequiredTest, NoTokensAtAll)
{
    ArgumentParser optional(true);
    // With a count of 0 the null array is not read, even though the first token is to be skipped.
    EXPECT_FALSE(optional.parse(0, nullptr, true).failed());
    EXPECT_FALSE(parseTokens(optional, {}, false).failed());

    ArgumentParser required(true);
    ASSERT_FALSE(required.addPositional(ValueType::String, F::Required, 0, "file").failed());
    // An empty command line does not get around the required check.
    expectFailure(required.parse(0, nullptr, true), 1, "Missing arguments: [String], ");
    expectFailure(parseTokens(required, {"prog"}), 1, "Missing arguments: [String], ");
    // The program name is set although the parse failed, so a usage text printed after the failure
    // can show it.
    EXPECT_EQ(required.getProgramName(), "prog");
}

TEST(ArgumentParserUsageTest, ProgramNameShowsItsControlBytesEscaped)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parseTokens(parser, {"/tmp/k\x1b[2Jelv\xc3\xa9"}).failed());
    // The name is kept byte for byte; escaping happens only when the usage is printed.
    EXPECT_EQ(parser.getProgramName(), "k\x1b[2Jelv\xc3\xa9");
    // The doubled backslashes stand for the visible text \x1B, with upper-case digits. The two
    // bytes above 127 are escaped as well, while printable characters such as "[2J" stay.
    const std::string start = "Usage:\n\tk\\x1B[2Jelv\\xC3\\xA9 [";
    EXPECT_EQ(usageOf(parser).substr(0, start.size()), start);
}

TEST(ArgumentParserRequiredTest, WithoutSkipFirstTheFirstTokenIsRead)
{
    ArgumentParser parser(true);
    ASSERT_FALSE(parser.addPositional(ValueType::String, F::Required | F::Multiple, 0, "files").failed());
    // With skipFirst false "a.kelv" is a file and not a program path, so the program name stays
    // empty.
    ASSERT_FALSE(parseTokens(parser, {"a.kelv", "b.kelv"}, false).failed());
    EXPECT_EQ(stringsOf(parser.getPositional(0)), (std::vector<std::string>{"a.kelv", "b.kelv"}));
    EXPECT_EQ(parser.getProgramName(), "");
}
