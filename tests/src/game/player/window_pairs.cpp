#include "window_pairs.h"

#include "screen_reading.h"

#include "engine/gui/widget.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>
#include <typeinfo>

namespace window_pairs {

namespace {

constexpr const char* kOpenerMark = "<arg>";  // opens the window handed to it as an argument

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments and the insides of string and character literals blanked, so that
// positions stay and no brace or name inside them counts (a quote after a digit separates digits).
std::string Code(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const std::size_t end = out.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
            --i;
        } else if (out[i] == '"' || (out[i] == '\'' && (i == 0 || !std::isdigit(static_cast<unsigned char>(out[i - 1]))))) {
            const char quote = out[i++];
            for (; i < out.size() && out[i] != quote; ++i) {
                if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
                if (out[i] != '\n') out[i] = ' ';
            }
        }
    }
    return out;
}

// The position of the bracket matching the one at `at`, searching backwards (`open` for
// `close`); npos when there is none.
std::size_t MatchBack(const std::string& s, std::size_t at, char open, char close) {
    int depth = 0;
    for (std::size_t i = at + 1; i-- > 0;) {
        if (s[i] == close) ++depth;
        if (s[i] == open && --depth == 0) return i;
    }
    return std::string::npos;
}

std::size_t MatchForward(const std::string& s, std::size_t at, char open, char close) {
    int depth = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        if (s[i] == open) ++depth;
        if (s[i] == close && --depth == 0) return i;
    }
    return std::string::npos;
}

std::size_t SkipSpaceBack(const std::string& s, std::size_t i) {
    while (i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1]))) --i;
    return i;
}

// The name (with its qualifiers) that ends at `end`.
std::string NameBefore(const std::string& s, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && (IsWord(s[start - 1]) || s[start - 1] == ':' || s[start - 1] == '~')) --start;
    return s.substr(start, end - start);
}

// A qualified name split into its last class ("game::CX::Show": "CX") and its own name ("Show").
std::pair<std::string, std::string> Split(const std::string& name) {
    const std::size_t last = name.rfind("::");
    if (last == std::string::npos) return {std::string(), name};
    const std::string qualifier = name.substr(0, last);
    const std::size_t prev = qualifier.rfind("::");
    return {prev == std::string::npos ? qualifier : qualifier.substr(prev + 2), name.substr(last + 2)};
}

struct Function {
    std::string file, cls, name, param, body;
    std::string Key() const { return cls.empty() ? name : cls + "::" + name; }
};

// Every function body of the text: definitions, and the lambdas handed to a call, which are named
// after the call (an opener given to its setter).
void FindFunctions(const std::string& file, const std::string& s, std::vector<Function>& out) {
    static const std::set<std::string> kKeywords = {"if", "for", "while", "switch", "catch", "return", "sizeof"};
    for (std::size_t open = s.find('{'); open != std::string::npos; open = s.find('{', open + 1)) {
        std::size_t i = SkipSpaceBack(s, open);
        // The qualifiers between the parameters and the body.
        for (bool more = true; more;) {
            more = false;
            for (const char* word : {"const", "override", "noexcept", "mutable", "final"}) {
                const std::size_t n = std::char_traits<char>::length(word);
                if (i >= n && s.compare(i - n, n, word) == 0 && (i == n || !IsWord(s[i - n - 1]))) {
                    i = SkipSpaceBack(s, i - n);
                    more = true;
                }
            }
        }
        if (i == 0 || s[i - 1] != ')') continue;
        const std::size_t paren = MatchBack(s, i - 1, '(', ')');
        if (paren == std::string::npos) continue;
        const std::string params = s.substr(paren + 1, i - 1 - paren - 1);
        std::size_t before = SkipSpaceBack(s, paren);
        std::string name;
        if (before > 0 && s[before - 1] == ']') {
            const std::size_t bracket = MatchBack(s, before - 1, '[', ']');
            if (bracket == std::string::npos) continue;
            // The call the lambda is an argument of.
            int depth = 0;
            std::size_t call = std::string::npos;
            for (std::size_t k = bracket; k-- > 0;) {
                if (s[k] == ')') ++depth;
                if (s[k] == '(' && depth-- == 0) {
                    call = k;
                    break;
                }
                if (s[k] == ';' || s[k] == '{' || s[k] == '}') break;
            }
            if (call == std::string::npos) continue;
            name = NameBefore(s, SkipSpaceBack(s, call));
        } else {
            name = NameBefore(s, before);
        }
        if (name.empty() || kKeywords.count(name)) continue;
        const std::size_t close = MatchForward(s, open, '{', '}');
        if (close == std::string::npos) continue;
        Function f;
        f.file = file;
        std::tie(f.cls, f.name) = Split(name);
        // The first parameter, when it is a pointer: the window a function opens over.
        const std::string first = params.substr(0, params.find(','));
        if (first.find('*') != std::string::npos) {
            std::size_t end = first.size();
            while (end > 0 && !IsWord(first[end - 1])) --end;
            std::size_t start = end;
            while (start > 0 && IsWord(first[start - 1])) --start;
            f.param = first.substr(start, end - start);
        }
        f.body = s.substr(open + 1, close - open - 1);
        out.push_back(std::move(f));
    }
}

