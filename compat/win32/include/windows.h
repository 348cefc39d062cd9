// Our own stand-in for the Windows platform header: only the calls the system uses,
// implemented for Linux under compat/win32/src.
#pragma once

#include "win32/types.h"
#include "win32/time.h"
#include "win32/text.h"
#include "win32/files.h"
#include "win32/shell.h"
