// The downloader's readers of "Content-Length", "Content-Range" and "Location" over
// arbitrary text: the input's lines are a request URL, a header value and a location.
// Inputs are taken as they stand or as edits of a real request, range and relative
// location, so that the fuzzer starts inside the number and address readers.
#include "filedownloader/HeaderParsing.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "https://cdn.example.org:8443/packs/v2/main.pack?build=17#part\nbytes 1048576-2097151/7340032\n"
        "../mirror/./main.pack?x=%20y";
    const std::string text = fuzz_seed::Prepare(seed, data, size);
    std::size_t first = text.find('\n');
    std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    std::string url = text.substr(0, first);
    std::string value = first == std::string::npos ? text : text.substr(first + 1, second - first - 1);
    std::string location = second == std::string::npos ? value : text.substr(second + 1);
    filedownloader::HeaderNumber(value);
    std::int64_t begin = filedownloader::ContentRangeBegin(value);
    std::int64_t total = filedownloader::ContentRangeTotal(value);
    if (begin < -1 || total < -1) __builtin_trap();
    std::string resolved = filedownloader::ResolveLocation(url, location);
    if (resolved.size() > url.size() + location.size() + 1) __builtin_trap();
    return 0;
}
