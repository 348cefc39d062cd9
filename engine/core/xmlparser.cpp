/*
 * Reads an XML buffer in one forward pass and reports elements, attributes and texts through
 * callbacks. ParseXml searches the first tag for the encoding, then jumps from one "<" to the next
 * and treats what follows as a closing tag, a comment or a start tag. One record per depth holds
 * an element's name and text slice, and depth counts the open elements, so the innermost open one
 * is at depth - 1. Values and texts with an "&" pass through decode into one shared scratch
 * buffer; the rest stay slices of the input.
 */
#include "engine/core/xmlparser.h"

#include "engine/core/log.h"

#include <cstring>
#include <vector>

namespace mwk::core {

namespace {

// "." is a name character too: versioned asset types ("Strings.2") appear as element names,
// and their readers must see the whole name to refuse it.
bool isNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t utf8Length(unsigned char lead) {
    // A continuation byte (0x80 to 0xBF) or an overlong lead (0xC0, 0xC1) counts as one byte, like
    // those above 0xF4, so a broken text still moves forward byte by byte.
    if (lead <= 0xC1) return 1;
    if (lead <= 0xDF) return 2;
    if (lead <= 0xEF) return 3;
    if (lead <= 0xF4) return 4;
    return 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;  // lower case is accepted too
    return -1;
}

int decValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

bool contains(const char* data, std::size_t size, const char* needle) {
    std::size_t n = std::strlen(needle);
    for (std::size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(data + i, needle, n) == 0) return true;
    return false;
}

// Decodes entities and numeric references of s[0..n) into `out` (replacing its content).
// Sequences and references never reach past n.
void decode(const char* s, std::size_t n, bool utf8, std::vector<char>& out) {
    out.clear();
    std::size_t i = 0;
    auto rest = [&](std::size_t k) { return n - i >= k; };
    while (i < n) {
        char c = s[i];
        if (c != '&') {
            std::size_t len = utf8 ? utf8Length(static_cast<unsigned char>(c)) : 1;
            if (len > n - i) len = n - i;  // a sequence cut by the end of the value stops there
            out.insert(out.end(), s + i, s + i + len);
            i += len;
            continue;
        }
        static const struct {
            const char* text;
            char value;
        } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto& e : entities) {
            std::size_t len = std::strlen(e.text);
            if (rest(len) && std::memcmp(s + i, e.text, len) == 0) {
                // Decoded output is not scanned again, so "&amp;lt;" becomes the text "&lt;", not
                // "<".
                out.push_back(e.value);
                i += len;
                done = true;
                break;
            }
        }
        if (done) continue;
        // Numeric references: "&#xH;" "&#xHH;" "&#D;" "&#DD;" (one byte each). The
        // character after "&" is not looked at; longer or unterminated forms stay as text.
        if (rest(5) && s[i + 2] == 'x') {
            int h1 = hexValue(s[i + 3]);
            if (h1 >= 0 && s[i + 4] == ';') {
                out.push_back(static_cast<char>(h1));
                i += 5;
                continue;
            }
            if (h1 >= 0 && rest(6) && hexValue(s[i + 4]) >= 0 && s[i + 5] == ';') {
                // "&#x41;" arrives here with h1 = 4, and 4 * 16 + 1 = 65 gives "A".
                out.push_back(static_cast<char>(h1 * 16 + hexValue(s[i + 4])));
                i += 6;
                continue;
            }
        } else if (rest(4)) {
            int d1 = decValue(s[i + 2]);
            if (d1 >= 0 && s[i + 3] == ';') {
                out.push_back(static_cast<char>(d1));
                i += 4;
                continue;
            }
            if (d1 >= 0 && rest(5) && decValue(s[i + 3]) >= 0 && s[i + 4] == ';') {
                out.push_back(static_cast<char>(d1 * 10 + decValue(s[i + 3])));
                i += 5;
                continue;
            }
        }
        // Nothing matched: the "&" goes out alone and the scan resumes at the next character, so
        // an unknown reference like "&foo;" comes out unchanged.
        out.push_back('&');
        ++i;
    }
}

const char* findChar(const char* from, const char* end, char c) {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

const char* findText(const char* from, const char* end, const char* needle) {
    std::size_t n = std::strlen(needle);
    for (const char* p = from; p + n <= end; ++p)
        if (std::memcmp(p, needle, n) == 0) return p;
    return nullptr;
}

}  // namespace

int ParseXml(const char* data, std::uint32_t size, void* user, XmlElementStartFn elementStart,
             XmlAttributeFn attribute, XmlStartTagEndFn startTagEnd, XmlElementEndFn elementEnd, XmlTextFn text) {
    if (!data || size == 0) return 0;
    const char* end = data + size;
    const char* gt = findChar(data, end, '>');
    if (!gt) return 0;
    // The first tag is only searched, never reported as an element; parsing starts after its ">".
    std::size_t firstTag = static_cast<std::size_t>(gt - data) + 1;
    if (!contains(data, firstTag, "xml")) return 0;
    bool utf8 = contains(data, firstTag, "utf-8") || contains(data, firstTag, "UTF-8");

    CXmlParseRecord records[kXmlMaxDepth];
    std::vector<char> scratch;
    int depth = 0;
    bool cut = false;  // the data ended inside an element or a tag
    bool tooDeep = false;
    const char* p = gt + 1;
    for (;;) {
        const char* lt = findChar(p, end, '<');
        if (!lt) {
            cut = depth > 0;
            break;
        }
        p = lt + 1;
        if (p < end && *p == '/') {
            ++p;
            if (depth == 0) break;  // a closing tag with nothing open
            // Back to the index the start callbacks used, so both ends of an element see the same
            // record and depth. The name in the closing tag is not compared with the record's.
            --depth;
            if (p < end && *p == '>') {
                ++p;
                continue;
            }
            CXmlParseRecord& rec = records[depth];
            // The text pointer is still set only if no other "<" came since the start tag, so only
            // elements without children or comments report text. An empty element such as
            // "<a></a>" reports length 0.
            if (text && rec.text.text) {
                rec.text.length = static_cast<std::uint32_t>(lt - rec.text.text);
                CStringRef original = rec.text;
                if (findChar(rec.text.text, lt, '&')) {
                    decode(rec.text.text, rec.text.length, utf8, scratch);
                    std::size_t n = scratch.size();
                    scratch.push_back('\0');
                    if (scratch.size() < 128) scratch.resize(128, '\0');
                    rec.text = CStringRef(scratch.data(), static_cast<std::uint32_t>(n));
                }
                bool go = text(user, records, depth, utf8);
                // The scratch buffer will be overwritten, so the record goes back to the raw
                // slice; elementEnd therefore sees the entities undecoded.
                rec.text = original;
                if (!go) break;
            }
            // Runs before the closing ">" is looked for, so a document cut right here has reported
            // the element's end and still returns 0.
            if (elementEnd && !elementEnd(user, records, depth)) break;
            const char* close = findChar(p, end, '>');
            if (!close) {
                cut = true;
                break;
            }
            p = close + 1;
            continue;
        }
        // Any child or comment ends the parent's claim to text: in "<a>x<b/>y</a>" neither x nor y
        // is reported.
        if (depth > 0) records[depth - 1].text = CStringRef();
        if (end - p >= 3 && std::memcmp(p, "!--", 3) == 0) {
            // Starts after the opening dashes, so "<!-->" does not close itself.
            const char* close = findText(p + 3, end, "-->");
            if (!close) {  // unterminated comment
                cut = true;
                break;
            }
            p = close + 3;
            continue;
        }
        while (p < end && isBlank(static_cast<unsigned char>(*p))) ++p;
        while (p < end && !isNameChar(static_cast<unsigned char>(*p))) ++p;
        const char* name = p;
        while (p < end && isNameChar(static_cast<unsigned char>(*p))) ++p;
        if (p >= end) {  // the tag runs past the end
            cut = true;
            break;
        }
        CXmlParseRecord& rec = records[depth];
        rec.name = CStringRef(name, static_cast<std::uint32_t>(p - name));
        rec.text = CStringRef();
        if (elementStart && !elementStart(user, records, depth)) break;
        bool stop = false;
        for (;;) {
            while (p < end && !isNameChar(static_cast<unsigned char>(*p)) && *p != '/' && *p != '>') ++p;
            if (p >= end) {
                stop = cut = true;
                break;
            }
            if (*p == '/' || *p == '>') break;
            const char* an = p;
            while (p < end && isNameChar(static_cast<unsigned char>(*p))) ++p;
            // Whatever stands between the name and the next quote is passed over, "=" included, so
            // a = 'b' reads like a="b".
            CStringRef attrName(an, static_cast<std::uint32_t>(p - an));
            while (p < end && *p != '"' && *p != '\'') ++p;
            if (p >= end) {
                stop = cut = true;
                break;
            }
            char quote = *p++;
            // Quotes are ASCII and never part of a UTF-8 sequence, so a byte scan finds the
            // closing one also in UTF-8 mode (and is not misled by a broken sequence).
            const char* close = findChar(p, end, quote);
            if (!close) {
                stop = cut = true;
                break;
            }
            CStringRef value(p, static_cast<std::uint32_t>(close - p));
            if (findChar(p, close, '&')) {
                decode(p, value.length, utf8, scratch);
                std::size_t n = scratch.size();
                if (scratch.size() < 128) scratch.resize(128, '\0');
                value = CStringRef(scratch.data(), static_cast<std::uint32_t>(n));
            }
            p = close + 1;
            if (attribute && !attribute(user, records, depth, &attrName, &value, utf8)) {
                stop = true;
                break;
            }
        }
        if (stop) break;
        // p is at "/" or ">" here, since the inner loop's other exits set stop. Self-closing tags
        // get this call too, before the "/" is checked.
        if (startTagEnd && !startTagEnd(user, records, depth)) break;
        if (*p == '/') {
            if (p + 1 < end && p[1] == '>') {
                p += 2;
                if (elementEnd && !elementEnd(user, records, depth)) break;
                // depth was never raised, so the next sibling reuses this record.
                continue;
            }
            // A "/" as the last byte counts as cut short (0); one followed by something else just
            // ends the parse (1).
            cut = p + 1 >= end;
            break;  // "/" not followed by ">"
        }
        // ">" opens the element.
        ++p;
        // records has 64 entries and opening an element clears records[depth + 1], so depth 62 is
        // the last at which one can open: it touches index 63. A self-closing element at depth 63
        // still fits, as it leaves the loop body earlier.
        if (depth + 1 >= kXmlMaxDepth) {
            // Reading on would lose everything below this point: the document is refused.
            CLog::Instance()->LogMessage("core", 3, "XML document nested deeper than %i elements at '%s'; refused",
                                         kXmlMaxDepth, rec.name.Str());
            tooDeep = true;
            break;
        }
        // Marks where the text begins; its length is filled in when the closing tag is found.
        rec.text = CStringRef(p, 0);
        records[depth + 1].text = CStringRef();
        ++depth;
    }
    return cut || tooDeep ? 0 : 1;
}

}  // namespace mwk::core
