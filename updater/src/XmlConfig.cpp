/*
 * Gives settings access to an XML file: loads it into a tree, reads values by slash-separated
 * path, sets values directly under the root, and writes the file back on destruction. GetXmlConfig
 * hands out one shared object per path string and keeps it until normal program exit, when the
 * cache is destroyed and the objects save themselves. The two text converters translate between
 * UTF-8 and wide strings holding one code point per wchar_t; they give an empty string for invalid
 * input.
 */
#include "updrift/XmlConfig.h"

#include <map>

namespace updrift {

XmlConfig::XmlConfig(const std::string& path) : m_document(std::make_unique<XmlDocument>()), m_path(path) {
    m_document->Load(path, XmlDocument::SOURCE_FILE);
    // Borrowed from the document, so it must be fetched again if the document is ever reloaded.
    m_root = m_document->root();
}

// A null target means the file name remembered by Load; when none is remembered, nothing is
// written.
XmlConfig::~XmlConfig() { m_document->Save(nullptr, 1, XmlDocument::TARGET_UTF8_FILE); }

// Walks one child level per segment: for "a/b" it finds "a", moves start to 2, finds "b" and
// stops. A missing segment gives an empty string, the same as an empty value.
std::string XmlConfig::GetValue(const std::string& key) const {
    const XmlElement* element = m_root;
    if (!element) return {};
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = key.find('/', start);
        std::string segment = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        int index = element->FindElement(segment);
        if (index < 0) return {};
        element = element->Child(static_cast<std::size_t>(index));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A "value" variable wins over the element's text. Both are stored escaped, hence the
    // decoding.
    int var = element->FindVariable("value");
    if (var >= 0) return XmlDecode(element->variables()[static_cast<std::size_t>(var)].value);
    std::string joined;
    for (const XmlContent& c : element->contents()) joined += c.text;
    return XmlDecode(joined);
}

int XmlConfig::SetValue(const std::string& value, const std::string& key) {
    if (!m_root) return -1;
    int index = m_root->FindElement(key);
    XmlElement* element;
    if (index < 0) {
        auto created = XmlElement::FromTag("<root />");
        created->SetName(key);
        element = m_root->AddElement(std::move(created));
    } else {
        element = m_root->Child(static_cast<std::size_t>(index));
        // Without this the new text would be appended to the old, since GetValue joins all
        // contents.
        element->RemoveAllContents();
    }
    element->AddContent(value);
    return 0;
}

XmlConfig* GetXmlConfig(const std::string& path) {
    static std::map<std::string, std::unique_ptr<XmlConfig>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) it = cache.emplace(path, std::make_unique<XmlConfig>(path)).first;
    return it->second.get();
}

std::wstring ToWide(const std::string& text) {
    std::wstring out;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned long cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            return {};
        }
        // The lead byte promises len bytes; a sequence cut off by the end of the text is invalid.
        if (i + len > n) return {};
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return {};
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed per length, indexed by len. It rejects overlong forms: C0 80
        // decodes to 0, below the 0x80 needed for two bytes.
        static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
        out += static_cast<wchar_t>(cp);
        i += len;
    }
    return out;
}

std::string ToNarrow(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        unsigned long cp = static_cast<unsigned long>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Example: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace updrift
