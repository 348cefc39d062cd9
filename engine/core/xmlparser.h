// The engine's XML reader: an event-driven parser that works in place on a memory buffer
// and hands out names and values as slices of it.
//
// It reads what the program's own documents use: the declaration must come first, the
// five predefined entities and short numeric references are decoded, and syntax errors
// never fail a parse. Every scan is bounded by the buffer: a closing tag with nothing open
// ends the parse (result 1, with what was read so far reported), never a read past the end.
// A document cut short (it ends inside an element, a tag, a quoted value or a comment), or
// one that opens an element at depth kXmlMaxDepth - 1 or deeper (logged, tag "core"), is a
// failure (result 0), after what was read so far has been reported.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>

namespace mwk::core {

// One record per open element depth.
struct CXmlParseRecord {
    CStringRef name;             // the element's name
    std::uintptr_t user[3] = {};  // callbacks' own state for this depth; the parser leaves it alone
    CStringRef text;             // the element's text content (null when it has none to report)
};

constexpr int kXmlMaxDepth = 64;

using XmlElementStartFn = bool (*)(void* user, CXmlParseRecord* records, int depth);
using XmlAttributeFn = bool (*)(void* user, CXmlParseRecord* records, int depth, const CStringRef* name,
                                const CStringRef* value, bool utf8);
using XmlStartTagEndFn = bool (*)(void* user, CXmlParseRecord* records, int depth);
using XmlElementEndFn = bool (*)(void* user, CXmlParseRecord* records, int depth);
using XmlTextFn = bool (*)(void* user, CXmlParseRecord* records, int depth, bool utf8);

// 1 when the document was accepted, 0 when rejected (no "xml" in the first tag, no ">" at
// all, cut short, or nested too deeply). Callbacks may be null; a callback answering false ends the parse (still 1).
// Decoded values and texts live in a scratch buffer reused by the next one: a callback
// that keeps a slice beyond its call must copy it.
int ParseXml(const char* data, std::uint32_t size, void* user, XmlElementStartFn elementStart,
             XmlAttributeFn attribute, XmlStartTagEndFn startTagEnd, XmlElementEndFn elementEnd, XmlTextFn text);

}  // namespace mwk::core
