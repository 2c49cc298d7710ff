// Name tables of the execution modes and input languages, and the options record.
#include "cli/kelv/CommandLineOptions.h"

#include "core/StringAlgorithms.h"

namespace
{

// Taking the table by reference to an array lets the compiler deduce N, so a new row needs no
// change here. Any entry type with a name member fits.
template <typename Entry, size_t N>
std::string joinNames(const Entry (&table)[N])
{
    SmallVector<std::string_view, 4> names;
    for (const Entry& entry : table)
        names.pushBack(entry.name);
    return join(names, ", ");
}

}  // namespace

// Gives "execute, compile-info, disassemble", which parseCommandLine appends to the description of
// the mode option.
std::string executionModeList()
{
    return joinNames(executionModeTable);
}

std::string inputLanguageList()
{
    return joinNames(inputLanguageTable);
}

ExecutionMode parseExecutionMode(const std::string& text)
{
    if (text.empty())
        return ExecutionMode::Unknown;
    // Case is ignored but the whole name must match: "EXECUTE" finds Execute, "exec" finds nothing
    // and ends as Unknown.
    for (const ExecutionModeName& entry : executionModeTable)
        if (equalsIgnoreCase(entry.name, text))
            return entry.mode;
    return ExecutionMode::Unknown;
}

InputLanguage parseInputLanguage(const std::string& text)
{
    if (text.empty())
        return InputLanguage::Unknown;
    for (const InputLanguageName& entry : inputLanguageTable)
        if (equalsIgnoreCase(entry.name, text))
            return entry.language;
    return InputLanguage::Unknown;
}

CommandLineOptions::~CommandLineOptions()
{
    outputs.clear();
    parameters.clear();
    while (!inputFiles.empty())
        inputFiles.popBack();
}
