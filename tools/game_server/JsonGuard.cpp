/*
 * Parses JSON under size and depth limits and reads members of the result without throwing on an
 * unexpected type. ReadJsonFile checks the file's size before loading it, then hands the text to
 * ParseJson, which applies the same cap to text from elsewhere. Both clear the output first. Arr
 * and Obj return references into the caller's value, or to a static empty one, so a result must
 * not outlive that value.
 */
#include "JsonGuard.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace game_server {

bool ParseJson(const std::string& text, Json::Value& out, std::string* error) {
    out = Json::Value();
    if (text.size() > kMaxJsonBytes) {
        if (error) *error = "over " + std::to_string(kMaxJsonBytes) + " bytes";
        return false;
    }
    Json::CharReaderBuilder builder;
    builder.settings_["collectComments"] = false;
    builder.settings_["stackLimit"] = kMaxJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    // JsonCpp throws when nesting passes stackLimit instead of returning false; the catch makes
    // that an ordinary failure.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, &errs)) return true;
    } catch (const std::exception& e) {
        errs = e.what();
    }
    // A failed parse may already have filled part of the tree.
    out = Json::Value();
    if (error) *error = errs.empty() ? "not JSON" : errs;
    return false;
}

FileRead ReadJsonFile(const std::filesystem::path& path, Json::Value& out, std::string& error) {
    out = Json::Value();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return FileRead::kMissing;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxJsonBytes) {
        error = path.string() + ": " + (ec ? ec.message() : "over " + std::to_string(kMaxJsonBytes) + " bytes");
        return FileRead::kBad;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // An empty file passes this test: inserting no characters sets failbit on ss, not on in.
    // ParseJson then rejects the empty text.
    if (!in) {
        error = path.string() + ": cannot be read";
        return FileRead::kBad;
    }
    // The reason is cut at its second newline, which keeps the position and the first message.
    // Without a newline, npos + 1 wraps to 0, the search finds nothing and the whole text stays.
    std::string why;
    if (!ParseJson(ss.str(), out, &why)) {
        // The reader's reason can run to lines; its first says enough.
        error = path.string() + ": " + why.substr(0, why.find('\n', why.find('\n') + 1));
        return FileRead::kBad;
    }
    return FileRead::kOk;
}

// Leaves out untouched on failure. 5.0 counts as an int; "5" and true do not.
bool AsInt(const Json::Value& v, int& out) {
    if (v.isInt()) {
        out = v.asInt();
        return true;
    }
    return false;
}

int Int(const Json::Value& v, const char* key) {
    if (!v.isObject()) return 0;
    const Json::Value& m = v[key];
    if (m.isInt()) return m.asInt();
    if (m.isBool()) return m.asBool() ? 1 : 0;
    // Casting a double outside int range is undefined, so 3e9 falls through to 0, while 2.9 gives
    // 2 and -2.9 gives -2.
    if (m.isDouble() && m.asDouble() > -2e9 && m.asDouble() < 2e9) return static_cast<int>(m.asDouble());
    if (m.isString()) return static_cast<int>(std::strtol(m.asCString(), nullptr, 10));
    return 0;
}

long long Int64(const Json::Value& v, const char* key) {
    if (!v.isObject()) return 0;
    const Json::Value& m = v[key];
    if (m.isInt64()) return m.asInt64();
    // Fractions follow Int's bounds: 3000000000.5 reads as 0, though 3000000000 is returned whole
    // above.
    return Int(v, key);
}

std::string Str(const Json::Value& v, const char* key) {
    return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

const Json::Value& Arr(const Json::Value& v, const char* key) {
    static const Json::Value empty(Json::arrayValue);
    return v.isObject() && v[key].isArray() ? v[key] : empty;
}

const Json::Value& Obj(const Json::Value& v, const char* key) {
    static const Json::Value empty(Json::objectValue);
    return v.isObject() && v[key].isObject() ? v[key] : empty;
}

std::string JsonText(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

}  // namespace game_server
