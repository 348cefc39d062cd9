// The client-SDK host's replies with any bytes, read as the channel reads them (text up to the
// first NUL through the game's guarded JSON parse) and decoded as the polling thread decodes
// the purchase records. Inputs are taken as they stand or as edits of a valid reply.
#include "src/game/base/jsonread.h"
#include "src/game/store/clientsdk.h"

#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "{\"return_value\":0,\"return_params\":{\"purchaseData\":[{\"orderId\":\"o1\",\"productId\":\"diamonds_pack_1\","
        "\"purchaseTime\":1700000000,\"purchaseState\":0,\"developerPayLoad\":\"p\",\"purchaseToken\":\"t1\"},"
        "{\"productId\":\"noob_pack\",\"purchaseToken\":\"t2\"}],\"products\":[\"a\",\"b\"],"
        "\"continuationToken\":\"c\"}}";
    const std::string bytes = fuzz_seed::Prepare(seed, data, size);
    const std::size_t end = std::strlen(bytes.c_str());  // the channel reads up to the first NUL
    Json::Value reply;
    if (!game::json::Parse(std::string_view(bytes.data(), end), reply)) return 0;
    const Json::Value& params = game::json::Object(reply, "return_params");
    volatile std::size_t sink = 0;
    for (const auto& p : vemira::ReadPurchaseList(params.isObject() ? params["purchaseData"] : Json::Value()))
        sink = sink + p.orderId.size() + p.productId.size() + p.purchaseTime + p.purchaseToken.size();
    return 0;
}
