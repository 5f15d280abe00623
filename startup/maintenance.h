// The maintenance records at the start and at the end of a run: the bootstrap that tells
// a first installation, a maintenance run and an upgrade apart, the preparation of a
// maintenance or patch run, and what the run-script driver does after the interpreter
// has returned (the source cache clean-up and the end-of-run save).
#pragma once

#include "interpreter/run_context.h"

namespace zev {

// Hooks the bootstrap, the preparation and the removable-media end save into the run's
// maintenance records, where the interpreter calls them.
void ConnectMaintenanceRecords(RunContext& context);

// The product state: 5 when the product's native logs exist, otherwise what Windows
// Installer reports for PRODUCTCODE.
int32_t ProductState(RunContext& context, TextView engine_cache_folder);

// Reads the product identity from "instance.dat" beside the engine when it is there and
// assigns the maintenance facts; fills the component lists, the maintenance parameter
// list and the previous pinned-shortcut records.
void MaintenanceBootstrap(RunContext& context);

// MSIFILE, the installed revision's records of a patch run, and the removal of the
// product's resume entries.
void MaintenanceAndPatchPreparation(RunContext& context);

// After the interpreter has returned or raised: the source cache clean-up, then the
// end-of-run save.
void AfterRun(RunContext& context);
// The state folder hidden and compressed as QUIB_COMPRESS_INSTALLER_CACHE says, and the
// state saved when there are persistent variables: in full after a registration, in
// place otherwise, never after an unregistration.
void EndOfRunSave(RunContext& context);

}  // namespace zev
