// The engine's predefined variables: one table of names with their start values, read
// both by the three initialisation groups before the first statement and by the script
// check, which treats every name in it as defined.
#pragma once

#include <span>
#include <string_view>

#include "interpreter/run_context.h"

namespace zev {

// When a predefined variable gets its start value.
enum class PredefinedGroup {
    Worker,             // written directly, right after the store is emptied
    PreInitialization,  // origin "Pre-Initialization", before the maintenance bootstrap
    ProductIdentity,    // origin "Bootstrap": as the script states it; the bootstrap may replace it
    Initialization,     // origin "Initialization", after the bootstrap
    CheckOnly,          // known to the script check; the run defines it elsewhere, if at all
};

struct PredefinedVariable {
    std::u16string_view name;
    PredefinedGroup group;
    // The start value: fixed, or worked out for the run when compute is given.
    std::u16string_view value = {};
    Text (*compute)(RunContext&) = nullptr;
    // Set only when the variable does not exist yet.
    bool only_when_missing = false;
};

// The whole table, each group in the order its variables are assigned.
std::span<const PredefinedVariable> PredefinedVariables();

// Worker-progress and cancel variables, written directly.
void InitializeWorkerVariables(RunContext& context);
// The "Pre-Initialization" group, before the maintenance bootstrap, and the product
// identity (PRODUCTCODE, REVISIONCODE) as the script states it.
void InitializePreVariables(RunContext& context);
// The "Initialization" group, after the bootstrap and the single-instance check.
void InitializeVariables(RunContext& context);

// Compile-time settings (section 11 of the script).
Text CompileTimeValue(const StatementTable& script, TextView name);
bool CompileTimeFlag(const StatementTable& script, TextView name);

}  // namespace zev
