// Server replies reach the JSON converters as they come: parse and read them without limits.
#include <cstddef>
#include <cstdint>
#include <string>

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
    netlib::NetworkData bytes(data, static_cast<unsigned>(size));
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
