// The clip compiler: turns clip XML into the compiled clip blob (clipblob.h) through the
// engine's event-driven XML reader.
//
// The blob is written into a 1 MB scratch buffer and copied out at its exact size. Every
// write is checked: over-long ids and texts are cut (and logged), items without an open
// record of their kind are ignored, and a 256th key point, sound point, key-point id or
// path point shows its message box and fails the compile, as does a blob that would not
// fit the scratch buffer. Main thread or any one thread at a time per call; no shared state.
#pragma once

#include <cstdint>

namespace mwk::misc::anim {

class ClipsXmlParser {
public:
    static constexpr std::uint32_t kScratchSize = 1048576;

    // Compiles the clip XML `text` of `size` bytes into a new array (array new) that holds
    // exactly the blob (its first u32 is its size); the caller frees it with delete[].
    // False, with `blob` untouched and nothing allocated, when the document is refused by
    // the XML reader, has no whole "Clip" element, or breaks a limit above.
    static bool Compile(unsigned char*& blob, const char* text, std::uint32_t size);
};

}  // namespace mwk::misc::anim
