// Query text of an HTTP GET request from named values: keys in the order of their first
// assignment, values URL-escaped, keys as they are.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <string>

#include "netlib/network_data.h"

namespace netlib::converters {

class HttpGetQuery {
public:
    enum { VALUE_TYPE = 1, ARRAY_TYPE = 2 };

    std::string& operator[](const char* _key);
    // Adds one element to the list of a key; the list is written as repeated "key[]" pairs.
    void AddArrayValue(const char* key, const std::string& value);

    int GetValueType(const char* key) const;
    std::string GetValue(const char* key) const;
    const std::list<std::string>& GetKeys() const { return m_Keys; }

    // Empty (and logged) when a value cannot be escaped.
    std::string ToString() const;
    NetworkData ToNetworkData() const;

private:
    std::list<std::string> m_Keys;
    std::map<std::string, std::string> m_Values;
    std::map<std::string, std::deque<std::string>> m_Arrays;
};

}  // namespace netlib::converters
