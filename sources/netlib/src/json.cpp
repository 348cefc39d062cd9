/*
 * Converts JsonCpp values to C++ types and wraps JSON objects and arrays for reading, building,
 * parsing and writing. The converters test the type first, and on a mismatch they log and return
 * an empty or zero value instead of letting the library throw. JsonObject and JsonArray each own a
 * deep copy of their value, and their lookups return a reference into it or to JsonCpp's shared
 * null value. Text from NetworkData goes through one strict parser, and a failed parse leaves an
 * empty container with m_Parsed false.
 */
#include "netlib/json.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "kosu/diag/logger.h"

namespace netlib::converters {

using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;

namespace {

constexpr const char* kConvert = "netlib::converters::ConvertFromJsonValue";

void logTypeMismatch(const Json::Value& _value, const char* word, const char* expectation) {
    KOSU_LOG(LL_CHECK, kConvert)
        .Write("Requested value is not")
        .Add(word)
        .Add("type")
        .Group("_value.type()", static_cast<int>(_value.type()))
        .Expectation(expectation);
}

// Numbers outside the requested range pass the type test but would make the JSON library
// throw: they are refused like a wrong type.
void logOutOfRange(const Json::Value& _value, const char* word) {
    KOSU_LOG(LL_CHECK, kConvert)
        .Write("Requested value is out of")
        .Add(word)
        .Add("range")
        .Group("_value.type()", static_cast<int>(_value.type()));
}

// Strict parsing: no comments, the root must be an object or an array. Deep nesting and
// other reader failures are parse failures, never exceptions out of the library.
bool parse(const NetworkData& data, Json::Value& out) {
    if (data.IsEmpty()) return false;
    Json::CharReaderBuilder builder;
    // strictMode writes a stackLimit of its own, so the two settings below must come after it. It
    // also refuses duplicate keys and any text after the root value.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["collectComments"] = false;
    // Nesting deeper than this makes the reader throw, which the catch below turns into a failed
    // parse.
    builder.settings_["stackLimit"] = 256;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* begin = static_cast<const char*>(data.GetData());
    try {
        // The end pointer bounds the read, so the data needs no terminating zero. Passing nullptr
        // drops the reader's error text.
        return reader->parse(begin, begin + data.GetSize(), &out, nullptr);
    } catch (const std::exception&) {
        // The reader may have filled part of the tree before it threw.
        out = Json::Value();
        return false;
    }
}

}  // namespace

template <>
int ConvertFromJsonValue<int>(const Json::Value& _value) {
    if (!_value.isNumeric()) {
        logTypeMismatch(_value, "Numeric", "_value.isNumeric()");
        return 0;
    }
    // A number can be numeric and still not fit: 3000000000 is above 2147483647, so it is logged
    // and gives 0. A fraction within the range passes, and asInt cuts it, 2.7 to 2.
    if (!_value.isConvertibleTo(Json::intValue)) {
        logOutOfRange(_value, "int");
        return 0;
    }
    return _value.asInt();
}

template <>
double ConvertFromJsonValue<double>(const Json::Value& _value) {
    if (!_value.isNumeric()) {
        logTypeMismatch(_value, "Numeric", "_value.isNumeric()");
        return 0.0;
    }
    // No range test is needed here, but integers beyond 2^53 may be rounded: 9007199254740993
    // becomes 9007199254740992.
    return _value.asDouble();
}

template <>
unsigned long long ConvertFromJsonValue<unsigned long long>(const Json::Value& _value) {
    if (!_value.isNumeric()) {
        logTypeMismatch(_value, "Numeric", "_value.isNumeric()");
        return 0;
    }
    bool inRange = _value.isDouble() ? (_value.asDouble() >= 0.0 && _value.asDouble() < 18446744073709551616.0)
                                     : _value.isUInt64();
    if (!inRange) {
        logOutOfRange(_value, "unsigned long long");
        return 0;
    }
    return _value.isDouble() ? static_cast<unsigned long long>(_value.asDouble()) : _value.asUInt64();
}

template <>
const char* ConvertFromJsonValue<const char*>(const Json::Value& _value) {
    if (!_value.isString()) {
        logTypeMismatch(_value, "String", "_value.isString()");
        return "";
    }
    // The pointer leads into the storage of _value, so it is valid only while that value lives
    // unchanged. The std::string version returns a copy of its own.
    return _value.asCString();
}

template <>
std::string ConvertFromJsonValue<std::string>(const Json::Value& _value) {
    if (!_value.isString()) {
        logTypeMismatch(_value, "String", "_value.isString()");
        return std::string();
    }
    return _value.asString();
}

template <>
JsonArray ConvertFromJsonValue<JsonArray>(const Json::Value& _value) {
    if (!_value.isArray()) {
        logTypeMismatch(_value, "Array", "_value.isArray()");
        return JsonArray();
    }
    return JsonArray(_value);
}

template <>
JsonObject ConvertFromJsonValue<JsonObject>(const Json::Value& _value) {
    if (!_value.isObject()) {
        logTypeMismatch(_value, "Object", "_value.isObject()");
        return JsonObject();
    }
    return JsonObject(_value);
}

// Starts as an empty object, not as null, so that ToNetworkData writes {} even when nothing was
// set.
JsonObject::JsonObject() : m_Value(Json::objectValue) {}

// A value of another type is logged but still kept. HasValue then reports no keys, GetKeys returns
// an empty list, and SetValue works only if the value was null.
JsonObject::JsonObject(const Json::Value& _value) : m_Value(_value) {
    if (!kosu::diag::Logger::Enabled(LL_CHECK) || _value.type() == Json::objectValue) return;
    KOSU_LOG(LL_CHECK, "netlib::converters::JsonObject::JsonObject")
        .Write("Copy-constructing JsonObject with non Object type")
        .Group("_value.type()", static_cast<int>(_value.type()))
        .Comparison("_value.type()", "==", "Json::objectValue", static_cast<int>(_value.type()),
                    static_cast<int>(Json::objectValue));
}

JsonObject::JsonObject(const NetworkData& data) : m_Value(Json::objectValue) {
    Json::Value parsed;
    m_Parsed = parse(data, parsed);
    // Copied only on success, because a failed parse can leave fragments in parsed. Success does
    // not prove an object: [1,2] sets m_Parsed and stores an array, in which Member finds no key.
    if (m_Parsed) m_Value = parsed;
    KOSU_LOG(m_Parsed ? LL_INFO : LL_ERROR, "netlib::converters::JsonObject::JsonObject")
        .Write("JsonObject parsed from NetworkData:")
        .Group("parsingResult", m_Parsed ? 1 : 0);
}

// Returns a reference into m_Value, so it must not be used after that member is replaced or the
// object is gone. A missing key, a null key or a value that is no object gives the shared null
// value.
const Json::Value& JsonObject::Member(const char* _key) const {
    if (kosu::diag::Logger::Enabled(LL_CHECK) && !HasValue(_key))
        KOSU_LOG(LL_CHECK, "netlib::converters::JsonObject::GetValue")
            .Write("JsonObject does not have key:")
            .Add(_key ? _key : "")
            .Expectation("HasValue(_key)");
    if (!_key || !m_Value.isObject()) return Json::Value::nullSingleton();
    // find neither inserts nor copies, unlike the non-const operator[], which would add a null
    // member for an unknown key.
    const Json::Value* found = m_Value.find(_key, _key + std::strlen(_key));
    return found ? *found : Json::Value::nullSingleton();
}

bool JsonObject::HasValue(const char* key) const {
    // The isObject test has to come before isMember, which fails inside JsonCpp on a value that is
    // neither object nor null.
    return key && m_Value.isObject() && m_Value.isMember(key);
}

int JsonObject::GetValueType(const char* key) const {
    if (!HasValue(key)) return kJsonAbsent;
    // JsonCpp numbers its types from nullValue, 0, so the shift gives 1 for a member that holds
    // null and 2 for an int. A key that is missing gets kJsonAbsent instead.
    return static_cast<int>(m_Value[key].type()) + 1;
}

// The other overloads end here. An existing member is replaced, and a null key is ignored without
// a log entry.
void JsonObject::SetValue(const char* key, const Json::Value& value) {
    if (!key) return;
    // A null value is let through, since operator[] turns it into an object. On an array or a
    // scalar the same operator would fail inside JsonCpp.
    if (!m_Value.isObject() && !m_Value.isNull()) {
        KOSU_LOG(LL_CHECK, "netlib::converters::JsonObject::SetValue")
            .Write("Setting a member of a non Object value")
            .Group("_value.type()", static_cast<int>(m_Value.type()));
        return;
    }
    m_Value[key] = value;
}

void JsonObject::SetValue(const char* key, const JsonObject& value) { SetValue(key, value.GetJsonValue()); }
void JsonObject::SetValue(const char* key, const JsonArray& value) { SetValue(key, value.GetJsonValue()); }
// A null pointer is stored as an empty string, so the member exists and has string type.
void JsonObject::SetValue(const char* key, const char* value) { SetValue(key, Json::Value(value ? value : "")); }
void JsonObject::SetValue(const char* key, const std::string& value) { SetValue(key, Json::Value(value)); }
void JsonObject::SetValue(const char* key, int value) { SetValue(key, Json::Value(value)); }
void JsonObject::SetValue(const char* key, unsigned int value) { SetValue(key, Json::Value(value)); }
// Json::Int64 can be long on some platforms; without the cast a long long would then fit several
// constructors equally well and not compile.
void JsonObject::SetValue(const char* key, long long value) { SetValue(key, Json::Value(static_cast<Json::Int64>(value))); }
void JsonObject::SetValue(const char* key, unsigned long long value) {
    SetValue(key, Json::Value(static_cast<Json::UInt64>(value)));
}
void JsonObject::SetValue(const char* key, double value) { SetValue(key, Json::Value(value)); }
void JsonObject::SetValue(const char* key, bool value) { SetValue(key, Json::Value(value)); }

// Only null, {} and [] count as empty. A scalar does not, even if it is 0 or "".
bool JsonObject::IsEmpty() const {
    if (m_Value.isNull()) return true;
    if (m_Value.isObject() || m_Value.isArray()) return m_Value.empty();
    return false;
}

std::vector<std::string> JsonObject::GetKeys() const {
    if (!m_Value.isObject()) return {};
    return m_Value.getMemberNames();
}

// StyledWriter produces indented text with a newline at the end. NetworkData copies the bytes, so
// text may go out of scope on return.
NetworkData JsonObject::ToNetworkData() const {
    Json::StyledWriter writer;
    std::string text = writer.write(m_Value);
    return NetworkData(text.data(), static_cast<unsigned>(text.size()));
}

JsonArray::JsonArray() : m_Value(Json::arrayValue) {}

JsonArray::JsonArray(const Json::Value& _value) : m_Value(_value) {
    if (!kosu::diag::Logger::Enabled(LL_CHECK) || _value.type() == Json::arrayValue) return;
    KOSU_LOG(LL_CHECK, "netlib::converters::JsonArray::JsonArray")
        .Write("Copy-constructing JsonArray with non Array type")
        .Group("_value.type()", static_cast<int>(_value.type()))
        .Comparison("_value.type()", "==", "Json::arrayValue", static_cast<int>(_value.type()),
                    static_cast<int>(Json::arrayValue));
}

JsonArray::JsonArray(const NetworkData& data) : m_Value(Json::arrayValue) {
    Json::Value parsed;
    m_Parsed = parse(data, parsed);
    // As with JsonObject, success only means valid JSON. For {"a":1} m_Parsed is true, yet GetSize
    // returns 0 because the root is no array.
    if (m_Parsed) m_Value = parsed;
    KOSU_LOG(m_Parsed ? LL_INFO : LL_ERROR, "netlib::converters::JsonArray::JsonArray")
        .Write("JsonArray parsed from NetworkData:")
        .Group("parsingResult", m_Parsed ? 1 : 0);
}

// The type test matters because size() on an object would count its members.
unsigned JsonArray::GetSize() const { return m_Value.isArray() ? m_Value.size() : 0; }

// Compares with the current size, so an Append after the last element was read makes this true
// again.
bool JsonArray::HasMoreElements() const { return m_CurrentOutIndex < GetSize(); }

const Json::Value& JsonArray::Element(unsigned _index) const {
    if (kosu::diag::Logger::Enabled(LL_CHECK) && !(_index < GetSize()))
        KOSU_LOG(LL_CHECK, "netlib::converters::JsonArray::Get")
            .Write("JsonArray does not have element at index.")
            .Group("_index", _index)
            .Group("m_Value.size()", GetSize())
            .Expectation("_index < m_Value.size()");
    // Repeats the test above because that one runs only when check logging is enabled. An index
    // equal to the size is already out of range.
    if (_index >= GetSize()) return Json::Value::nullSingleton();
    return m_Value[static_cast<Json::ArrayIndex>(_index)];
}

void JsonArray::LogExhausted() const {
    KOSU_LOG(LL_CHECK, "netlib::converters::JsonArray::operator >>")
        .Write("JsonArray does not have any more elements")
        .Expectation("hasMore == true");
}

// A null value becomes an array on the first append; any other non-array value is left as it is,
// without a log entry.
void JsonArray::Append(const Json::Value& value) {
    if (!m_Value.isArray() && !m_Value.isNull()) return;
    m_Value.append(value);
}

}  // namespace netlib::converters
