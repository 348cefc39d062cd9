// Readers of server JSON that never throw. `Parse` is the game's one way from text to a
// value: nesting past kMaxDepth, text over kMaxBytes and every reader error are a failed
// parse (an empty value), never an exception. A member of another type than asked reads as
// absent (0, an empty object or array), as the network library's converters do.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string_view>

namespace game::json {

inline constexpr int kMaxDepth = 256;
inline constexpr std::size_t kMaxBytes = 16u << 20;

inline bool Parse(std::string_view text, Json::Value& out) {
    out = Json::Value();
    if (text.size() > kMaxBytes) return false;
    Json::CharReaderBuilder builder;
    builder.settings_["collectComments"] = false;
    builder.settings_["stackLimit"] = kMaxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, nullptr)) return true;
    } catch (const std::exception&) {
    }
    out = Json::Value();
    return false;
}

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
