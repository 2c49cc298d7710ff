// ArgumentParser: the generic command-line parser. A program registers named arguments
// (long name, optional one-character alias, value type, flags, description) and
// positional argument groups, parses argc/argv, then queries the typed Values given.
//
// Syntax: "--name", "--name=value" or "--name value"; "-a", "-a=value" or "-a value" for
// an alias. A Boolean Flag takes no value but accepts one after '='. The first token
// that does not start with '-', or a lone "--", starts the positional values of group 0;
// every further "--" moves on to the next group, and options are no longer read.
#pragma once

#include "core/Result.h"
#include "core/SmallVector.h"
#include "core/Value.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>

// Properties of a registered argument (bit set).
enum class ArgumentFlags : uint32_t
{
    None = 0,
    Required = 1,  // must be given (see checkRequired)
    Multiple = 2,  // may be given several times; all values are kept in order
    Flag = 4,      // a Boolean that its mere presence sets to true
    Skip = 8,      // when given, the check of required arguments is skipped
};

constexpr ArgumentFlags operator|(ArgumentFlags a, ArgumentFlags b)
{
    return static_cast<ArgumentFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr ArgumentFlags operator&(ArgumentFlags a, ArgumentFlags b)
{
    return static_cast<ArgumentFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// Whether every bit of flag is set in flags.
constexpr bool hasFlag(ArgumentFlags flags, ArgumentFlags flag)
{
    return (flags & flag) == flag && flag != ArgumentFlags::None;
}

// One registered argument. Positional arguments have an empty name and no alias.
struct ArgumentDescriptor
{
    std::string name;
    ValueType type = ValueType::None;
    ArgumentFlags flags = ArgumentFlags::None;
    std::string description;
    char alias = 0;  // 0: none
};

// The positional arguments of one group, in registration order.
using PositionalGroup = SmallVector<ArgumentDescriptor, 8>;

class ArgumentParser
{
public:
    // An empty parser holding the built-ins help (alias 'h' when helpAlias is set), about
    // and credits: Boolean, Flag and Skip. Acting on them is the caller's business.
    explicit ArgumentParser(bool helpAlias);
    ArgumentParser(const ArgumentParser&) = delete;
    ArgumentParser& operator=(const ArgumentParser&) = delete;
    ~ArgumentParser();

    // Registers a named argument. Failures: -1 no name or type None, -2 the name is
    // taken, -3 the alias is taken.
    Result addArgument(const char* name, ValueType type, ArgumentFlags flags, const char* description,
                       char alias = 0);

    // Registers the next positional argument of a group (0 or more; missing groups
    // below it are created empty). Within a group, an argument may follow another only
    // when that one is Required and not Multiple (-1 otherwise).
    Result addPositional(ValueType type, ArgumentFlags flags, int32_t group, const char* description);

    // Reads the tokens; with skipFirst argv[0] is the program path, whose file-name stem
    // becomes the program name. Values of an earlier parse are dropped first. The first
    // failure ends the parse; values stored before it stay stored. Ends with checkRequired
    // (also when there is no token to read).
    Result parse(int argc, const char* const* argv, bool skipFirst);

    // Success when no argument is Required, a Skip argument was given, or every Required
    // argument was given; otherwise the failure "Missing arguments: " + list, whose code
    // is the number missing.
    Result checkRequired() const;

    // The stored value of an argument without Multiple (index unused), or the value at
    // index of a Multiple one (negative indices count from the end, -1 the last). Never
    // null: &emptyValue for an unknown name or an argument not given.
    const Value* getValue(const char* name, int32_t index = -1) const;

    // 1 or 0 for an argument without Multiple, the number of values of a Multiple one,
    // 0 for an unknown name.
    int32_t hasValue(const char* name) const;

    // The values given to a group, in order; empty for a negative or unused group.
    std::span<const Value> getPositional(int32_t group) const;

    // The usage text: the usage line and one detail line per named argument.
    void printUsage(std::ostream& out) const;

    // One item of the usage line: "--", the name and its value spec.
    static std::ostream& printArgument(const ArgumentDescriptor& descriptor, std::ostream& out);

    // Index of the first descriptor with that exact name or alias, or -1.
    int32_t indexOf(const char* name) const;
    int32_t indexOfAlias(char alias) const;

    // Width of "--name (-a)" or "--name" in the detail lines.
    static int32_t usageWidth(const ArgumentDescriptor& descriptor);

    const std::string& getProgramName() const { return programName; }
    uint32_t namedCount() const { return descriptors.size(); }
    const ArgumentDescriptor& named(uint32_t index) const { return descriptors[index]; }

private:
    using ValueList = SmallVector<Value, 8>;
    using PositionalValues = SmallVector<Value, 16>;

    void storeValue(const ArgumentDescriptor& descriptor, Value&& value);
    Result addPositionalValue(int32_t group, const char* token);

    std::string programName;                                  // set by parse
    SmallVector<ArgumentDescriptor, 32> descriptors;          // named arguments, built-ins first
    SmallVector<PositionalGroup, 2> groups;                   // positional groups by index
    std::unordered_map<std::string, Value> singleValues;      // values of arguments without Multiple
    std::unordered_map<std::string, ValueList> multipleValues;  // values of Multiple arguments
    SmallVector<PositionalValues, 2> positionalValues;        // per group, the values given
    int32_t requiredCount = 0;                                // Required arguments, named and positional
    bool skipSeen = false;                                    // a Skip argument was given in the last parse
};
