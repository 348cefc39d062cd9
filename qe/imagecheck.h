// One validation pass over compiled images before anything reads them in place: every
// record size is at least its fixed part and inside its parent, counts times element sizes
// and stored offsets stay inside their record, records fill their parent exactly, fixed
// strings are well formed (capacity, shorter length, NUL, hash), the block counts add up,
// and groups and command trees nest at most 64 deep. A scene holds at most kMaxSceneObjects
// objects (group children included) and an area kMaxAreaPoints points; every position, size
// and angle is a finite number within kMaxSceneNumber, and so are a scene's size and work area. Magic and version are checked by the
// caller. Reads are little-endian byte reads, so nothing needs to be aligned.
#pragma once

#include <cstddef>

namespace qe {

constexpr int kMaxImageNesting = 64;
constexpr unsigned kMaxSceneObjects = 20000;
constexpr unsigned kMaxAreaPoints = 4096;
constexpr float kMaxSceneNumber = 1000000.0f;

// The level part of a level image: magic, script_offset, level record.
bool CheckLevelImage(const unsigned char* data, std::size_t size);
// A script image: magic, then level script records up to its end.
bool CheckScriptImage(const unsigned char* data, std::size_t size);
// A whole prebuilt file (level image, then script image), magics and versions included.
bool CheckPrebuiltImage(const unsigned char* data, std::size_t size);

}  // namespace qe
