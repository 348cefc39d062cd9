/*
 * Collects names and values and writes them as a URL query string. m_Keys holds each name once, in
 * order of first use, and sets the output order; the contents lie in m_Values for single values
 * and m_Arrays for lists. ToString walks the names and escapes the values through writePair.
 */
#include "netlib/http_get_query.h"

#include <algorithm>

#include "kosu/diag/logger.h"

namespace netlib::converters {

namespace {
// The value is written whole, zero bytes included: a signature computed over the value covers
// the same bytes. False when the value cannot be escaped.
bool writePair(std::string& out, const std::string& name, const std::string& value) {
    // The separator goes before every pair except the first.
    if (!out.empty()) out += "&";
    out += name;
    // An empty value leaves the name alone, without "=". The name is written as it is, so it must
    // need no escaping.
    if (value.empty()) return true;
    NetworkData escaped = NetworkData(value.data(), static_cast<unsigned>(value.size())).UrlEscape();
    if (escaped.IsEmpty()) return false;
    out += "=";
    out += escaped.ToString();
    return true;
}
}  // namespace

// A new name is registered and gets an empty value, so even reading through this operator adds it
// to the query. GetValue does not. A null key counts as the empty name.
std::string& HttpGetQuery::operator[](const char* _key) {
    std::string key = _key ? _key : "";
    if (std::find(m_Keys.begin(), m_Keys.end(), key) == m_Keys.end()) {
        m_Keys.push_back(key);
    } else if (kosu::diag::Logger::Enabled(kosu::diag::LL_CHECK) && GetValueType(key.c_str()) != VALUE_TYPE) {
        KOSU_LOG(kosu::diag::LL_CHECK, "netlib::converters::HttpGetQuery::operator []")
            .Write("Key already exists and its type is not VALUE_TYPE")
            .Group("_key", key)
            .Comparison("GetValueType(_key)", "==", "VALUE_TYPE", GetValueType(key.c_str()), static_cast<int>(VALUE_TYPE));
    }
    return m_Values[key];
}

// Repeated values are kept, in the order of the calls.
void HttpGetQuery::AddArrayValue(const char* key, const std::string& value) {
    std::string k = key ? key : "";
    if (std::find(m_Keys.begin(), m_Keys.end(), k) == m_Keys.end()) m_Keys.push_back(k);
    m_Arrays[k].push_back(value);
}

// Arrays are looked up first, as in ToString: a name used both ways counts as an array. An unknown
// name gives 0.
int HttpGetQuery::GetValueType(const char* key) const {
    std::string k = key ? key : "";
    if (m_Arrays.count(k)) return ARRAY_TYPE;
    if (m_Values.count(k)) return VALUE_TYPE;
    return 0;
}

std::string HttpGetQuery::GetValue(const char* key) const {
    auto it = m_Values.find(key ? key : "");
    return it == m_Values.end() ? std::string() : it->second;
}

// With a = "1", b as the list "x", "y" and an empty c, the result is "a=1&b[]=x&b[]=y&c". A list
// hides a single value of the same name.
std::string HttpGetQuery::ToString() const {
    std::string out;
    bool ok = true;
    for (const auto& key : m_Keys) {
        auto arr = m_Arrays.find(key);
        if (arr != m_Arrays.end()) {
            // writePair stands before the && so that it still runs after an earlier failure.
            for (const auto& v : arr->second) ok = writePair(out, key + "[]", v) && ok;
            continue;
        }
        auto val = m_Values.find(key);
        if (val != m_Values.end()) ok = writePair(out, key, val->second) && ok;
    }
    if (!ok) {
        // A query with a value missing would ask for something else: none is sent instead.
        KOSU_LOG(kosu::diag::LL_ERROR, "netlib::converters::HttpGetQuery::ToString").Write("a value could not be escaped");
        return std::string();
    }
    return out;
}

// Empty when there are no pairs and also when ToString gave up on a value.
NetworkData HttpGetQuery::ToNetworkData() const {
    std::string text = ToString();
    return NetworkData(text.data(), static_cast<unsigned>(text.size()));
}

}  // namespace netlib::converters
