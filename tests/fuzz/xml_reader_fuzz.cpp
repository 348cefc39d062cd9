// Feeds arbitrary bytes to the engine's XML reader, the self-loaded record loader and the
// settings tree loader. The input is copied into a buffer of exactly its size, so any
// read past the end is caught. Inputs are taken as they stand or as edits of a document
// with every construct the reader knows, so that the fuzzer starts past the declaration.
#include "engine/core/settings.h"
#include "engine/core/xmlparser.h"
#include "engine/core/xmlselfloaded.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using mwk::core::CStringRef;
using mwk::core::CXmlParseRecord;

// Touches every byte of every slice handed out.
volatile unsigned g_sink;
void touch(const CStringRef& s) {
    for (std::uint32_t i = 0; i < s.length; ++i) g_sink = g_sink + static_cast<unsigned char>(s.text[i]);
}

bool onStart(void*, CXmlParseRecord* r, int d) {
    touch(r[d].name);
    return true;
}
bool onAttr(void*, CXmlParseRecord*, int, const CStringRef* n, const CStringRef* v, bool) {
    touch(*n);
    touch(*v);
    return true;
}
bool onTagEnd(void*, CXmlParseRecord*, int) { return true; }
bool onEnd(void*, CXmlParseRecord* r, int d) {
    touch(r[d].name);
    return true;
}
bool onText(void*, CXmlParseRecord* r, int d, bool) {
    touch(r[d].text);
    return true;
}

// Claims every child element, one level of records per element.
struct AnyRecord : mwk::res::CXmlSelfLoadedData {
    std::unique_ptr<AnyRecord> child;
    int depth = 0;
    bool OnChildElement(CXmlParseRecord* records, int d, CChildEntry& out) override {
        if (depth > 70) return true;
        child = std::make_unique<AnyRecord>();
        child->depth = depth + 1;
        out.object = child.get();
        out.name = mwk::core::ToFixedString(records[d].name);
        return true;
    }
    bool OnAttribute(CXmlParseRecord*, int, const CStringRef& n, const CStringRef& v, bool) override {
        touch(n);
        touch(v);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine log goes to a private folder of this run, not the user's.
    ::setenv("MWK_TEMP_DIR", fuzz_scratch::Folder("xmlfuzz-").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    if (rawSize > (1u << 20)) return 0;
    static const std::string seed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- farm -->\n<a id=\"root\" x='1' empty=\"\">\n"
        "  <b n=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\">text &amp; more<c/><c k=\"v\"></c></b>\n"
        "  <![CDATA[<raw> & ]]>\n  <?pi data?>\n  <d><e><f><g>deep</g></f></e></d>\n"
        "  <u name=\"\xd0\xb4\xd0\xbe\xd0\xbc\">\xe2\x82\xac</u>\n</a>\n";
    const std::string input = fuzz_seed::Prepare(seed, raw, rawSize);
    const std::size_t size = input.size();
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    if (size) std::memcpy(buf.get(), input.data(), size);
    auto n = static_cast<std::uint32_t>(size);

    mwk::core::ParseXml(buf.get(), n, nullptr, onStart, onAttr, onTagEnd, onEnd, onText);

    mwk::core::CFileData file{buf.get(), n, mwk::core::CFileData::kHeapArray};
    AnyRecord root;
    root.LoadFromXml(mwk::core::CFixedString<char, 88>(""), &file);
    AnyRecord named;
    named.LoadFromXml(mwk::core::CFixedString<char, 88>("a"), &file);

    auto group = mwk::core::CSettingsGroup::Create("fuzz");
    group->LoadXmlFromMemory(buf.get(), n);
    return 0;
}
