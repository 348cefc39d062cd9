// Builds a small XML document in memory, in 256 KB chunks, and saves it through the
// file manager. Attribute values are escaped; a save goes to a temporary file that is
// renamed into place, so a failed save never leaves a cut document behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mwk::core {

class CXmlWriter {
public:
    static constexpr std::uint32_t kChunkSize = 262144;

    class CElement {
    public:
        // Writes "<", the name and " ".
        CElement(CXmlWriter& writer, const char* name);
        ~CElement();  // closes the element when the caller has not
        CElement(const CElement&) = delete;
        CElement& operator=(const CElement&) = delete;

        // Writes name="value" and a blank; the value's & < > " ' are written as entities.
        void AddAttribute(const char* name, const char* value);
        // Writes "/>\n" once.
        void Close();

    private:
        const char* m_Name;
        CXmlWriter& m_Writer;
        bool m_Closed = false;
    };

    explicit CXmlWriter(bool withHeader = true);
    ~CXmlWriter();
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    // Appends text; a negative length means zero-terminated.
    void Write(const char* text, std::int32_t length = -1);
    // Saves the document; false (and a log line) when it could not be saved.
    bool SaveToFile(const std::wstring& path) const;

    std::size_t GetChunkCount() const { return m_Chunks.size(); }
    std::uint32_t GetUsed() const { return m_Used; }
    std::string GetText() const;  // the document as one string

private:
    std::vector<std::unique_ptr<char[]>> m_Chunks;
    std::uint32_t m_Used = 0;
};

// The text with & < > " ' written as entities.
std::string EscapeXml(const char* text);

}  // namespace mwk::core
