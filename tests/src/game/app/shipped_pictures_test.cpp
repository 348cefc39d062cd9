// Every picture the game names must reach the screen: each picture a shipped layout, a project
// config file or the game's code names is listed in a package that the game loads (the main
// package, a package the code or a level names), under a collection that holds it. The check
// runs on planted faults too, so it cannot pass by finding nothing.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Taken while the process starts, in case an earlier test left a removed folder as the current one.
const fs::path& SourceTree() {
    static const fs::path source = fs::absolute(mwk_test::sourceDir());
    return source;
}
[[maybe_unused]] const bool g_sourceTreeKnown = !SourceTree().empty();

struct Named {
    std::string where, picture;
};

std::vector<fs::path> FilesBelow(const fs::path& dir, std::initializer_list<const char*> extensions) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        for (const char* ext : extensions)
            if (entry.path().extension() == ext) files.push_back(entry.path());
    }
    return files;
}

void Collect(const std::string& where, const std::string& text, const std::regex& pattern, std::vector<Named>& out) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        if (!(*it)[1].str().empty()) out.push_back({where, (*it)[1].str()});
}

// The shipped content as the check reads it.
struct Content {
    std::map<std::string, std::string> sources;          // file -> text: layouts, config files, code
    std::map<std::string, std::set<std::string>> collections;  // collection -> resource ids
    std::map<std::string, std::map<std::string, std::string>> packages;  // package -> id -> collection
    std::set<std::string> levelPackages;                 // named by the levels' files
};

