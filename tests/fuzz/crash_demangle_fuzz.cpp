// The crash handler reads symbol names out of every loaded module: any name must demangle
// (or be refused) without reading or writing past its buffers.
#include "crash/crash.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    for (std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{512}}) {
        char out[512];
        bool ok = compat::crash::DemangleName(name.c_str(), out, capacity);
        if (std::strlen(out) >= capacity) __builtin_trap();
        if (!ok && out[0] != '\0') __builtin_trap();
        ok = compat::crash::DemangleTypeName(name.c_str(), out, capacity);
        if (std::strlen(out) >= capacity) __builtin_trap();
        if (!ok && out[0] != '\0') __builtin_trap();
    }
    char line[2048];
    compat::crash::TextBuffer text(line, sizeof line);
    compat::crash::StackFrame frame;
    compat::crash::TextBuffer(frame.function, sizeof frame.function).Append(name.c_str());
    compat::crash::AppendFrameLine(text, frame);
    if (text.size() >= sizeof line) __builtin_trap();
    return 0;
}
