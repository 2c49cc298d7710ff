// Functions a host program can offer to KELV code: each one is called through the
// machine's external-function hook by its id. Nothing in the tool installs a catalog.
#pragma once

#include <cstdint>
#include <string>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"

struct ExternalFunctionDescription {
    std::string name;
    uint64_t functionId = 0;
    OperandType returnType = OperandType::Invalid;
    SmallVector<OperandType, 4> parameterTypes;
};

using ExternalFunctionList = SmallVector<ExternalFunctionDescription, 16>;

class ExternalFunctionCatalog {
public:
    virtual ~ExternalFunctionCatalog() = default;
    // Appends the catalog's functions to the list; the program's symbol table is
    // given for catalogs that depend on what is already declared.
    virtual Result describeFunctions(ExternalFunctionList& functions, CompileInfo& symbols) = 0;
};
