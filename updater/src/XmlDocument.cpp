/*
 * Reads XML text into a tree of elements and writes it back, accepting input that is incomplete or
 * loosely formed. Load clears the old state, fetches the bytes, runs the optional decoder and
 * calls Parse, which handles the top level and leaves nested content to the recursive
 * ParseChildren. Save goes the other way: Render walks the tree through Write, the bytes are
 * encoded, and a temporary file replaces the target. Names, values and text stay escaped inside
 * the tree, so lookups decode them and the plain-text adders escape them. The remembered file name
 * decides whether a save without a target writes anything.
 */
#include "updrift/XmlDocument.h"

#include "updrift/XmlConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace updrift {

namespace {

// Deep enough for any real document, shallow enough for the stack.
constexpr int kMaxDepth = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works on the range from `from` up to but not including `to`. An all-blank range gives an empty
// string, which is how ParseChildren drops the indentation between tags.
std::string Trim(const std::string& s, std::size_t from, std::size_t to) {
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// `pos` must not exceed the size of `s`, or compare throws. Text shorter than `what` simply does
// not match.
bool StartsAt(const std::string& s, std::size_t pos, const char* what) {
    return s.compare(pos, std::strlen(what), what) == 0;
}

// The ">" that ends the tag starting at `lt`, skipping quoted values; npos when none.
std::size_t FindTagEnd(const std::string& s, std::size_t lt) {
    // Holds the quote character that is open, or 0. In <a b="1>0"> the ">" at index 7 is inside
    // quotes, so the result is 10.
    char quote = 0;
    for (std::size_t i = lt + 1; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Does no range check: callers must have ruled out surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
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

bool ReadWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A directory can be opened for reading too, so the type is checked on the open descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        // Reading goes on until read returns 0, so the result does not depend on the size fstat
        // reported.
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Writes a sibling temporary file and renames it over `path`; the old file stays on failure.
bool WriteFileReplacing(const std::string& path, const std::string& bytes) {
    // The temporary file sits in the same folder because rename cannot move a file across file
    // systems. mkstemp overwrites the X characters in place, hence the writable, zero-terminated
    // copy.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    // The replaced file keeps its access rights; a new one gets the usual 0644.
    struct stat old {};
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    // mkstemp creates the file for its owner only, so the mode must be set before the file takes
    // the old one's place.
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than asked, so the loop continues from where the last call
    // stopped.
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can report a late write error, so it is checked before the rename makes the new file
    // visible.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    // Any failure after mkstemp ends here, so no temporary file is left beside the target.
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace

// ---- texts

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&':
            // An ampersand before "#" is left alone so that numeric references survive: "&#65;"
            // stays as it is, while "a&b" becomes "a&amp;b".
            if (i + 1 < text.size() && text[i + 1] == '#') out += '&';
            else out += "&amp;";
            break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". Unknown entities are copied unchanged.
std::string XmlDecode(const std::string& text) {
    static const std::pair<const char*, char> kNamed[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool done = false;
        for (const auto& [entity, ch] : kNamed) {
            if (StartsAt(text, i, entity)) {
                out += ch;
                i += std::strlen(entity);
                done = true;
                break;
            }
        }
        if (done) continue;
        // The length test guarantees that the character after "#" can be read.
        if (i + 2 < text.size() && text[i + 1] == '#') {
            bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            std::size_t j = i + (hex ? 3 : 2);
            unsigned long cp = 0;
            std::size_t digits = 0;
            while (j < text.size()) {
                char c = text[j];
                int v;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                else break;
                // For "&#x41;" cp goes 4, then 4 * 16 + 1 = 65, which is "A". Because of the
                // saturation below, a long run of digits cannot overflow and wrap back into the
                // valid range.
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                if (cp > 0x10FFFF) cp = 0x110000;  // saturate: out of range
                ++digits;
                ++j;
            }
            // With no digits, a surrogate or a value out of range, control falls through and the
            // ampersand is copied as plain text.
            if (digits > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                // The closing semicolon is optional: "&#65" decodes as well.
                if (j < text.size() && text[j] == ';') ++j;
                i = j;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Expects the byte-order mark to be removed already, as Parse does. An odd last byte is ignored
// because n counts whole units.
std::string Utf16LeToUtf8(const std::string& bytes) {
    std::string out;
    std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[2 * k])) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
    };
    for (std::size_t k = 0; k < n; ++k) {
        unsigned u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            unsigned low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of k skips the low half.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate
        AppendUtf8(out, u);
    }
    return out;
}

// Adds no byte-order mark; Save puts it in front.
std::string Utf8ToUtf16Le(const std::string& text) {
    std::wstring wide = ToWide(text);
    // ToWide returns an empty string for invalid input, so an empty result from non-empty text is
    // the sign of failure.
    if (wide.empty() && !text.empty()) {
        // Not valid UTF-8: carry the bytes over one by one rather than lose the text.
        wide.assign(text.begin(), text.end());
        for (auto& c : wide) c = static_cast<unsigned char>(c);
    }
    std::string out;
    auto put = [&](unsigned u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t wc : wide) {
        unsigned long cp = static_cast<unsigned long>(wc);
        // Above 0xFFFF two units are needed: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
        // D83D and lower ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<unsigned>(0xD800 + (cp >> 10)));
            put(static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<unsigned>(cp));
        }
    }
    return out;
}

// ---- elements

XmlElement::~XmlElement() = default;

// Builds an element from one start tag, without children or contents. The name and values are
// copied as written, still escaped, which is the form the tree keeps.
std::unique_ptr<XmlElement> XmlElement::FromTag(const std::string& tagText) {
    auto e = std::make_unique<XmlElement>();
    std::size_t i = 0, n = tagText.size();
    if (i < n && tagText[i] == '<') ++i;
    std::size_t nameStart = i;
    while (i < n && tagText[i] != '\t' && tagText[i] != ' ' && tagText[i] != '"' && tagText[i] != '/' &&
           tagText[i] != '>' && tagText[i] != '\r' && tagText[i] != '\n')
        ++i;
    e->m_name = tagText.substr(nameStart, i - nameStart);
    // Variables: name="value" pairs separated by white space.
    for (;;) {
        while (i < n && IsBlank(tagText[i])) ++i;
        // A slash or ">" outside a value ends the list, so "<root />" yields no variables.
        if (i >= n || tagText[i] == '/' || tagText[i] == '>') break;
        std::size_t ns = i;
        while (i < n && tagText[i] != '=' && !IsBlank(tagText[i]) && tagText[i] != '/' && tagText[i] != '>') ++i;
        std::string name = tagText.substr(ns, i - ns);
        while (i < n && IsBlank(tagText[i])) ++i;
        std::string value;
        if (i < n && tagText[i] == '=') {
            ++i;
            while (i < n && IsBlank(tagText[i])) ++i;
            // Inside quotes only the same quote character ends the value, so blanks, slashes and
            // ">" may be part of it. If the closing quote is missing, the value runs to the end of
            // the tag text.
            if (i < n && (tagText[i] == '"' || tagText[i] == '\'')) {
                char q = tagText[i++];
                std::size_t vs = i;
                while (i < n && tagText[i] != q) ++i;
                value = tagText.substr(vs, i - vs);
                if (i < n) ++i;
            } else {
                std::size_t vs = i;
                while (i < n && !IsBlank(tagText[i]) && tagText[i] != '/' && tagText[i] != '>') ++i;
                value = tagText.substr(vs, i - vs);
            }
        }
        // The name is empty only when "=" stands where a name should begin; nothing is stored in
        // that case.
        if (name.empty()) {
            if (i < n) ++i;  // a stray character: step over it
            continue;
        }
        // A name without "=" is kept with an empty value.
        e->m_variables.push_back({name, value});
    }
    return e;
}

// Compares decoded names, so callers pass plain text. Returns the index of the first match, which
// is what Child takes, or -1; empty slots are skipped.
int XmlElement::FindElement(const std::string& plainName) const {
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i] && XmlDecode(m_children[i]->m_name) == plainName) return static_cast<int>(i);
    return -1;
}

// Takes ownership of `child`, which must not be null. The returned pointer stays valid when more
// children are added, because the vector moves only the owning pointers and not the elements.
XmlElement* XmlElement::AddElement(std::unique_ptr<XmlElement> child) {
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

int XmlElement::FindVariable(const std::string& plainName) const {
    for (std::size_t i = 0; i < m_variables.size(); ++i)
        if (XmlDecode(m_variables[i].name) == plainName) return static_cast<int>(i);
    return -1;
}

// Appends without looking for an existing variable of that name; FindVariable returns the first of
// several.
void XmlElement::AddVariable(const std::string& plainName, const std::string& plainValue) {
    m_variables.push_back({XmlEscape(plainName), XmlEscape(plainValue)});
}

// For text that is already escaped; passing it to AddVariable would turn "&lt;" into "&amp;lt;".
void XmlElement::AddRawVariable(const std::string& escapedName, const std::string& escapedValue) {
    m_variables.push_back({escapedName, escapedValue});
}

void XmlElement::AddContent(const std::string& plainText) { AddRawContent(XmlEscape(plainText)); }

void XmlElement::AddRawContent(const std::string& escapedText) {
    XmlContent c;
    c.owner = this;
    c.text = escapedText;
    // The number of children present now places the text among them: position 1 means after the
    // first child and before the second.
    c.position = static_cast<int>(m_children.size());
    // Separates items that share a position; Write sorts by it.
    c.order = NextOrder();
    m_contents.push_back(std::move(c));
}

// The text is kept and written without escaping. ParseChildren also uses this for "<?" and other
// "<!" items, which therefore come back out as comments.
void XmlElement::AddComment(const std::string& text) {
    XmlComment c;
    c.owner = this;
    c.text = text;
    c.position = static_cast<int>(m_children.size());
    c.order = NextOrder();
    m_comments.push_back(std::move(c));
}

void XmlElement::AddCData(const std::string& text) {
    XmlCData c;
    c.owner = this;
    c.text = text;
    c.position = static_cast<int>(m_children.size());
    c.order = NextOrder();
    m_cdata.push_back(std::move(c));
}

std::string XmlElement::Indent(int depth) const {
    if (depth <= 0) return {};
    return std::string(static_cast<std::size_t>(depth * m_indentUnits), m_indentSpaces ? ' ' : '\t');
}

// Appends the element and, by recursion, its subtree. Names, values and contents are already
// escaped and go out unchanged.
void XmlElement::Write(std::string& out, int depth) const {
    out += Indent(depth);
    out += '<';
    out += m_name;
    for (const XmlVariable& v : m_variables) {
        out += ' ';
        out += v.name;
        out += "=\"";
        out += v.value;
        out += '"';
    }
    if (m_contents.empty() && m_comments.empty() && m_cdata.empty() && m_children.empty()) {
        out += "/>\r\n";
        return;
    }
    // A lone text may stay on the tag's line, as in <a>x</a>. Otherwise each item gets its own
    // indented line, and reading it back trims the added blanks.
    bool inlineText = m_inline && m_contents.size() == 1 && m_comments.empty() && m_cdata.empty() &&
                      m_children.empty();
    out += '>';
    if (inlineText) {
        out += m_contents.front().text;
    } else {
        out += "\r\n";
        // Items ordered by position, then by the order they were added.
        enum Kind { COMMENT, CONTENT, CDATA };
        std::vector<std::tuple<int, int, Kind, const std::string*>> items;
        for (const auto& c : m_comments) items.emplace_back(c.position, c.order, COMMENT, &c.text);
        for (const auto& c : m_contents) items.emplace_back(c.position, c.order, CONTENT, &c.text);
        for (const auto& c : m_cdata) items.emplace_back(c.position, c.order, CDATA, &c.text);
        // Only position and order are compared; kind and text just travel along.
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        std::size_t next = 0;
        // `next` only moves forward, so the items must be sorted first. With two children and a
        // comment at position 1, the call with 0 writes nothing and the call with 1 writes the
        // comment between them.
        auto writeItemsUpTo = [&](int children) {
            while (next < items.size() && std::get<0>(items[next]) <= children) {
                const auto& [pos, order, kind, text] = items[next++];
                (void)pos;
                (void)order;
                out += Indent(depth + 1);
                if (kind == COMMENT) out += "<!--" + *text + "-->";
                else if (kind == CDATA) out += "<![CDATA[" + *text + "]]>";
                else out += *text;
                out += "\r\n";
            }
        };
        writeItemsUpTo(0);
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i]) m_children[i]->Write(out, depth + 1);
            writeItemsUpTo(static_cast<int>(i + 1));
        }
        // Picks up items whose position is greater than the present number of children.
        writeItemsUpTo(1 << 30);
        out += Indent(depth);
    }
    // The end tag in the same (escaped) form as the start tag.
    out += "</";
    out += m_name;
    out += ">\r\n";
}

// ---- documents

XmlDocument::XmlDocument() { LoadEmpty(); }

XmlDocument::~XmlDocument() {
    // Goes to the remembered file name, and writes nothing when there is none.
    if (m_saveOnDestroy) Save(nullptr, 1, TARGET_UTF8_FILE);
}

// Destroys the tree, so element pointers obtained earlier become invalid. The root stays null
// until LoadEmpty or Parse supplies a new one.
void XmlDocument::Clear() {
    m_state = STATE_GOOD;
    m_wideName = false;
    m_hasFileName = false;
    m_fileName.clear();
    m_header = XmlHeader{};
    m_root.reset();
}

// Leaves the file name alone: after a failed read in Load, a later save still goes to the
// requested name.
void XmlDocument::LoadEmpty() {
    m_state = STATE_GOOD;
    m_header = XmlHeader{};
    m_header.declaration = kUtf8Declaration;
    m_root = XmlElement::FromTag("<root />");
}

// `source` is a file name for the two file types and the XML text itself for the others. The
// result is 1 on every path, including an unreadable file, where the tree is just an empty root.
int XmlDocument::Load(const std::string& source, int type, const Codec& decoder) {
    Clear();
    std::string data;
    if (type == SOURCE_FILE || type == SOURCE_WIDE_FILE) {
        // Remembered as an absolute name, so a later save goes to the same file even when
        // the current folder changed meanwhile.
        m_fileName = source;
        if (!source.empty() && source.front() != '/') {
            char cwd[4096];
            // If the current folder cannot be determined, the name stays relative.
            if (::getcwd(cwd, sizeof cwd)) m_fileName = std::string(cwd) + "/" + source;
        }
        m_hasFileName = true;
        m_wideName = type == SOURCE_WIDE_FILE;
        if (!ReadWholeFile(source, data)) {
            LoadEmpty();
            return 1;
        }
    } else {
        data = source;
    }
    if (data.empty()) {
        LoadEmpty();
        return 1;
    }
    // Runs before Parse, so the byte-order mark is looked for in the decoded data.
    if (decoder) data = decoder(data);
    Parse(data);
    return 1;
}

int XmlDocument::Load(const std::wstring& fileName, const Codec& decoder) {
    return Load(ToNarrow(fileName), SOURCE_WIDE_FILE, decoder);
}

// Handles the top level and leaves m_root set in every case. Text between top-level items is
// skipped, because each round jumps to the next "<".
void XmlDocument::Parse(const std::string& input) {
    std::string data = input;
    // FF FE marks little-endian UTF-16. It is converted first so that all later searches work on
    // UTF-8.
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE)
        data = Utf16LeToUtf8(data.substr(2));

