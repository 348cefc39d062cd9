// JSON converters: reading never fails loudly. A missing key, an index past the end or a
// value of the wrong type is a logged failed check and yields a harmless zero value.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "netlib/network_data.h"

namespace netlib {

// The JSON values are the system's JsonCpp's.
namespace Json = ::Json;

namespace converters {

// Each value is JsonCpp's own Json::ValueType plus one, which leaves 0 for an absent key: intValue
// is 1 there and kJsonInt is 2 here. Don't mix the two numberings.
enum JsonValueType : int {
    kJsonAbsent = 0,
    kJsonNull = 1,
    kJsonInt = 2,
    kJsonUInt = 3,
    kJsonReal = 4,
    kJsonString = 5,
    kJsonBoolean = 6,
    kJsonArray = 7,
    kJsonObject = 8,
};

class JsonArray;
class JsonObject;

// Has no body here, so a type needs its own specialisation; none is declared for bool or unsigned
// int, although SetValue accepts both.
template <typename T>
T ConvertFromJsonValue(const Json::Value& _value);

// The specialisations are declared ahead of the classes because the member templates below use
// them, and a specialisation must be declared before its first use.
template <> int ConvertFromJsonValue<int>(const Json::Value& _value);
template <> double ConvertFromJsonValue<double>(const Json::Value& _value);
template <> unsigned long long ConvertFromJsonValue<unsigned long long>(const Json::Value& _value);
template <> const char* ConvertFromJsonValue<const char*>(const Json::Value& _value);
template <> std::string ConvertFromJsonValue<std::string>(const Json::Value& _value);
template <> JsonArray ConvertFromJsonValue<JsonArray>(const Json::Value& _value);
template <> JsonObject ConvertFromJsonValue<JsonObject>(const Json::Value& _value);

class JsonObject {
public:
    JsonObject();
    JsonObject(const Json::Value& _value);
    JsonObject(const NetworkData& data);

    // Whether the last parse from bytes succeeded (true for objects not parsed from bytes).
    bool IsParsed() const { return m_Parsed; }

    bool HasValue(const char* key) const;
    int GetValueType(const char* key) const;

    template <typename T>
    T GetValue(const char* _key) const {
        return ConvertFromJsonValue<T>(Member(_key));
    }

    void SetValue(const char* key, const JsonObject& value);
    void SetValue(const char* key, const JsonArray& value);
    void SetValue(const char* key, const Json::Value& value);
    // Without this overload a string literal would select the bool one, since pointer to bool is a
    // built-in conversion and beats the one to std::string.
    void SetValue(const char* key, const char* value);
    void SetValue(const char* key, const std::string& value);
    void SetValue(const char* key, int value);
    void SetValue(const char* key, unsigned int value);
    // A plain long matches no overload exactly and is ambiguous, so such callers must cast, for
    // instance to long long.
    void SetValue(const char* key, long long value);
    void SetValue(const char* key, unsigned long long value);
    void SetValue(const char* key, double value);
    void SetValue(const char* key, bool value);

    bool IsEmpty() const;
    std::vector<std::string> GetKeys() const;
    NetworkData ToNetworkData() const;

    const Json::Value& GetJsonValue() const { return m_Value; }
    Json::Value& GetJsonValue() { return m_Value; }

private:
    const Json::Value& Member(const char* _key) const;

    Json::Value m_Value;
    bool m_Parsed = true;
};

class JsonArray {
public:
    JsonArray();
    JsonArray(const Json::Value& _value);
    JsonArray(const NetworkData& data);

    bool IsParsed() const { return m_Parsed; }

    template <typename T>
    T Get(unsigned _index) const {
        return ConvertFromJsonValue<T>(Element(_index));
    }

    // Reads the next element and advances the cursor. Past the end it logs and leaves the target
    // as it was, unlike Get: on [1, 2], "a >> x >> y >> z" sets x to 1 and y to 2 and keeps z's
    // old value.
    template <typename T>
    JsonArray& operator>>(T& target) {
        bool hasMore = HasMoreElements();
        if (!hasMore) {
            LogExhausted();
            return *this;
        }
        // The check above has to come first: indexing a non-const Json::Value past its end would
        // add null elements to the array.
        target = ConvertFromJsonValue<T>(m_Value[static_cast<Json::ArrayIndex>(m_CurrentOutIndex)]);
        ++m_CurrentOutIndex;
        return *this;
    }

    bool HasMoreElements() const;
    unsigned GetSize() const;
    void Append(const Json::Value& value);
    void Append(const JsonObject& value) { Append(value.GetJsonValue()); }

    const Json::Value& GetJsonValue() const { return m_Value; }
    Json::Value& GetJsonValue() { return m_Value; }

private:
    const Json::Value& Element(unsigned _index) const;
    void LogExhausted() const;

    Json::Value m_Value;
    // Position of operator>>, which Get doesn't move; a copy of a partly read array continues from
    // the same place.
    std::uint32_t m_CurrentOutIndex = 0;
    bool m_Parsed = true;
};

}  // namespace converters
}  // namespace netlib
