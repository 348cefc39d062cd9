// The crash handler reads symbol names out of every loaded module: any name must demangle
// (or be refused) without reading or writing past its buffers. Inputs are taken as they
// stand or as edits of a function symbol with templates, qualifiers, substitutions and a
// function pointer, or (input byte 0, bit 2) of a type's name as the compiler writes it,
// so that the fuzzer starts inside the demangler's grammar.
#include "crash/crash.h"
#include "fuzz_seed.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace farm {
template <class T>
struct Barn {
    struct Stall {};
};
}  // namespace farm

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // farm::Barn<int>::Stall const* farm::feed<unsigned long>(std::vector<float> const&, void (*)(char const*, ...), int farm::Barn<int>::Stall::*) const
    static const std::string function =
        "_ZNK4farm4feedImEEPKNS_4BarnIiE5StallERKSt6vectorIfSaIfEEPFvPKczEMS3_i";
    static const std::string type =
        typeid(std::map<std::string, void (*const*)(farm::Barn<long>::Stall&, const volatile double (&)[3])>).name();
    const std::string name = fuzz_seed::Prepare(size > 0 && (data[0] & 4) ? type : function, data, size);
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
