// Our own stand-in for the Windows platform header: only the calls the system uses,
// implemented for Linux under compat/win32/src.
#pragma once

#include "win32/types.h"
#include "win32/gdi.h"
#include "win32/time.h"
#include "win32/text.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/process.h"
#include "win32/window.h"
#include "win32/messages.h"
#include "win32/input.h"
#include "win32/cursor.h"
#include "win32/dialogs.h"
#include "win32/debug.h"
