/*
 * Keeps a tree of named numbers and turns it into JSON and back. Constructors add an object to its
 * parent and destructors take it out, so the parent must outlive the child; savable members of a
 * class derived from the node type meet this, being destroyed before their base. Save and Load
 * recurse through the children, and ToLeaf converts what a leaf loads.
 */
#include "qe/gamestate/savable.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace gamestate {

CSavableGameState::CSavableGameState(ISavable* parent, const SavableId& id)
    : m_Id(id), m_Parent(parent), m_Registered(this) {
    if (m_Parent) m_Parent->AddChild(m_Registered);
}

CSavableGameState::~CSavableGameState() {
    if (m_Parent) m_Parent->RemoveChild(m_Registered);
}

void CSavableGameState::AddChild(ISavable* child) {
    if (!child) return;
    // Only the pointer is compared and stored, since a child calls this from its constructor,
    // before it is complete.
    if (std::find(m_Children.begin(), m_Children.end(), child) == m_Children.end()) m_Children.push_back(child);
}

void CSavableGameState::RemoveChild(ISavable* child) {
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it != m_Children.end()) m_Children.erase(it);
}

void CSavableGameState::Save(Json::Value& out) {
    out = Json::Value(Json::objectValue);
    for (ISavable* child : m_Children) {
        SavableId id = child->GetId();
        child->Save(out[id.Str()]);
    }
}

bool CSavableGameState::Load(const Json::Value& in) {
    if (!in.isNull() && !in.isObject()) return false;
    if (in.isNull()) return true;
    // Ids already loaded; "savable_id" is reserved and never matched.
    std::vector<std::string> loaded{"savable_id"};
    for (const std::string& name : in.getMemberNames()) {
        ISavable* match = nullptr;
        // Of two children with the same id, the first registered takes the member.
        for (ISavable* child : m_Children) {
            SavableId id = child->GetId();
            std::string_view text = id.View();
            if (text != name) continue;
            if (std::find(loaded.begin(), loaded.end(), text) != loaded.end()) continue;
            match = child;
            break;
        }
        if (!match) {
            mwk::core::CLog::Instance()->LogMessage("load_state", 2, "Couldn't load attribute '%s'", name);
            continue;
        }
        // A child's false is not passed on: the remaining members still load and this node returns
        // true.
        match->Load(in[name]);
        loaded.push_back(match->GetId().Str());
    }
    return true;
}

namespace {

// The value as T when it is a number or boolean inside T's range, else 0.
template <class T>
T ToLeaf(const Json::Value& v) {
    if (v.isBool()) return v.asBool() ? T(1) : T(0);
    if (v.isInt64()) {  // every integer that fits 64 signed bits
        // For int, 3000000000 is above 2147483647 and gives 0.
        std::int64_t i = v.asInt64();
        if constexpr (std::is_floating_point_v<T>) return static_cast<T>(i);
        else if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return T(0);
        else return static_cast<T>(i);
    }
    if (v.isUInt64()) {  // above the signed 64-bit range
        if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v.asUInt64());
        else return T(0);
    }
    // Fractions and numbers too large for 64 bits arrive here; JsonCpp's isInt64 has already taken
    // whole reals such as 3.0.
    if (v.isDouble()) {
        double d = v.asDouble();
        if (!std::isfinite(d)) return T(0);
        if constexpr (std::is_floating_point_v<T>) {
            if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) return T(0);
            return static_cast<T>(d);
        } else {
            // Truncation toward zero must land inside T: compare against the exact bounds.
            double lo = static_cast<double>(std::numeric_limits<T>::min());
            double hiExclusive = -lo;  // 2^31 or 2^63, exact in a double
            // For int, 2147483647.9 passes and becomes 2147483647, -2147483648.5 passes and
            // becomes -2147483648, and 2147483648.5 gives 0. Casting a value outside the range
            // would be undefined.
            if (!(d > lo - 1.0 && d < hiExclusive)) return T(0);
            return static_cast<T>(d);
        }
    }
    return T(0);
}

}  // namespace

template <class T>
CSavable<T>::CSavable(ISavable* parent, const SavableId& id) : m_Id(id), m_Parent(parent), m_Registered(this) {
    if (m_Parent) m_Parent->AddChild(m_Registered);
}

template <class T>
CSavable<T>::~CSavable() {
    if (m_Parent) m_Parent->RemoveChild(m_Registered);
}

// A null or a string resets the value to 0, while a member missing from the parent's object leaves
// it as it was, because Load is not called.
template <class T>
bool CSavable<T>::Load(const Json::Value& in) {
    m_Value = ToLeaf<T>(in);
    return true;
}

template <class T>
void CSavable<T>::Save(Json::Value& out) {
    if constexpr (std::is_same_v<T, float>) out = Json::Value(static_cast<double>(m_Value));
    else if constexpr (std::is_same_v<T, int>) out = Json::Value(m_Value);
    else out = Json::Value(static_cast<Json::Int64>(m_Value));
}

// The template bodies are in this .cpp, so a further T needs its own line here to link.
template class CSavable<int>;
template class CSavable<float>;
template class CSavable<std::int64_t>;

}  // namespace gamestate
