// Records that fill themselves from XML: each object receives the attributes of its own
// element and decides which child elements become child objects.
#pragma once

#include "engine/core/filemanager.h"
#include "engine/core/fixedstring.h"
#include "engine/core/resultcode.h"
#include "engine/core/xmlparser.h"

namespace mwk::res {

class CXmlSelfLoadedData {
public:
    // The object in charge of one element and that element's name.
    struct CChildEntry {
        CXmlSelfLoadedData* object = nullptr;
        core::CFixedString<char, 88> name;
    };

    CXmlSelfLoadedData() = default;
    virtual ~CXmlSelfLoadedData() = default;

    // A child element starts: to claim it, store the child object (owned by this one) and
    // the element's own name (records[depth].name) in `out`. False ends the parse.
    virtual bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out);
    virtual bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                             const core::CStringRef& value, bool utf8);
    virtual bool OnElementEnd();
    virtual bool OnChildEnd(const CChildEntry& child);

    // With an empty name this object stands for the whole document and receives its root
    // element through OnChildElement; otherwise it handles every element of that name met
    // while no other object is in charge. 0, or 0x80000006 for no data or a rejected document.
    ResultCode LoadFromXml(const core::CFixedString<char, 88>& elementName, const core::CFileData* file);
};

}  // namespace mwk::res
