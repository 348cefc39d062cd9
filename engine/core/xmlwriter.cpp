/*
 * Builds XML text in a list of fixed-size chunks and saves it to disk. Elements write straight
 * into the writer: the constructor opens the tag, AddAttribute adds to it and Close or the
 * destructor ends it with "/>". Finish one element before starting the next, and keep the writer
 * alive longer than its elements.
 */
#include "engine/core/xmlwriter.h"

#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "win32/files.h"

#include <algorithm>
#include <cstring>

namespace mwk::core {

// Each input character is looked at once, so the "&" of an inserted entity is not escaped again:
// "a<b" gives "a&lt;b". Null gives an empty string.
std::string EscapeXml(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *p;
        }
    }
    return out;
}

CXmlWriter::CXmlWriter(bool withHeader) {
    m_Chunks.reserve(16);
    m_Chunks.emplace_back(new char[kChunkSize]);
    if (withHeader) Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

CXmlWriter::~CXmlWriter() = default;

void CXmlWriter::Write(const char* text, std::int32_t length) {
    if (!text) return;
    std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    while (n > 0) {
        // A new chunk is added only when more text is waiting, so the chunks before the last are
        // full. GetText and SaveToFile rely on this and use m_Used for the last one alone.
        if (m_Used == kChunkSize) {
            m_Chunks.emplace_back(new char[kChunkSize]);
            m_Used = 0;
        }
        std::size_t room = kChunkSize - m_Used;
        std::size_t part = std::min(room, n);
        std::memcpy(m_Chunks.back().get() + m_Used, text, part);
        m_Used += static_cast<std::uint32_t>(part);
        text += part;
        n -= part;
    }
}

std::string CXmlWriter::GetText() const {
    std::string out;
    for (std::size_t i = 0; i < m_Chunks.size(); ++i)
        out.append(m_Chunks[i].get(), i + 1 < m_Chunks.size() ? kChunkSize : m_Used);
    return out;
}

bool CXmlWriter::SaveToFile(const std::wstring& path) const {
    if (m_Chunks.empty()) return false;
    CFileManager* fm = CFileManager::GetInstance();
    std::wstring target = path;
    std::replace(target.begin(), target.end(), L'\\', L'/');
    // The text goes to a temporary file that replaces the target only once it is written, flushed
    // and closed, so a failed write leaves the old file in place.
    std::wstring temp = target + L".tmp";
    FileDescription* file = fm->Open(temp, CFileManager::kReadWrite | CFileManager::kCreate);
    if (!file) {
        CLog::Instance()->LogMessageW("xmlwriter", 3, L"Cannot open file to save (\"%ls\")", target);
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < m_Chunks.size() && ok; ++i) {
        std::uint32_t n = i + 1 < m_Chunks.size() ? kChunkSize : m_Used;
        ok = fm->Write(file, m_Chunks[i].get(), n) == n;
    }
    ok = ok && FlushFileBuffers(file->m_Handle);
    fm->Close(file);
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
    if (!ok) {
        CLog::Instance()->LogMessageW("xmlwriter", 3, L"Cannot save file (\"%ls\"), GetLastError = %d", target,
                                      GetLastError());
        fm->DeleteFile(temp);
    }
    return ok;
}

CXmlWriter::CElement::CElement(CXmlWriter& writer, const char* name) : m_Name(name), m_Writer(writer) {
    m_Writer.Write("<");
    m_Writer.Write(m_Name);
    m_Writer.Write(" ");
}

CXmlWriter::CElement::~CElement() { Close(); }

void CXmlWriter::CElement::AddAttribute(const char* name, const char* value) {
    // The name is written as it is; only the value is escaped.
    m_Writer.Write(name);
    m_Writer.Write("=\"");
    std::string escaped = EscapeXml(value);
    m_Writer.Write(escaped.c_str(), static_cast<std::int32_t>(escaped.size()));
    m_Writer.Write("\" ");
}

void CXmlWriter::CElement::Close() {
    // The destructor calls this too, so the flag keeps an element closed by hand from writing "/>"
    // twice.
    if (m_Closed) return;
    m_Closed = true;
    m_Writer.Write("/>\n");
}

}  // namespace mwk::core
