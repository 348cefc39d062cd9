/*
 * Routes the parser's events to a tree of objects, each in charge of one element. One stack holds
 * the objects in charge, and a stack of flags tells whether the current element belongs to the top
 * object or is skipped. onStart pushes, onAttribute reads the tops and onEnd pops, so a change to
 * one must keep the stacks in step for the others.
 */
#include "engine/core/xmlselfloaded.h"

#include <deque>

namespace mwk::res {

// By default a child is not claimed: the entry's object stays null and the loader skips the
// subtree.
bool CXmlSelfLoadedData::OnChildElement(core::CXmlParseRecord*, int, CChildEntry&) { return true; }
bool CXmlSelfLoadedData::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef&, const core::CStringRef&,
                                     bool) {
    return true;
}
bool CXmlSelfLoadedData::OnElementEnd() { return true; }
bool CXmlSelfLoadedData::OnChildEnd(const CChildEntry&) { return true; }

namespace {

struct LoaderState {
    CXmlSelfLoadedData* root;
    core::CFixedString<char, 88> rootName;
    std::deque<CXmlSelfLoadedData::CChildEntry> objects;  // the objects in charge
    std::deque<bool> handled;                             // per open element: handled by an object
};

bool sameName(const core::CStringRef& a, const core::CFixedString<char, 88>& b) { return a.View() == b.View(); }

bool onStart(void* user, core::CXmlParseRecord* records, int depth) {
    auto* s = static_cast<LoaderState*>(user);
    if (s->objects.empty()) {
        if (sameName(records[depth].name, s->rootName)) {
            s->handled.push_back(true);
            s->objects.push_back({s->root, s->rootName});
        } else {
            s->handled.push_back(false);
        }
        return true;
    }
    if (s->handled.empty()) return false;
    // With "<a><b><c/></b></a>" and b unclaimed, c is skipped without asking any object.
    if (!s->handled.back()) {
        s->handled.push_back(false);  // a whole unhandled subtree is skipped
        return true;
    }
    CXmlSelfLoadedData::CChildEntry entry;
    if (!s->objects.back().object->OnChildElement(records, depth, entry)) return false;
    if (entry.object) {
        s->objects.push_back(entry);
        s->handled.push_back(true);
    } else {
        s->handled.push_back(false);
    }
    return true;
}

bool onAttribute(void* user, core::CXmlParseRecord* records, int depth, const core::CStringRef* name,
                 const core::CStringRef* value, bool utf8) {
    auto* s = static_cast<LoaderState*>(user);
    if (s->objects.empty()) return true;
    if (s->handled.empty()) return false;
    if (s->handled.back()) return s->objects.back().object->OnAttribute(records, depth, *name, *value, utf8);
    return true;
}

bool onEnd(void* user, core::CXmlParseRecord* records, int depth) {
    auto* s = static_cast<LoaderState*>(user);
    if (s->objects.empty()) return true;
    // A differing name is taken as the end of an unhandled element, so only its flag is popped. A
    // claimed entry must carry its element's own name, or its object would stay in charge.
    if (!sameName(records[depth].name, s->objects.back().name)) {
        if (!s->handled.empty()) s->handled.pop_back();
        return true;
    }
    if (s->handled.empty()) return false;
    bool answer = true;
    if (s->handled.back()) {
        // Copied because pop_back destroys the entry, which is popped before OnChildEnd so that
        // the parent is in charge again.
        CXmlSelfLoadedData::CChildEntry done = s->objects.back();
        answer = done.object->OnElementEnd();
        s->objects.pop_back();
        if (!s->objects.empty()) answer = s->objects.back().object->OnChildEnd(done);
    }
    s->handled.pop_back();
    return answer;
}

}  // namespace

ResultCode CXmlSelfLoadedData::LoadFromXml(const core::CFixedString<char, 88>& elementName,
                                           const core::CFileData* file) {
    if (!file || !file->data || file->size == 0) return kResultBadData;
    LoaderState state{this, elementName, {}, {}};
    if (elementName.IsEmpty()) {
        // The parser reports no empty names, so onEnd never matches this entry: it stays for the
        // whole parse and gets no OnElementEnd.
        state.objects.push_back({this, elementName});
        state.handled.push_back(true);
    }
    int r = core::ParseXml(static_cast<const char*>(file->data), file->size, &state, onStart, onAttribute, nullptr,
                           onEnd, nullptr);
    // A callback that ends the parse early still gives kResultOk, since ParseXml returns 1 for it.
    // After a rejected document the object keeps what it had received.
    return r == 1 ? kResultOk : kResultBadData;
}

}  // namespace mwk::res
