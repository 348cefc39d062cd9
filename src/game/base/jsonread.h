// Readers of server JSON that never throw: a member of another type than asked reads as
// absent (0, an empty object or array), as the network library's converters do.
#pragma once

#include <json/json.h>

namespace game::json {

inline int Int(const Json::Value& v, const char* key) {
    if (!v.isObject()) return 0;
    const Json::Value& m = v[key];
    if (m.isInt()) return m.asInt();
    if (m.isBool()) return m.asBool() ? 1 : 0;
    if (m.isDouble() && m.asDouble() > -2e9 && m.asDouble() < 2e9) return static_cast<int>(m.asDouble());
    return 0;
}

inline const Json::Value& Object(const Json::Value& v, const char* key) {
    static const Json::Value empty(Json::objectValue);
    return v.isObject() && v[key].isObject() ? v[key] : empty;
}

inline const Json::Value& Array(const Json::Value& v, const char* key) {
    static const Json::Value empty(Json::arrayValue);
    return v.isObject() && v[key].isArray() ? v[key] : empty;
}

}  // namespace game::json
