// The local game server's one way from text to JSON: requests, data files and the accounts
// file all come through here. Nesting past kMaxDepth, text over the size cap and every
// reader error are a failed parse with a reason, never an exception.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace game_server {

inline constexpr int kMaxJsonDepth = 200;
inline constexpr std::size_t kMaxJsonBytes = 64u << 20;

// False (out null, the reader's reason in `error`) for text that is not one JSON value.
bool ParseJson(const std::string& text, Json::Value& out, std::string* error = nullptr);

enum class FileRead { kOk, kMissing, kBad };
// Reads and parses a file of at most kMaxJsonBytes; `error` names the file and the fault.
FileRead ReadJsonFile(const std::filesystem::path& path, Json::Value& out, std::string& error);

// Members read from data of unknown shape: another type reads as absent (0, "", an empty
// array) rather than throwing as JsonCpp's as*() do.
int Int(const Json::Value& v, const char* key);
long long Int64(const Json::Value& v, const char* key);
std::string Str(const Json::Value& v, const char* key);
const Json::Value& Arr(const Json::Value& v, const char* key);
const Json::Value& Obj(const Json::Value& v, const char* key);
// An element's value as an int when it is one (numbers in int range only).
bool AsInt(const Json::Value& v, int& out);

std::string JsonText(const Json::Value& v);

}  // namespace game_server
