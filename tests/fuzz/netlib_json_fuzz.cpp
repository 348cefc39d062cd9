// Server replies reach the JSON converters as they come: parse and read them without limits.
// Inputs are taken as they stand or as edits of a reply with every kind of value, so that
// the fuzzer starts inside the object and array readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_seed.h"
#include "kosu/diag/logger.h"
#include "netlib/json.h"

using namespace netlib::converters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        kosu::diag::Logger::SinkInfo info;
        info.mask = 127;
        info.sink = [](const kosu::diag::LoggerEvent&, const std::string&) {};
        return kosu::diag::Logger::GetInstance()->AddSink(info, "fuzz");
    }();
    (void)once;
    static const std::string seed =
        "{\"status\": 0, \"user\": {\"id\": 1234567890123, \"name\": \"Farmer \\u0434\\\"Jo\\\"\", \"vip\": true},"
        " \"coins\": -15, \"rate\": 1.5e3, \"none\": null, \"ids\": [1, 2, 3],"
        " \"items\": [{\"id\": \"hay\", \"count\": 4}, {\"id\": \"straw\", \"tags\": []}], \"text\": [\"Play\", \"\"]}";
    const std::string input = fuzz_seed::Prepare(seed, data, size);
    netlib::NetworkData bytes(input.data(), static_cast<unsigned>(input.size()));
    JsonObject object(bytes);
    for (const auto& key : object.GetKeys()) {
        object.GetValueType(key.c_str());
        object.GetValue<int>(key.c_str());
        object.GetValue<unsigned long long>(key.c_str());
        object.GetValue<double>(key.c_str());
        object.GetValue<std::string>(key.c_str());
        JsonArray list = object.GetValue<JsonArray>(key.c_str());
        while (list.HasMoreElements()) {
            JsonObject item;
            list >> item;
        }
    }
    object.ToNetworkData();
    JsonArray array(bytes);
    for (unsigned i = 0; i <= array.GetSize(); ++i) array.Get<int>(i);
    return 0;
}
