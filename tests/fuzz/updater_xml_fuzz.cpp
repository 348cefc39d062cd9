// The updater's XML reader over arbitrary bytes: load, query like the configuration store,
// and write back.
#include "updrift/XmlConfig.h"
#include "updrift/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    updrift::XmlDocument doc;
    doc.Load(text, updrift::XmlDocument::SOURCE_MEMORY);
    if (updrift::XmlElement* root = doc.root()) {
        root->FindElement("A_B");
        for (std::size_t i = 0; i < root->ChildCount(); ++i) {
            const updrift::XmlElement* c = root->Child(i);
            c->FindVariable("value");
            for (const auto& content : c->contents()) updrift::XmlDecode(content.text);
        }
    }
    std::string out;
    doc.SaveToMemory(out);
    updrift::ToWide(text);
    return 0;
}
