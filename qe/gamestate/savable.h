// The savable tree: named values that turn into JSON and back.
//
// Inner nodes (CSavableGameState) hold named children; leaves (CSavable<T>, for int, float
// and 64-bit int) hold one number. A node saves as a JSON object with one member per child,
// named by the child's id, and loads by matching members to children by id. Children
// register with their parent when built and unregister when destroyed, so a class builds
// its saved state by holding savable members; a node never deletes its children.
// Main thread only.
#pragma once

#include "engine/core/fixedstring.h"

#include <json/value.h>

#include <cstdint>
#include <vector>

namespace gamestate {

using SavableId = mwk::core::CFixedString88;

class ISavable {
public:
    virtual ~ISavable() = default;
    // false when the value has the wrong shape for this savable.
    virtual bool Load(const Json::Value& in) = 0;
    virtual void Save(Json::Value& out) = 0;
    virtual void SetId(const SavableId& id) = 0;
    virtual SavableId GetId() const = 0;
    virtual void AddChild(ISavable* child) = 0;
    virtual void RemoveChild(ISavable* child) = 0;
};

class CSavableGameState : public ISavable {
public:
    // parent: null for a root; otherwise this registers itself with the parent.
    explicit CSavableGameState(ISavable* parent = nullptr, const SavableId& id = SavableId());
    ~CSavableGameState() override;
    CSavableGameState(const CSavableGameState&) = delete;
    CSavableGameState& operator=(const CSavableGameState&) = delete;

    // Loads members by child id, in the JSON library's (sorted) member order. The name
    // "savable_id" is reserved; a member that names no child, or a second member for a
    // child already loaded, is skipped with a warning. false only when `in` is neither
    // null nor an object.
    bool Load(const Json::Value& in) override;
    void Save(Json::Value& out) override;
    void SetId(const SavableId& id) override { m_Id = id; }
    SavableId GetId() const override { return m_Id; }
    // Appends unless already registered.
    void AddChild(ISavable* child) override;
    void RemoveChild(ISavable* child) override;

    const std::vector<ISavable*>& GetChildren() const { return m_Children; }

private:
    std::vector<ISavable*> m_Children;  // registration order, not owned
    SavableId m_Id;
    ISavable* m_Parent;
    ISavable* m_Registered;  // what this object registered with the parent
};

// A leaf: one number of type T (int, float or std::int64_t), 0 after construction.
template <class T>
class CSavable : public ISavable {
public:
    explicit CSavable(ISavable* parent = nullptr, const SavableId& id = SavableId());
    ~CSavable() override;
    CSavable(const CSavable&) = delete;
    CSavable& operator=(const CSavable&) = delete;

    // Numbers and booleans convert to T; a number outside T's range, and every other kind
    // of value, loads as 0. Always true.
    bool Load(const Json::Value& in) override;
    void Save(Json::Value& out) override;
    void SetId(const SavableId& id) override { m_Id = id; }
    SavableId GetId() const override { return m_Id; }
    void AddChild(ISavable*) override {}
    void RemoveChild(ISavable*) override {}

    T Get() const { return m_Value; }
    void Set(T value) { m_Value = value; }

private:
    SavableId m_Id;
    ISavable* m_Parent;
    ISavable* m_Registered;
    T m_Value = 0;
};

extern template class CSavable<int>;
extern template class CSavable<float>;
extern template class CSavable<std::int64_t>;

}  // namespace gamestate
