// ReadDecimal moved to the base folder, where the profile's records can reach it.
#pragma once

#include "src/game/base/decimaltext.h"
