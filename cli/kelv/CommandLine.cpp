// The option table of kelv on the argument parser, the built-ins, and the conversion
// of the parsed values and parameters into CommandLineOptions.
#include "cli/kelv/CommandLine.h"

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "core/AboutText.h"
#include "core/ArgumentParser.h"
#include "core/BuildInfo.h"
#include "core/CharSet.h"
#include "core/EscapedText.h"
#include "core/StringAlgorithms.h"
#include "core/Version.h"

namespace
{

// ---------------------------------------------------------------------------
// The tool's identity
// ---------------------------------------------------------------------------

constexpr const char* kProgramName = "kelv";
constexpr const char* kProgramDescription =
    "Command line tool for parsing, compiling, de-compiling and executing KELV and KASM scripts.";
// Rights notice in its ASCII form ("Copyright (c)"), with the e-mail address.
constexpr int32_t kRightsNoticeFlags = kRightsAsciiCopyright;

// From the project version (core/BuildInfo.h), which also heads the installed man page.
constexpr Version kProgramVersion(KELV_VERSION_MAJOR, KELV_VERSION_MINOR, KELV_VERSION_PATCH,
                                  Version::KELV_VERSION_STAGE);

// ---------------------------------------------------------------------------
// Option table
// ---------------------------------------------------------------------------

struct OptionEntry
{
    // Long option name without its dashes. findOption matches it exactly, and parseCommandLine
    // asks the parser for values under the same spelling.
    const char* name;
    // One-letter form behind a single dash, or 0 for an option that has only its long name.
    char alias;
    ValueType type;
    bool flag;  // a Boolean Flag option
    const char* description;  // null: built from a name list
};

// Each row's type must agree with the Value member that parseCommandLine reads for it: intValue
// for Int, boolValue for Boolean and stringView() for String.
constexpr OptionEntry kOptions[] = {
    {"mode", 'm', ValueType::String, false, nullptr},
    {"language", 'g', ValueType::String, false, nullptr},
    {"stack-size", 's', ValueType::Int, false, "The size of the execution stack in KB"},
    {"level", 'l', ValueType::Int, false, "The level of optimization or disassembly verbosity"},
    {"dump-trees", 't', ValueType::Int, false, "Whether the parsing and syntax trees should be dumped and which one"},
    {"output", 'o', ValueType::String, false,
     "The name of the output variables from the execution, separated by a comma"},
    {"debug", 'd', ValueType::Boolean, true, "Start with debugger"},
    {"profile", 'p', ValueType::Boolean, true, "Profile execution"},
    {"verify", 'v', ValueType::Boolean, true, "Verify loading and execution"},
    {"verbose", 0, ValueType::Boolean, true, "Output verbosely operations performed"},
};

// The two description strings are passed on as bare character pointers, so the caller has to keep
// them alive for as long as the parser may print its usage text.
void registerOptions(ArgumentParser& parser, const std::string& modeDescription,
                     const std::string& languageDescription)
{
    for (const OptionEntry& option : kOptions)
    {
        const char* description = option.description;
        // The first letter alone picks the text: a name starting with 'm' gets the mode list and
        // every other row without a description gets the language list. A further row with a null
        // description would therefore show the languages.
        if (description == nullptr)
            description = option.name[0] == 'm' ? modeDescription.c_str() : languageDescription.c_str();
        const ArgumentFlags flags = option.flag ? ArgumentFlags::Flag : ArgumentFlags::None;
        parser.addArgument(option.name, option.type, flags, description, option.alias);
    }
    // The numbers 0 and 1 are the positional groups that parseCommandLine reads back through
    // getPositional: input files first, then parameters.
    parser.addPositional(ValueType::String, ArgumentFlags::Required | ArgumentFlags::Multiple, 0, "Input files");
    parser.addPositional(ValueType::String, ArgumentFlags::Multiple, 1, "Parameters");
}

const OptionEntry* findOption(std::string_view name)
{
    for (const OptionEntry& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

const OptionEntry* findOptionByAlias(char alias)
{
    // The test for 0 matters because rows without an alias store 0. Without it a NUL character
    // would match "verbose".
    for (const OptionEntry& option : kOptions)
        if (alias != 0 && option.alias == alias)
            return &option;
    return nullptr;
}

// An option counts as given when its value at index -1 differs from emptyValue. parseCommandLine
// asks this before each conversion, so options that were left out keep the defaults of
// CommandLineOptions.
bool isGiven(const ArgumentParser& parser, const char* name)
{
    return *parser.getValue(name, -1) != emptyValue;
}

// ---------------------------------------------------------------------------
// Bytes outside ASCII
// ---------------------------------------------------------------------------

bool hasNonAsciiByte(std::string_view text)
{
    // Plain char may be signed, in which case the byte 0xC3 reads as -61 and would never reach
    // 128. The cast makes it 195.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 128)
            return true;
    return false;
}

// Names the option by its long name even when the user typed the alias, and quotes the rejected
// value together with the type the table expects.
Result unparsableOptionValue(const OptionEntry& option, std::string_view value)
{
    return Result(-2, std::string("Failed parsing argument '") + option.name + "' with value: " + std::string(value) +
                          " - expected " + std::string(Value::typeName(option.type)));
}

// Option values reach the program only as ASCII text: a value holding a byte from 128
// to 255 is rejected as a value the parser cannot read. The tokens are walked the way
// the argument parser reads them, up to the first input file or lone "--"; the parse has
// already succeeded, so every option token names a known option.
Result checkOptionValueBytes(int argc, char** argv)
{
    // The option whose value is still to come in the next token, or null when the next token
    // starts afresh.
    const OptionEntry* pending = nullptr;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    {
        const std::string_view token = argv[i];
        if (token == "--")
            break;
        // This comes before the test for a leading dash, so in "-s -5" the token "-5" is checked
        // as the value of stack-size and not looked up as an option.
        if (pending != nullptr)
        {
            if (hasNonAsciiByte(token))
                return unparsableOptionValue(*pending, token);
            pending = nullptr;
            continue;
        }
        // The first token that is neither a value nor starts with a dash is an input file. From
        // there on everything is positional, and the bytes of parameters are checked by
        // parseParameter instead.
        if (token.empty() || token[0] != '-')
            break;
        const OptionEntry* option = nullptr;
        std::string_view value;
        if (token.size() > 2 && token[1] == '-')
        {
            const std::string_view rest = token.substr(2);
            // Only the first '=' separates name and value: "--output=a=b" gives the name "output"
            // and the value "a=b". Without any '=' the position is npos, so substr takes the whole
            // rest as the name.
            const size_t equals = rest.find('=');
            option = findOption(rest.substr(0, equals));
            if (equals != std::string_view::npos)
                value = rest.substr(equals + 1);
        }
        else if (token.size() >= 2)
        {
            option = findOptionByAlias(token[1]);
            // Index 3 skips the dash, the letter and one separator character: "-s=64" gives "64".
            // For a token of exactly three characters such as "-s=", substr(3) is still valid and
            // yields an empty view.
            if (token.size() > 2)
                value = token.substr(3);
        }
        if (option == nullptr)
            continue;  // a built-in: help, about or credits
        // An empty attached value, as in "--output=", counts as no value, so the following token
        // is taken as the value. A flag without a value never waits for one, and the token after
        // it is read on its own.
        if (!value.empty())
        {
            if (hasNonAsciiByte(value))
                return unparsableOptionValue(*option, value);
        }
        else if (!option->flag)
        {
            pending = option;
        }
    }
    return Result();
}

// ---------------------------------------------------------------------------
// Conversion of the parsed values
// ---------------------------------------------------------------------------

Result reportFailure(Result&& failure)
{
    // Printing comes before the move, since the message is no longer there to print afterwards.
    // The callers return the result directly, so each failure is printed once.
    printError(failure);
    return std::move(failure);
}

// The stack-size option counts kilobytes; the byte count must fit the signed 32-bit
// stack size. 0 is allowed (a program that uses no stack).
Result convertStackSize(int32_t kilobytes, int32_t& stackSize)
{
    // Widening before the multiplication keeps the product exact. 2097151 KB gives 2147482624
    // bytes and passes, while 2097152 KB gives 2147483648, one more than INT32_MAX, and is
    // refused. On a refusal stackSize keeps its old value.
    const int64_t bytes = static_cast<int64_t>(kilobytes) * 1024;
    if (bytes < 0 || bytes > INT32_MAX)
        return Result(-1, "Invalid stack size: " + std::to_string(kilobytes));
    stackSize = static_cast<int32_t>(bytes);
    return Result();
}

// "name[:type]=value": the type keyword defaults to Int64.
Result parseParameter(std::string_view text, Parameter& parameter)
{
    // The value is split off before the type, so a ':' inside the value is not taken for a type
    // separator. "n=5" gives the name part "n" and the value "5", and with no keyword the value is
    // parsed as Int64. An empty value, as in "n=", is a syntax error.
    const auto [namePart, valueText] = splitOnce(text, CharSet("="));
    if (valueText.empty())
        return Result(-1, "Invalid parameter syntax: " + std::string(text));
    const auto [name, keyword] = splitOnce(namePart, CharSet(":"));
    ValueType type = ValueType::Int64;
    if (!keyword.empty())
    {
        type = Value::typeFromKeyword(keyword);
        if (type == ValueType::None)
            return Result(-1, "Unknown explicit parameter type: " + std::string(keyword));
    }
    // The program only knows ASCII text: a byte from 128 to 255 anywhere in the
    // parameter makes it unparsable, also where the number parsers would stop early.
    if (hasNonAsciiByte(text) || !parameter.value.parse(type, valueText))
        return Result(-1, "Failed parsing parameter: " + std::string(text));
    // The name is copied out of the view, because the parameter outlives the parser that holds the
    // text. It is set last, so a parameter that fails to parse gets no name.
    parameter.name = std::string(name);
    return Result();
}

void performAbout()
{
    printAbout(std::cout, kProgramName, kProgramVersion, kProgramDescription, kRightsNoticeFlags);
}

void performCredits()
{
    // The list holds a single entry, the tool itself, with the same rights notice flags as the
    // about text.
    CreditList credits;
    credits.pushBack(makeCreditEntry(kProgramName, kRightsNoticeFlags));
    printCredits(std::cout, credits);
}

}  // namespace

int32_t printError(const Result& result)
{
    // The message quotes the command line: its bytes that are not printable are escaped.
    std::cerr << "[ERROR]: (" << result.code << ") " << EscapedText(result.message) << std::endl;
    return result.code;
}

// Works in a fixed order: parse, byte check, built-ins, options, input files, parameters. The
// first failure ends it, and options may then be partly filled, so a caller must not use the
// record unless the result is a success.
Result parseCommandLine(CommandLineOptions& options, int argc, char** argv, bool* builtinPerformed)
{
    // Cleared before anything can fail, so the caller reads false after an error as well.
    if (builtinPerformed != nullptr)
        *builtinPerformed = false;

    // Both strings are declared before the parser and so are destroyed after it, which keeps the
    // pointers handed over by registerOptions valid for printUsage.
    const std::string modeDescription = "Operation to be executed: " + executionModeList();
    const std::string languageDescription = "Input language to be used for the execution: " + inputLanguageList();

    ArgumentParser parser(true);
    registerOptions(parser, modeDescription, languageDescription);

    Result parsed = parser.parse(argc, argv, true);
    // The byte check relies on tokens that the parser has already accepted, so it runs only after
    // a successful parse. Its failure joins the parser's own below and also prints the usage text.
    if (!parsed.failed())
        parsed = checkOptionValueBytes(argc, argv);
    if (parsed.failed())
    {
        printError(parsed);
        parser.printUsage(std::cerr);
        return parsed;
    }

    // Built-ins: only the first one given of about, credits and help is performed.
    const bool about = isGiven(parser, "about");
    // Precedence is fixed and does not follow the order on the command line: "--help --about"
    // performs about.
    const bool credits = !about && isGiven(parser, "credits");
    const bool help = !about && !credits && isGiven(parser, "help");
    if (about || credits || help)
    {
        if (about)
            performAbout();
        else if (credits)
            performCredits();
        else
            parser.printUsage(std::cout);
        if (builtinPerformed != nullptr)
            *builtinPerformed = true;
        return Result();
    }

    if (isGiven(parser, "mode"))
    {
        // Kept as a string of its own because it is needed twice, for the lookup and for the error
        // message.
        const std::string text(parser.getValue("mode", -1)->stringView());
        options.mode = parseExecutionMode(text);
        if (options.mode == ExecutionMode::Unknown)
            return reportFailure(Result(-1, "Unknown execution mode: " + text));
    }
    if (isGiven(parser, "language"))
    {
        const std::string text(parser.getValue("language", -1)->stringView());
        options.language = parseInputLanguage(text);
        if (options.language == InputLanguage::Unknown)
            return reportFailure(Result(-1, "Unknown input language: " + text));
    }
    if (isGiven(parser, "stack-size"))
    {
        // The converter writes straight into the options: 64 on the command line becomes 65536
        // bytes.
        Result converted = convertStackSize(parser.getValue("stack-size", -1)->intValue, options.stackSize);
        if (converted.failed())
            return reportFailure(std::move(converted));
    }
    if (isGiven(parser, "level"))
        options.level = parser.getValue("level", -1)->intValue;
    if (isGiven(parser, "dump-trees"))
        options.dumpTrees = parser.getValue("dump-trees", -1)->intValue;
    if (isGiven(parser, "output"))
        options.outputs = std::string(parser.getValue("output", -1)->stringView());
    // The parsed Boolean decides, not the mere presence of the option, so a value of false stores
    // 0. The same holds for the three flags below.
    if (isGiven(parser, "debug"))
        options.debug = parser.getValue("debug", -1)->boolValue ? 1 : 0;
    if (isGiven(parser, "profile"))
        options.profile = parser.getValue("profile", -1)->boolValue ? 1 : 0;
    if (isGiven(parser, "verify"))
        options.verify = parser.getValue("verify", -1)->boolValue ? 1 : 0;
    if (isGiven(parser, "verbose"))
        options.verbose = parser.getValue("verbose", -1)->boolValue ? 1 : 0;

    // Entries that are not strings are passed over, so only real file names reach the list.
    for (const Value& file : parser.getPositional(0))
        if (file.type == ValueType::String)
            options.inputFiles.pushBack(std::string(file.stringView()));

    for (const Value& text : parser.getPositional(1))
    {
        if (text.type != ValueType::String)
            continue;
        // A fresh object for each parameter, since it is moved into the list at the end of the
        // round. Names are not compared with earlier ones, so a repeated name is stored again.
        Parameter parameter;
        Result converted = parseParameter(text.stringView(), parameter);
        if (converted.failed())
            return reportFailure(std::move(converted));
        options.parameters.pushBack(std::move(parameter));
    }
    return Result();
}
