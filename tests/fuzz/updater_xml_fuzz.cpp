// The updater's XML reader over arbitrary bytes: load, query like the configuration store,
// and write back. Inputs are taken as they stand or as edits of a configuration file with
// comments, character data, variables, references and nesting, so that the fuzzer starts
// past the declaration.
#include "fuzz_seed.h"
#include "updrift/XmlConfig.h"
#include "updrift/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<!--before-->\r\n<root mode=\"x\">\r\n"
        "\t<A_B>\r\n\t\t1.0.1\r\n\t</A_B>\r\n\t<!--note-->\r\n\t<App value=\"1.2.3\"/>\r\n"
        "\t<![CDATA[<raw>]]>\r\n\ttext\r\n\t<deep><er><key>v&amp;1</key></er></deep>\r\n"
        "\t<refs a=\"&#65;&#x41;&lt;\">x&gt;</refs>\r\n</root>\r\n<!--after-->\r\n";
    const std::string text = fuzz_seed::Prepare(seed, data, size);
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