// The classes a body makes with `new`.
std::set<std::string> Made(const std::string& body) {
    static const std::regex made(R"(new\s+(C\w+)\s*[\(\{])");
    std::set<std::string> out;
    for (std::sregex_iterator it(body.begin(), body.end(), made), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

// Whether `what` occurs in `body` at `at` as a whole name.
bool WholeAt(const std::string& body, std::size_t at, std::size_t length) {
    return (at == 0 || !IsWord(body[at - 1])) && (at + length >= body.size() || !IsWord(body[at + length]));
}

struct Call {
    std::string qualifier, name;
    bool slot = false;        // `name()(...)`: through a slot's accessor
    std::string rest;         // the text after the argument
};

// The calls in `body` whose first argument is `arg` alone.
std::vector<Call> CallsWith(const std::string& body, const std::string& arg) {
    std::vector<Call> out;
    for (std::size_t at = body.find(arg); at != std::string::npos; at = body.find(arg, at + 1)) {
        if (!WholeAt(body, at, arg.size())) continue;
        std::size_t after = at + arg.size();
        while (after < body.size() && std::isspace(static_cast<unsigned char>(body[after]))) ++after;
        if (after >= body.size() || (body[after] != ',' && body[after] != ')')) continue;
        std::size_t p = SkipSpaceBack(body, at);
        // A member reached through an object of its class (`self->m_Window` in a static callback
        // that gets its object as a pointer) is the member still.
        if (arg.rfind("m_", 0) == 0 && p >= 2 && body.compare(p - 2, 2, "->") == 0) {
            const std::string object = NameBefore(body, SkipSpaceBack(body, p - 2));
            if (object.empty() || object.find(':') != std::string::npos) continue;
            p = SkipSpaceBack(body, SkipSpaceBack(body, p - 2) - object.size());
        }
        if (p == 0 || body[p - 1] != '(') continue;
        p = SkipSpaceBack(body, p - 1);
        Call call;
        if (p >= 2 && body[p - 1] == ')' && body[p - 2] == '(') {
            call.slot = true;
            p = SkipSpaceBack(body, p - 2);
        }
        const std::string name = NameBefore(body, p);
        if (name.empty()) continue;
        std::tie(call.qualifier, call.name) = Split(name);
        call.rest = body.substr(after, 200);
        out.push_back(std::move(call));
    }
    return out;
}

// `ShowChildWindow(` called on `target` ("this" for the function's own window: unqualified).
bool ShowsChild(const std::string& body, const std::string& target) {
    const std::string call = "ShowChildWindow(";
    for (std::size_t at = body.find(call); at != std::string::npos; at = body.find(call, at + 1)) {
        if (at > 0 && IsWord(body[at - 1])) continue;
        const std::size_t p = SkipSpaceBack(body, at);
        if (target == "this") {
            if (p == 0 || (body[p - 1] != '>' && body[p - 1] != '.' && body[p - 1] != ':')) return true;
            if (p >= 6 && body.compare(p - 6, 6, "this->") == 0) return true;
        } else if (p >= 2 && body.compare(p - 2, 2, "->") == 0 &&
                   NameBefore(body, SkipSpaceBack(body, p - 2)) == target) {
            return true;
        }
    }
    return false;
}

std::string Leaf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::string Pair::Name() const {
    std::string out = opener + " ->";
    const char* separator = " ";
    for (const std::string& c : opened) {
        out += separator + c;
        separator = " | ";
    }
    return out + " (" + where + ")";
}

bool Sources::IsA(const std::string& derived, const std::string& base) const {
    std::vector<std::string> todo = {derived};
    std::set<std::string> seen;
    while (!todo.empty()) {
        const std::string c = todo.back();
        todo.pop_back();
        if (c == base) return true;
        if (!seen.insert(c).second) continue;
        if (const auto it = bases.find(c); it != bases.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
    return false;
}

Sources Scan(const std::filesystem::path& folder) {
    Sources sources;
    std::vector<Function> functions;
    static const std::regex classDecl(R"((?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{)");
    static const std::regex baseName(R"((?:public|protected|private)\s+(?:[\w]+::)*(\w+))");
    static const std::regex heldMember(R"(\b(C\w+)\s*\*\s*(m_\w+)\s*(?:=[^;]*)?;)");
    // Per class, its members that hold a pointer to a class: name -> class.
    std::map<std::string, std::map<std::string, std::string>> members;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string code = Code(text.str());
        FindFunctions(std::filesystem::relative(path, folder).string(), code, functions);
        for (std::sregex_iterator it(code.begin(), code.end(), classDecl), end; it != end; ++it) {
            const std::string list = (*it)[2];
            for (std::sregex_iterator b(list.begin(), list.end(), baseName), e; b != e; ++b)
                sources.bases[(*it)[1]].insert((*b)[1]);
            // The window pointers it holds: a member through which it may open a window.
            const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0)) - 1;
            const std::size_t close = MatchForward(code, open, '{', '}');
            if (close == std::string::npos) continue;
            const std::string body = code.substr(open + 1, close - open - 1);
            for (std::sregex_iterator m(body.begin(), body.end(), heldMember), e; m != e; ++m)
                members[(*it)[1]][(*m)[2]] = (*m)[1];
        }
    }
    std::set<std::string> keys;
    for (const Function& f : functions) keys.insert(f.Key());
    // The slots that setters fill: the variable (or accessor) a setter moves its opener into.
    std::map<std::string, std::string> slots;
    static const std::regex assigned(R"((\w+)\s*(\(\s*\))?\s*=\s*std::move\()");
    for (const Function& f : functions)
        if (f.name.rfind("Set", 0) == 0)
            for (std::sregex_iterator it(f.body.begin(), f.body.end(), assigned), end; it != end; ++it)
                slots[(*it)[1]] = f.Key();
    const auto resolve = [&](const Call& call, const Function& in) -> std::string {
        if (const auto slot = slots.find(call.name); slot != slots.end() && (call.slot || !keys.count(call.name)))
            return slot->second;
        if (!call.qualifier.empty()) return call.qualifier + "::" + call.name;
        if (!in.cls.empty() && keys.count(in.cls + "::" + call.name)) return in.cls + "::" + call.name;
        return call.name;
    };
    // What a call opens: the opener's classes, the one made in its argument for an opener of the
    // window handed to it.
    std::map<std::string, std::set<std::string>> openers;
    const auto opensBy = [&](const Call& call, const Function& in) {
        std::set<std::string> out;
        const auto it = openers.find(resolve(call, in));
        if (it == openers.end()) return out;
        for (const std::string& c : it->second) {
            if (c != kOpenerMark) {
                out.insert(c);
                continue;
            }
            static const std::regex made(R"(^\s*,\s*new\s+(C\w+))");
            std::smatch m;
            out.insert(std::regex_search(call.rest, m, made) ? std::string(m[1]) : std::string(kOpenerMark));
        }
        return out;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const Function& f : functions) {
            if (f.param.empty()) continue;
            std::set<std::string> opened;
            if (ShowsChild(f.body, f.param)) {
                opened = Made(f.body);
                if (opened.empty()) opened.insert(f.cls.empty() ? std::string(kOpenerMark) : f.cls);
            }
            for (const Call& call : CallsWith(f.body, f.param))
                if (resolve(call, f) != f.Key())
                    for (const std::string& c : opensBy(call, f)) opened.insert(c);
            std::set<std::string>& known = openers[f.Key()];
            for (const std::string& c : opened) changed |= known.insert(c).second;
        }
    }
    std::map<std::pair<std::string, std::set<std::string>>, std::string> pairs;
    const auto add = [&](const Function& f, std::set<std::string> opened) {
        opened.erase(kOpenerMark);
        if (!opened.empty()) pairs.emplace(std::make_pair(f.cls, std::move(opened)), Leaf(f.file) + ":" + f.name);
    };
    static const std::regex heldLocal(R"(\b(C\w+)\s*\*\s*(\w+)\s*=)");
    for (const Function& f : functions) {
        if (f.name == "ShowChildWindow") continue;
        if (!f.cls.empty()) {
            for (const Call& call : CallsWith(f.body, "this")) add(f, opensBy(call, f));
            if (ShowsChild(f.body, "this")) add(f, Made(f.body));
        }
        // Openings over a window held by pointer (a member, a local): the held window's class
        // is the opener. The first parameter is an opener's own, followed above.
        std::map<std::string, std::string> held;
        if (const auto own = members.find(f.cls); own != members.end()) held = own->second;
        for (std::sregex_iterator it(f.body.begin(), f.body.end(), heldLocal), end; it != end; ++it)
            held[(*it)[2]] = (*it)[1];
        for (const auto& [name, cls] : held) {
            if (name == f.param || !sources.IsA(cls, "CWindow")) continue;
            Function over = f;
            over.cls = cls;
            for (const Call& call : CallsWith(f.body, name)) add(over, opensBy(call, f));
            if (ShowsChild(f.body, name)) add(over, Made(f.body));
        }
    }
    for (const auto& [pair, where] : pairs) sources.pairs.push_back({pair.first, pair.second, where});
    return sources;
}

