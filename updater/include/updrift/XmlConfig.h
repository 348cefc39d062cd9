// Key/value store over one XML file per path, kept in a process-wide cache and saved at exit.
#pragma once

#include <memory>
#include <string>

#include "updrift/XmlDocument.h"

namespace updrift {

class XmlConfig {
public:
    // Loads the document from `path`; a missing or unreadable file gives an empty document.
    explicit XmlConfig(const std::string& path);
    // Saves the document to the name it was loaded from, then frees it.
    ~XmlConfig();
    XmlConfig(const XmlConfig&) = delete;
    XmlConfig& operator=(const XmlConfig&) = delete;

    // The value under a "/"-separated key: the element's "value" variable, else its contents;
    // entity references decoded. Empty when a step names no element.
    std::string GetValue(const std::string& key) const;
    // Stores the value in the element `key` directly under the root (a "/" is part of the
    // name). Returns 0, or -1 without a root.
    int SetValue(const std::string& value, const std::string& key);

    XmlDocument* document() const { return m_document.get(); }
    XmlElement* root() const { return m_root; }
    const std::string& path() const { return m_path; }

private:
    std::unique_ptr<XmlDocument> m_document;
    XmlElement* m_root = nullptr;
    std::string m_path;
};

// The cached store for a path, created and loaded on first use.
XmlConfig* GetXmlConfig(const std::string& path);

// Narrow texts are UTF-8. A text that does not convert gives an empty text.
std::wstring ToWide(const std::string& text);
std::string ToNarrow(const std::wstring& text);

}  // namespace updrift