Content ReadShipped() {
    Content c;
    const fs::path content = SourceTree() / "content";
    for (const fs::path& f : FilesBelow(content / "assets", {".gui"}))
        c.sources["layout:" + fs::relative(f, SourceTree()).string()] = mwk_test::readFile(f);
    for (const fs::path& f : FilesBelow(SourceTree() / "data" / "project", {".xml"}))
        c.sources["config:" + fs::relative(f, SourceTree()).string()] = mwk_test::readFile(f);
    for (const fs::path& f : FilesBelow(SourceTree() / "src" / "game", {".cpp", ".h"}))
        c.sources["code:" + fs::relative(f, SourceTree()).string()] = mwk_test::readFile(f);
    static const std::regex res(R"re(<res id="([^"]+)"(?:\s+collection="([^"]+)")?)re");
    for (const fs::path& f : FilesBelow(content / "assets", {".xml"})) {
        if (f.filename() != "collection.xml") continue;
        const std::string text = mwk_test::readFile(f);
        static const std::regex id(R"re(<collection id="([^"]+)")re");
        std::smatch m;
        if (!std::regex_search(text, m, id)) continue;
        std::set<std::string>& ids = c.collections[m[1].str()];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), res); it != std::sregex_iterator(); ++it)
            ids.insert((*it)[1].str());
    }
    for (const fs::path& f : FilesBelow(content / "packages", {".xml"})) {
        const std::string text = mwk_test::readFile(f);
        auto& ids = c.packages[f.stem().string()];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), res); it != std::sregex_iterator(); ++it)
            ids[(*it)[1].str()] = (*it)[2].str();
    }
    static const std::regex levelPackages(R"re(packages="([^"]*)")re");
    for (const fs::path& f : FilesBelow(content / "levels", {".xml"})) {
        const std::string text = mwk_test::readFile(f);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), levelPackages); it != std::sregex_iterator(); ++it) {
            std::string list = (*it)[1].str();
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t end = std::min(list.find_first_of(", ", start), list.size());
                if (end > start) c.levelPackages.insert(list.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    return c;
}

// What is wrong: a named picture that no loaded package holds under a collection that has it.
std::vector<std::string> PictureFaults(const Content& c) {
    // The packages the game loads: the main package, those its code names and the levels' ones.
    std::set<std::string> loaded = c.levelPackages;
    loaded.insert("main_package");
    std::set<std::string> literals;
    static const std::regex literal(R"re("([A-Za-z0-9_]+)")re");
    for (const auto& [file, text] : c.sources)
        if (file.rfind("code:", 0) == 0)
            for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
                literals.insert((*it)[1].str());
    for (const auto& [package, ids] : c.packages)
        if (literals.count(package)) loaded.insert(package);

    std::set<std::string> packed;  // pictures a loaded package holds where its collection has them
    std::set<std::string> known;   // every resource of every collection
    for (const auto& [collection, ids] : c.collections) known.insert(ids.begin(), ids.end());
    for (const std::string& package : loaded) {
        auto p = c.packages.find(package);
        if (p == c.packages.end()) continue;
        for (const auto& [id, collection] : p->second) {
            auto col = c.collections.find(collection);
            if (col != c.collections.end() && col->second.count(id)) packed.insert(id);
        }
    }

    std::vector<Named> named;
    static const std::regex layoutPicture(R"re(\b(?:image|frame|progress)="([^"]*)")re");
    static const std::regex configPicture(R"re(\b(?:[a-z_]*_image|image)="([^"]*)")re");
    // A literal picture handed to the image setters (SetChildImage takes the child's name first).
    static const std::regex codePicture(
            R"re(\b(?:SetTexture|SetImage|SetChildImage\s*\(\s*"[A-Za-z0-9_]*"\s*,)\s*\(?\s*(?:[A-Za-z_:][A-Za-z0-9_:]*\s*\(\s*)?"([A-Za-z0-9_]+)")re");
    for (const auto& [file, text] : c.sources) {
        if (file.rfind("layout:", 0) == 0) Collect(file, text, layoutPicture, named);
        if (file.rfind("config:", 0) == 0) {
            Collect(file, text, configPicture, named);
            // The house windows show houses, depot, well and transports at their level: the
            // icon with the level appended.
            static const std::regex leveled(
                    R"re(<game_(?:houses|transport)>[\s\S]*?</game_(?:houses|transport)>|<game_(?:well|depot)\b[^>]*>)re");
            std::vector<Named> icons;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), leveled); it != std::sregex_iterator(); ++it) {
                static const std::regex icon(R"re(\bicon_image="([^"]+)")re");
                Collect(file, it->str(), icon, icons);
            }
            for (const Named& n : icons)
                for (int level = 0; level <= 3; ++level) named.push_back({n.where, n.picture + std::to_string(level)});
        }
        if (file.rfind("code:", 0) == 0) {
            Collect(file, text, codePicture, named);
            // Any literal that names a resource of a collection: picture tables of the code.
            for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
                if (known.count((*it)[1].str()) && !c.packages.count((*it)[1].str()))
                    named.push_back({file, (*it)[1].str()});
        }
    }
    std::set<std::string> faults;
    for (const Named& n : named)
        if (!packed.count(n.picture)) faults.insert(n.where + ": \"" + n.picture + "\" is in no package the game loads");
    return {faults.begin(), faults.end()};
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(ShippedPictures, EveryPictureALayoutAConfigOrTheCodeNamesIsInALoadedPackage) {
    const Content content = ReadShipped();
    ASSERT_GT(content.sources.size(), 100u);
    ASSERT_TRUE(content.packages.count("main_package"));
    EXPECT_EQ(Joined(PictureFaults(content)), "");
    // The tips' pictures come with the main package: tips show over the map and the level.
    for (const char* picture : {"tutorial_balloon", "tutorial_arrow", "tutorial_finger"})
        EXPECT_EQ(content.packages.at("main_package").count(picture), 1u) << picture;
}

TEST(ShippedPictures, PlantedFaultsAreFound) {
    Content content = ReadShipped();
    content.sources["layout:planted.gui"] = R"(<image_widget id="a" image="planted_layout_picture"/>)";
    content.sources["config:planted.xml"] = R"(<item id="1" icon_image="planted_config_picture"/>)";
    content.sources["code:planted.cpp"] = R"(void F(W* w) { w->SetImage(CFixedString88("planted_code_picture")); })";
    // A picture its collection has but no loaded package lists.
    content.collections["ui"].insert("planted_unpacked");
    content.sources["code:planted2.cpp"] = R"(const char* const kPictures[] = {"planted_unpacked"};)";
    // A picture a package lists under a collection that lacks it.
    content.packages["main_package"]["planted_uncollected"] = "level";
    content.sources["layout:planted2.gui"] = R"(<image_widget id="b" frame="planted_uncollected"/>)";
    // A house whose levelled pictures are missing: its icon is packed, "planted_house_icon2" is not.
    content.collections["ui"].insert("planted_house_icon");
    content.packages["main_package"]["planted_house_icon"] = "ui";
    for (int level : {0, 1, 3}) {
        content.collections["ui"].insert("planted_house_icon" + std::to_string(level));
        content.packages["main_package"]["planted_house_icon" + std::to_string(level)] = "ui";
    }
    content.sources["config:planted3.xml"] = R"(<game_houses><item id="1" icon_image="planted_house_icon"/></game_houses>)";
    const std::vector<std::string> faults = PictureFaults(content);
    EXPECT_EQ(faults.size(), 6u) << Joined(faults);
    for (const char* picture : {"planted_layout_picture", "planted_config_picture", "planted_code_picture",
                                "planted_unpacked", "planted_uncollected", "\"planted_house_icon2\""})
        EXPECT_NE(Joined(faults).find(picture), std::string::npos) << picture;
}

}  // namespace