std::string ClassOf(const mwk::gui::CBaseWindow* window) { return screen_reading::ClassOf(window); }

namespace {

using screen_reading::Box;
using screen_reading::BoxOf;

// A window covers another whole, give or take a unit.
bool Contains(const Box& outer, const Box& inner) { return inner.Within(outer, 1.0f); }

}  // namespace

std::optional<std::string> Judge(const mwk::gui::CBaseWindow* lower, const mwk::gui::CBaseWindow* upper) {
    if (!lower || !upper) return std::nullopt;
    const Box under = BoxOf(lower);
    if (Contains(BoxOf(upper), under)) return std::nullopt;
    const mwk::gui::CWidgetRef fader = const_cast<mwk::gui::CBaseWindow*>(lower)->FindChild(std::string_view("fader"), false);
    if (!fader) return std::string("it has no fader");
    if (fader->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE)) return std::string("its fader is hidden");
    const auto& children = lower->GetChildren();
    if (children.empty() || children.front() != fader) {
        const mwk::gui::CBaseWidget* top = children.empty() ? nullptr : children.front().Get();
        return "its fader is not drawn over the rest of it (\"" + (top ? top->GetName().Str() : std::string()) +
               "\" is drawn last)";
    }
    if (!Contains(BoxOf(fader.Get()), under)) return std::string("its fader does not cover it whole");
    // A level's fader settles at 0.6; a veil under a third leaves the window bright.
    constexpr int kDarkEnough = 255 / 3;
    if (fader->GetColor().a < kDarkEnough)
        return "its fader is too faint (alpha " + std::to_string(fader->GetColor().a) + " of 255)";
    return std::nullopt;
}

}  // namespace window_pairs