    std::size_t pos = 0;
    std::size_t declEnd = data.find("?>");
    if (declEnd != std::string::npos) {
        m_header.declaration = data.substr(0, declEnd + 2);
        pos = declEnd + 2;
    } else {
        m_state = STATE_NO_DECLARATION_OR_ELEMENT;
        // Forgetting the name means a save without a target writes nothing. Parsing still goes on
        // from the start of the data.
        m_hasFileName = false;
        m_fileName.clear();
        m_header.declaration = std::string("\xEF\xBB\xBF") + kUtf8Declaration;
    }

    bool rootSeen = false;
    while (pos < data.size()) {
        std::size_t lt = data.find('<', pos);
        if (lt == std::string::npos) break;
        // The longer openings are tested first, since "<![CDATA[" and "<!--" also begin with "<!".
        // At this level CDATA is read past and not kept.
        if (StartsAt(data, lt, "<![CDATA[")) {
            std::size_t end = data.find("]]>", lt + 9);
            if (end == std::string::npos) break;
            pos = end + 3;
        } else if (StartsAt(data, lt, "<!--")) {
            std::size_t end = data.find("-->", lt + 4);
            if (end == std::string::npos) break;
            // The flag records the side of the root: 0 before, 1 after. Render uses it to put the
            // comment back there.
            m_header.comments.push_back({data.substr(lt + 4, end - lt - 4), rootSeen ? 1 : 0});
            pos = end + 3;
        } else if (StartsAt(data, lt, "<?")) {
            std::size_t end = data.find('>', lt + 2);
            if (end == std::string::npos) break;
            m_header.comments.push_back({data.substr(lt + 2, end - lt - 2), rootSeen ? 1 : 0});
            pos = end + 1;
        } else if (StartsAt(data, lt, "<!") || StartsAt(data, lt, "</")) {
            std::size_t end = data.find('>', lt + 2);
            if (end == std::string::npos) break;
            pos = end + 1;
        } else {
            std::size_t tagEnd = FindTagEnd(data, lt);
            if (tagEnd == std::string::npos) {
                if (!rootSeen) m_state = STATE_UNCLOSED;
                break;
            }
            std::string tag = data.substr(lt, tagEnd - lt + 1);
            auto element = XmlElement::FromTag(tag);
            bool selfClosing = tagEnd > lt && data[tagEnd - 1] == '/';
            // Taken before the element is moved; it stays valid because m_root or `extra` then
            // owns the element while its children are parsed.
            XmlElement* raw = element.get();
            std::unique_ptr<XmlElement> extra;
            if (!rootSeen) {
                m_root = std::move(element);
                rootSeen = true;
            } else {
                extra = std::move(element);  // a second top-level element is read past and dropped
            }
            pos = tagEnd + 1;
            if (!selfClosing) {
                // npos means the input ended early. ParseChildren has already set the state, and
                // the part read so far stays in the tree.
                pos = ParseChildren(data, pos, raw, 1);
                if (pos == std::string::npos) break;
            }
        }
    }
    // An empty root stands in when no element was found, and the file name is dropped so that a
    // save without a target cannot overwrite the input file with it.
    if (!rootSeen) {
        if (m_state == STATE_GOOD) m_state = STATE_NO_DECLARATION_OR_ELEMENT;
        m_hasFileName = false;
        m_fileName.clear();
        m_root = XmlElement::FromTag("<root />");
    }
}

