// The update service's reply with any bytes: the reader answers an offer or a failed query,
// never throws. Inputs are taken as they stand or as edits of a valid offer.
#include "fuzz_seed.h"
#include "updrift/UpdateReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "{\"update\":{\"version\":\"1.0.1\",\"link\":\"https://updates.example/pkg/1.0.1.zip\",\"notes\":[1,2.5,null]}}";
    const std::string text = fuzz_seed::Prepare(seed, data, size);
    updrift::UpdateOffer offer;
    std::string why;
    const bool ok = updrift::ReadUpdateReply(text, offer, why);
    if (ok != why.empty()) std::abort();
    return 0;
}
