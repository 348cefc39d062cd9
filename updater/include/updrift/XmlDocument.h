// A small XML document model with its own reader and writer, used by the configuration store.
// Names, variable values and contents are kept in their escaped form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace updrift {

// Writes the five special characters as entity references; an "&#" stays as it is.
std::string XmlEscape(const std::string& text);
// Decodes the five named entities and decimal or hexadecimal character references (as UTF-8).
std::string XmlDecode(const std::string& text);

// UTF-16LE bytes <-> UTF-8 text.
std::string Utf16LeToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Le(const std::string& text);

class XmlElement;

struct XmlVariable {
    std::string name;   // escaped
    std::string value;  // escaped
};

// A comment, content or character-data block: placed after the first `position` child elements.
struct XmlItem {
    XmlElement* owner = nullptr;
    std::string text;
    int position = 0;
    int order = 0;  // keeps items at one position in the order they were added
};
struct XmlComment : XmlItem {};
struct XmlContent : XmlItem {};
struct XmlCData : XmlItem {};

class XmlElement {
public:
    XmlElement() = default;
    ~XmlElement();
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    // An element from a tag text such as "<a x=\"1\">" or "<root />"; texts are taken as stored.
    static std::unique_ptr<XmlElement> FromTag(const std::string& tagText = "<root />");

    XmlElement* parent() const { return m_parent; }
    void SetParent(XmlElement* parent) { m_parent = parent; }

    const std::string& name() const { return m_name; }  // escaped
    void SetName(const std::string& plainName) { m_name = XmlEscape(plainName); }
    void SetRawName(const std::string& escapedName) { m_name = escapedName; }

    std::size_t ChildCount() const { return m_children.size(); }
    XmlElement* Child(std::size_t i) const { return m_children[i].get(); }
    // Index of the first child whose decoded name equals `plainName`, or -1.
    int FindElement(const std::string& plainName) const;
    XmlElement* AddElement(std::unique_ptr<XmlElement> child);

    const std::vector<XmlVariable>& variables() const { return m_variables; }
    // Index of the variable with that decoded name, or -1.
    int FindVariable(const std::string& plainName) const;
    void AddVariable(const std::string& plainName, const std::string& plainValue);
    void AddRawVariable(const std::string& escapedName, const std::string& escapedValue);

    const std::vector<XmlContent>& contents() const { return m_contents; }
    const std::vector<XmlComment>& comments() const { return m_comments; }
    const std::vector<XmlCData>& cdata() const { return m_cdata; }
    void AddContent(const std::string& plainText);
    void AddRawContent(const std::string& escapedText);
    void AddComment(const std::string& text);
    void AddCData(const std::string& text);

    void RemoveAllContents() { m_contents.clear(); }
    void RemoveAllVariables() { m_variables.clear(); }
    void RemoveAllComments() { m_comments.clear(); }
    void RemoveAllCData() { m_cdata.clear(); }
    void RemoveAllChildren() { m_children.clear(); }

    void SetInline(bool on) { m_inline = on; }
    void SetIndent(int units, bool spaces) {
        m_indentUnits = units;
        m_indentSpaces = spaces;
    }

    // Appends the element at nesting depth `depth`, lines ended by CR LF.
    void Write(std::string& out, int depth) const;

private:
    std::string Indent(int depth) const;
    int NextOrder() { return m_nextOrder++; }

    XmlElement* m_parent = nullptr;
    std::string m_name;
    std::vector<std::unique_ptr<XmlElement>> m_children;
    std::vector<XmlVariable> m_variables;
    std::vector<XmlComment> m_comments;
    std::vector<XmlContent> m_contents;
    std::vector<XmlCData> m_cdata;
    int m_indentUnits = 1;
    bool m_indentSpaces = false;
    bool m_inline = false;
    int m_nextOrder = 0;
};

struct XmlHeaderComment {
    std::string text;
    int flag = 0;  // 0 before the root, 1 after it
};

struct XmlHeader {
    std::string declaration;
    std::vector<XmlHeaderComment> comments;
};

class XmlDocument {
public:
    enum State { STATE_GOOD = 0, STATE_NO_DECLARATION_OR_ELEMENT = 1, STATE_UNCLOSED = 2 };
    enum SourceType { SOURCE_FILE = 0, SOURCE_MEMORY = 1, SOURCE_WIDE_FILE = 7 };
    enum TargetType { TARGET_UTF8_FILE = 0, TARGET_MEMORY = 1, TARGET_NONE = 2, TARGET_UTF16_FILE = 3 };
    using Codec = std::function<std::string(const std::string&)>;

    static constexpr const char* kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Source types 0 (narrow file name) and 1 (XML text in memory). Returns 1.
    int Load(const std::string& source, int type, const Codec& decoder = {});
    // Source type 7: a wide file name.
    int Load(const std::wstring& fileName, const Codec& decoder = {});

    // Writes to a file: type 0 UTF-8, 3 UTF-16 with byte-order mark, 2 nothing, any other
    // value the element tree only. A null target means the remembered file name. The file
    // is written beside the target and renamed into place, so a failed write keeps the old
    // file. Returns 1 when written. `raw` is accepted for callers; texts are always written
    // in their stored form.
    int Save(const char* target, int raw, int type, const Codec& encoder = {});
    // Type 1: the document's text into `buffer`.
    int SaveToMemory(std::string& buffer, int raw = 1);

    int state() const { return m_state; }
    const XmlHeader& header() const { return m_header; }
    XmlElement* root() const { return m_root.get(); }
    const std::string& fileName() const { return m_fileName; }
    bool hasFileName() const { return m_hasFileName; }
    void SetSaveOnDestroy(bool on) { m_saveOnDestroy = on; }

private:
    void Clear();
    void LoadEmpty();
    void Parse(const std::string& data);
    std::size_t ParseChildren(const std::string& data, std::size_t pos, XmlElement* element, int depth);
    std::string Render(bool withHeader, const char* encoding);

    int m_state = STATE_GOOD;
    bool m_wideName = false;
    bool m_hasFileName = false;
    std::string m_fileName;  // UTF-8 bytes of the name the document was loaded from
    XmlHeader m_header;
    std::unique_ptr<XmlElement> m_root;
    bool m_saveOnDestroy = false;
};

}  // namespace updrift