// Reads the content of `element` from just after its start tag and returns the position just after
// its end tag, or npos with the state set to STATE_UNCLOSED. The name in the end tag is not
// compared, so any end tag closes the current element.
std::size_t XmlDocument::ParseChildren(const std::string& data, std::size_t pos, XmlElement* element, int depth) {
    for (;;) {
        std::size_t lt = data.find('<', pos);
        std::string text = Trim(data, pos, lt == std::string::npos ? data.size() : lt);
        // The raw form is needed because text in the file is already escaped; AddContent would
        // turn "&amp;" into "&amp;amp;".
        if (!text.empty()) element->AddRawContent(text);
        if (lt == std::string::npos) {
            m_state = STATE_UNCLOSED;
            return std::string::npos;
        }
        // Nine is the length of the opening "<![CDATA[". The text is stored without its markers,
        // which Write puts back.
        if (StartsAt(data, lt, "<![CDATA[")) {
            std::size_t end = data.find("]]>", lt + 9);
            if (end == std::string::npos) break;
            element->AddCData(data.substr(lt + 9, end - lt - 9));
            pos = end + 3;
        } else if (StartsAt(data, lt, "<!--")) {
            std::size_t end = data.find("-->", lt + 4);
            if (end == std::string::npos) break;
            element->AddComment(data.substr(lt + 4, end - lt - 4));
            pos = end + 3;
        } else if (StartsAt(data, lt, "<?")) {
            std::size_t end = data.find('>', lt + 2);
            if (end == std::string::npos) break;
            element->AddComment(data.substr(lt + 2, end - lt - 2));
            pos = end + 1;
        } else if (StartsAt(data, lt, "</")) {
            std::size_t end = data.find('>', lt + 2);
            if (end == std::string::npos) break;
            return end + 1;
        } else if (StartsAt(data, lt, "<!")) {
            std::size_t end = data.find('>', lt + 2);
            if (end == std::string::npos) break;
            element->AddComment(data.substr(lt + 2, end - lt - 2));
            pos = end + 1;
        } else {
            std::size_t tagEnd = FindTagEnd(data, lt);
            if (tagEnd == std::string::npos) break;
            XmlElement* child = element->AddElement(XmlElement::FromTag(data.substr(lt, tagEnd - lt + 1)));
            pos = tagEnd + 1;
            if (data[tagEnd - 1] != '/') {
                // Bounds the recursion. The child that is too deep has already been added, but its
                // content is not read, and parsing ends as unclosed.
                if (depth >= kMaxDepth) break;
                pos = ParseChildren(data, pos, child, depth + 1);
                if (pos == std::string::npos) return pos;
            }
        }
    }
    // Each break in the loop leads here: an item without its end, or nesting that is too deep.
    m_state = STATE_UNCLOSED;
    return std::string::npos;
}

