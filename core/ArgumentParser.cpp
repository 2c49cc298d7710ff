// ArgumentParser: registration, the token reader, the required check and the usage text.
#include "core/ArgumentParser.h"

#include "core/EscapedText.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Codes of the parser's failures.
constexpr int32_t kRegistrationError = -1;  // bad registration
constexpr int32_t kValueError = -2;          // bad values and groups, redefinition
constexpr int32_t kUnknownError = -3;        // unknown names, alias reuse

// The name column of the detail lines is at least this wide, and grows with the longest
// item up to the maximum (longer items are written whole).
constexpr int32_t kMinimumUsageWidth = 15;
constexpr int32_t kMaximumUsageWidth = 30;

// Null and the empty string count as the same thing, so callers may pass either for a name or
// description they don't have.
bool isEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

std::string typeNameOf(ValueType type)
{
    return std::string(Value::typeName(type));
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

ArgumentParser::ArgumentParser(bool helpAlias)
{
    // Flag lets these be given without a value, and Skip makes their presence lift the check for
    // required arguments, so asking for help works on an otherwise incomplete command line.
    const ArgumentFlags builtIn = ArgumentFlags::Flag | ArgumentFlags::Skip;
    // The alias is claimed only on request. With helpAlias false, 'h' stays free for an argument
    // the program registers itself.
    addArgument("help", ValueType::Boolean, builtIn, "Print this help", helpAlias ? 'h' : 0);
    addArgument("about", ValueType::Boolean, builtIn, "Print additional information about the executable", 0);
    addArgument("credits", ValueType::Boolean, builtIn, "Print copyright and third-party credits", 0);
}

ArgumentParser::~ArgumentParser() = default;

Result ArgumentParser::addArgument(const char* name, ValueType type, ArgumentFlags flags, const char* description,
                                   char alias)
{
    // The checks come before the descriptor is appended, so a refused registration changes
    // nothing. Empty names are refused here, which also means that a token such as "--=x" can't
    // match an argument.
    if (isEmpty(name) || type == ValueType::None)
        return Result(kRegistrationError, "Invalid value specification");
    if (indexOf(name) >= 0)
        return Result(kValueError, std::string("Redefinition of argument: ") + name);
    // Alias 0 stands for no alias and is left out of the check, so many arguments can go without
    // one.
    if (alias != 0 && indexOfAlias(alias) >= 0)
        return Result(kUnknownError, std::string("Reusage of character alias for: ") + name);

    ArgumentDescriptor& descriptor = descriptors.emplaceBack();
    descriptor.name = name;
    descriptor.type = type;
    descriptor.flags = flags;
    descriptor.description = isEmpty(description) ? "" : description;
    descriptor.alias = alias;
    // The count lets the required check return at once when nothing is required. Required
    // positional arguments add to the same counter.
    if (hasFlag(flags, ArgumentFlags::Required))
        ++requiredCount;
    return Result();
}

Result ArgumentParser::addPositional(ValueType type, ArgumentFlags flags, int32_t group, const char* description)
{
    if (group < 0)
        return Result(kRegistrationError, "Invalid positional argument group: " + std::to_string(group));
    // Groups are addressed by index, so the gaps are filled with empty groups. Registering group 2
    // first creates 0 and 1 as well, and those accept no values until they get a descriptor.
    while (groups.size() <= static_cast<uint32_t>(group))
        groups.emplaceBack();

    PositionalGroup& arguments = groups[static_cast<uint32_t>(group)];
    if (!arguments.empty()) {
        // Values are matched to descriptors by position, so another one may follow only a required
        // argument that takes a single value. After an optional or multiple one it would be
        // unclear which descriptor the next value belongs to.
        const ArgumentFlags last = arguments.back().flags & (ArgumentFlags::Required | ArgumentFlags::Multiple);
        if (last != ArgumentFlags::Required)
            return Result(kRegistrationError, "Can not have any more positional arguments (last was multiple)");
    }

    ArgumentDescriptor& descriptor = arguments.emplaceBack();
    descriptor.type = type;
    descriptor.flags = flags;
    descriptor.description = isEmpty(description) ? "" : description;
    if (hasFlag(flags, ArgumentFlags::Required))
        ++requiredCount;
    return Result();
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

void ArgumentParser::storeValue(const ArgumentDescriptor& descriptor, Value&& value)
{
    // A repeated Multiple argument collects its values in order of appearance; with other
    // arguments the last value given replaces the earlier one.
    if (hasFlag(descriptor.flags, ArgumentFlags::Multiple))
        multipleValues[descriptor.name].pushBack(std::move(value));
    else
        singleValues[descriptor.name] = std::move(value);
}

Result ArgumentParser::addPositionalValue(int32_t group, const char* token)
{
    // With no positional groups at all, a stray word is reported as a parse failure of the token
    // and not as a problem with groups.
    if (groups.empty())
        return Result(kValueError, std::string("Failed parsing argument: ") + token);
    if (static_cast<uint32_t>(group) >= groups.size())
        return Result(kValueError, "Unexpected positional argument group reached: " + std::to_string(group));

    // The value lists grow only as far as the highest group reached, so there may be fewer of them
    // than groups. Readers must check the size first.
    while (positionalValues.size() <= static_cast<uint32_t>(group))
        positionalValues.emplaceBack();
    PositionalValues& values = positionalValues[static_cast<uint32_t>(group)];
    const PositionalGroup& arguments = groups[static_cast<uint32_t>(group)];

    // A group that received no descriptor of its own accepts no value.
    const uint32_t given = values.size();
    // The emptiness test comes first because back() needs an element.
    if (arguments.empty() ||
        (given >= arguments.size() && !hasFlag(arguments.back().flags, ArgumentFlags::Multiple)))
        return Result(kValueError, std::string("No more positional arguments are expected - got: ") + token);
    // Values past the last descriptor reuse it, which the check above allows only for Multiple.
    // With two descriptors, the second one multiple, the third value has given = 2 and is parsed
    // as the second type.
    const ArgumentDescriptor& descriptor = given < arguments.size() ? arguments[given] : arguments.back();

    Value value;
    if (!value.parse(descriptor.type, token))
        return Result(kValueError, std::string("Failed parsing positional argument with value: ") + token +
                                       " - expected " + typeNameOf(descriptor.type));
    values.pushBack(std::move(value));
    return Result();
}

// Reads tokens left to right in one of three states: expecting an option, expecting the value of
// the pending option, or positional. Once positional, the reader never returns to options. The
// first failure ends the parse, and values stored up to then remain.
Result ArgumentParser::parse(int argc, const char* const* argv, bool skipFirst)
{
    // Every parse answers from its own tokens only.
    skipSeen = false;
    singleValues.clear();
    multipleValues.clear();
    positionalValues.clear();

    const int first = skipFirst ? 1 : 0;
    // Even without tokens required arguments are reported. The program name from an earlier parse
    // is kept in this case.
    if (argv == nullptr || argc <= 0)
        return requiredCount > 0 ? checkRequired() : Result();
    if (skipFirst)
        programName = argv[0] != nullptr ? pathStem(argv[0]) : std::string();

    bool positional = false;
    int32_t group = 0;
    // Points into the descriptor list, which stays unchanged during a parse, so the pointer
    // remains valid across tokens.
    const ArgumentDescriptor* pending = nullptr;  // the argument waiting for its value

    for (int i = first; i < argc; ++i) {
        const char* token = argv[i] != nullptr ? argv[i] : "";

        // Tested ahead of a pending value, so "--" is never taken as one. The first separator only
        // switches to positional and later ones advance the group: "-- b -- c" puts b in group 0
        // and c in group 1, while "a -- b" puts b in group 1 because a had already switched.
        if (std::strcmp(token, "--") == 0) {
            if (positional)
                ++group;
            positional = true;
            continue;
        }
        if (positional) {
            Result result = addPositionalValue(group, token);
            if (result.failed())
                return result;
            continue;
        }
        // A waiting argument takes the token as it is, before the look at the dash. That is how
        // "--count -5" can pass a negative number.
        if (pending != nullptr) {
            Value value;
            if (!value.parse(pending->type, token))
                return Result(kValueError, "Failed parsing argument '" + pending->name + "' with value: " + token +
                                               " - expected " + typeNameOf(pending->type));
            storeValue(*pending, std::move(value));
            pending = nullptr;
            continue;
        }
        // The first word that belongs to no option opens group 0 without a separator, and this
        // same token is already its first value.
        if (token[0] != '-') {
            positional = true;
            Result result = addPositionalValue(group, token);
            if (result.failed())
                return result;
            continue;
        }

        // An option: "--name[=value]" or "-a[=value]".
        int32_t index = -1;
        const char* valueText = "";
        if (token[1] == '-') {
            const char* name = token + 2;
            const char* equals = std::strchr(name, '=');
            // The name is cut at the first '=', so further ones belong to the value:
            // "--define=a=b" gives the name "define" and the value "a=b".
            const std::string nameText = equals != nullptr ? std::string(name, equals) : std::string(name);
            if (equals != nullptr)
                valueText = equals + 1;
            index = indexOf(nameText.c_str());
        } else if (token[1] != '\0' && (token[2] == '\0' || token[2] == '=')) {
            index = indexOfAlias(token[1]);
            if (token[2] == '=')
                valueText = token + 3;
        }
        if (index < 0)
            return Result(kUnknownError, std::string("Missing description for argument: ") + token);

        const ArgumentDescriptor& descriptor = descriptors[static_cast<uint32_t>(index)];
        // Noted as soon as the option is recognised. It affects only the required check; malformed
        // values and unknown names still fail.
        if (hasFlag(descriptor.flags, ArgumentFlags::Skip))
            skipSeen = true;

        // An empty text after '=' counts as no value. "--name=" therefore waits for the next token
        // just like "--name", except for a Boolean flag, which becomes true at once and leaves the
        // next token alone.
        if (*valueText == '\0') {
            if (descriptor.type == ValueType::Boolean && hasFlag(descriptor.flags, ArgumentFlags::Flag))
                storeValue(descriptor, Value(true));
            else
                pending = &descriptor;
            continue;
        }
        Value value;
        if (!value.parse(descriptor.type, valueText))
            return Result(kValueError, "Failed parsing argument '" + descriptor.name + "' with value: " + valueText +
                                           " - expected " + typeNameOf(descriptor.type));
        storeValue(descriptor, std::move(value));
    }

    // Reached when the tokens run out, or when "--" came between an option and its value, since
    // positional tokens never fill a pending argument.
    if (pending != nullptr)
        return Result(kValueError, "Missing value for the last argument: " + pending->name);
    return checkRequired();
}

// Gathers what is missing into one message so the user sees the full list in one go. The code of
// the failure is the number of missing arguments, which is positive and so distinct from the
// parser's negative codes.
Result ArgumentParser::checkRequired() const
{
    if (requiredCount == 0 || skipSeen)
        return Result();

    std::string message = "Missing arguments: ";
    int32_t missing = 0;
    for (const ArgumentDescriptor& descriptor : descriptors) {
        // Compares addresses: getValue returns the shared empty value for absence, so a stored
        // value counts as given whatever it holds. Index -1 asks for the last value, so one
        // occurrence satisfies a Multiple argument.
        if (hasFlag(descriptor.flags, ArgumentFlags::Required) &&
            getValue(descriptor.name.c_str(), -1) == &emptyValue) {
            message += descriptor.name + ", ";
            ++missing;
        }
    }
    for (uint32_t g = 0; g < groups.size(); ++g) {
        const PositionalGroup& arguments = groups[g];
        const uint32_t given = g < positionalValues.size() ? positionalValues[g].size() : 0;
        // Values fill descriptors from the front, so those from index given onward have none. A
        // required Multiple positional with no values counts once.
        for (uint32_t k = given; k < arguments.size(); ++k) {
            const ArgumentDescriptor& descriptor = arguments[k];
            if (!hasFlag(descriptor.flags, ArgumentFlags::Required))
                continue;
            message += '[';
            // Positional arguments have no name, so the type is shown, preceded by the group
            // number except for group 0.
            if (g != 0)
                message += std::to_string(g) + ":";
            message += typeNameOf(descriptor.type) + "], ";
            ++missing;
        }
    }
    if (missing == 0)
        return Result();
    return Result(missing, std::move(message));
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

const Value* ArgumentParser::getValue(const char* name, int32_t index) const
{
    const int32_t position = isEmpty(name) ? -1 : indexOf(name);
    // Unknown names and absent values give the same result, so the returned pointer is never null
    // and can be read without a check.
    if (position < 0)
        return &emptyValue;
    const ArgumentDescriptor& descriptor = descriptors[static_cast<uint32_t>(position)];

    if (!hasFlag(descriptor.flags, ArgumentFlags::Multiple)) {
        const auto found = singleValues.find(descriptor.name);
        return found != singleValues.end() ? &found->second : &emptyValue;
    }
    const auto found = multipleValues.find(descriptor.name);
    if (found == multipleValues.end())
        return &emptyValue;
    const ValueList& values = found->second;
    const int64_t count = values.size();
    // Negative indexes count from the end. With three values, -1 becomes 2, the last one, and -4
    // becomes -1, which is out of range and gives the empty value. The 64-bit type keeps the sum
    // from wrapping.
    const int64_t at = index < 0 ? count + index : index;
    if (at < 0 || at >= count)
        return &emptyValue;
    return &values[static_cast<uint32_t>(at)];
}

int32_t ArgumentParser::hasValue(const char* name) const
{
    const int32_t position = isEmpty(name) ? -1 : indexOf(name);
    if (position < 0)
        return 0;
    const ArgumentDescriptor& descriptor = descriptors[static_cast<uint32_t>(position)];
    // A single-valued argument answers 1 or 0, while a Multiple one answers with its number of
    // values.
    if (!hasFlag(descriptor.flags, ArgumentFlags::Multiple))
        return singleValues.count(descriptor.name) != 0 ? 1 : 0;
    const auto found = multipleValues.find(descriptor.name);
    return found != multipleValues.end() ? static_cast<int32_t>(found->second.size()) : 0;
}

std::span<const Value> ArgumentParser::getPositional(int32_t group) const
{
    if (group < 0 || static_cast<uint32_t>(group) >= positionalValues.size())
        return {};
    const PositionalValues& values = positionalValues[static_cast<uint32_t>(group)];
    // The span looks into the parser's own storage. It is valid until the next parse, which clears
    // these lists.
    return std::span<const Value>(values.begin(), values.size());
}

int32_t ArgumentParser::indexOf(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < descriptors.size(); ++i)
        if (descriptors[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ArgumentParser::indexOfAlias(char alias) const
{
    // Without this, looking up 0 would match the first argument that has no alias.
    if (alias == 0)
        return -1;
    for (uint32_t i = 0; i < descriptors.size(); ++i)
        if (descriptors[i].alias == alias)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ArgumentParser::usageWidth(const ArgumentDescriptor& descriptor)
{
    // Counts the characters the detail line writes: 2 for the leading dashes, and 5 more for "
    // (-x)". "help" with its alias takes 4 + 7 = 11. This must stay in step with the output in
    // printUsage.
    return static_cast<int32_t>(descriptor.name.size()) + (descriptor.alias != 0 ? 7 : 2);
}

// ---------------------------------------------------------------------------
// Usage text
// ---------------------------------------------------------------------------

std::ostream& ArgumentParser::printArgument(const ArgumentDescriptor& descriptor, std::ostream& out)
{
    out << "--" << descriptor.name;
    if (descriptor.type == ValueType::Boolean)
        out << "[=(false|0)]";
    else
        out << " <" << Value::typeName(descriptor.type) << '>';
    return out;
}

void ArgumentParser::printUsage(std::ostream& out) const
{
    out << "Usage:\n";
    // The name comes from the invocation path: its bytes that are not printable are escaped.
    out << '\t' << EscapedText(programName.empty() ? "<command>" : programName);

    for (const ArgumentDescriptor& descriptor : descriptors)
        if (hasFlag(descriptor.flags, ArgumentFlags::Required)) {
            out << ' ';
            printArgument(descriptor, out);
        }
    for (const ArgumentDescriptor& descriptor : descriptors)
        if (!hasFlag(descriptor.flags, ArgumentFlags::Required)) {
            const bool multiple = hasFlag(descriptor.flags, ArgumentFlags::Multiple);
            out << ' ' << (multiple ? '{' : '[');
            printArgument(descriptor, out);
            out << (multiple ? '}' : ']');
        }

    for (uint32_t g = 0; g < groups.size(); ++g) {
        out << (g == 0 ? " [--]" : " --");
        for (const ArgumentDescriptor& descriptor : groups[g]) {
            const bool described = !descriptor.description.empty();
            const bool multiple = hasFlag(descriptor.flags, ArgumentFlags::Multiple);
            const std::string_view typeName = Value::typeName(descriptor.type);
            if (described)
                out << " <\"" << descriptor.description << '"';
            out << ' ';
            if (hasFlag(descriptor.flags, ArgumentFlags::Required)) {
                out << typeName;
                if (multiple)
                    out << " {" << typeName << '}';
            } else {
                out << (multiple ? '{' : '[') << typeName << (multiple ? '}' : ']');
            }
            if (described)
                out << '>';
        }
    }
    out << "\n\nDetails:\n";

    int32_t width = kMinimumUsageWidth;
    for (const ArgumentDescriptor& descriptor : descriptors)
        width = std::max(width, usageWidth(descriptor));
    width = std::min(width, kMaximumUsageWidth);

    for (const ArgumentDescriptor& descriptor : descriptors) {
        out << "\t--" << descriptor.name;
        if (descriptor.alias != 0)
            out << " (-" << descriptor.alias << ')';
        for (int32_t column = usageWidth(descriptor); column < width; ++column)
            out << ' ';
        out << " : ";
        if (hasFlag(descriptor.flags, ArgumentFlags::Multiple))
            out << "[Multiple] ";
        if (hasFlag(descriptor.flags, ArgumentFlags::Required))
            out << "[Required] ";
        if (hasFlag(descriptor.flags, ArgumentFlags::Flag))
            out << "[Flag] ";
        if (hasFlag(descriptor.flags, ArgumentFlags::Skip))
            out << "[Skip] ";
        out << descriptor.description << '\n';
    }
}
