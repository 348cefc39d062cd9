// The crash handler: when a crash reaches no handler, a dump is written into the user data
// folder (docs/formats.md) and the process then ends as it would have.
#pragma once

#include "crash/exception.h"

#include <string>

namespace mwk::diag {

// Makes TopLevelExceptionFilter the process's unhandled-exception filter. Called first thing,
// before anything else exists; until SetCrashDumpFolder is called, dumps go to the per-user
// temporary folder.
void InstallCrashHandler();

// The filter: forms the report (header and call stack), writes the dump file and answers
// EXCEPTION_CONTINUE_SEARCH. Reads no files and allocates nothing.
LONG TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers);

// Prepares where dumps go: the user data folder, or the per-user temporary folder when it is
// empty. Done in advance because the filter must not read the game description. False (and
// logged) when no folder can be used.
bool SetCrashDumpFolder(const std::wstring& userDataFolder);

}  // namespace mwk::diag