// The result is UTF-8 whatever `encoding` says; the name only goes into the declaration, which
// replaces the one that was loaded. Save does the actual conversion to UTF-16.
std::string XmlDocument::Render(bool withHeader, const char* encoding) {
    std::string out;
    if (withHeader) {
        m_header.declaration = std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\" standalone=\"yes\" ?>";
        out += m_header.declaration;
        out += "\r\n";
        for (const auto& c : m_header.comments)
            if (c.flag == 0) out += "<!--" + c.text + "-->\r\n";
    }
    if (m_root) m_root->Write(out, 0);
    if (withHeader) {
        for (const auto& c : m_header.comments)
            if (c.flag == 1) out += "<!--" + c.text + "-->\r\n";
    }
    return out;
}

// Returns 1 only when the file was replaced. 0 covers a failed write as well as having nothing to
// do, such as a memory target or no known file name.
int XmlDocument::Save(const char* target, int /*raw*/, int type, const Codec& encoder) {
    if (type == TARGET_NONE || type == TARGET_MEMORY) return 0;
    std::string path;
    if (target) {
        path = target;
    } else {
        if (!m_hasFileName) return 0;
        path = m_fileName;
    }
    if (path.empty()) return 0;
    std::string bytes;
    if (type == TARGET_UTF16_FILE) {
        bytes = "\xFF\xFE" + Utf8ToUtf16Le(Render(true, "UTF-16"));
    } else if (type == TARGET_UTF8_FILE) {
        bytes = Render(true, "UTF-8");
    } else {
        // Other types get the element tree alone, without declaration or top-level comments.
        bytes = Render(false, "UTF-8");
    }
    // Runs last and so sees the byte-order mark too, mirroring Load, where the decoder runs first.
    if (encoder) bytes = encoder(bytes);
    return WriteFileReplacing(path, bytes) ? 1 : 0;
}

int XmlDocument::SaveToMemory(std::string& buffer, int /*raw*/) {
    buffer = Render(true, "UTF-8");
    return 1;
}

}  // namespace updrift
