/*
 * A name-to-creator map that treats an empty creator as no creator, both when one is registered
 * and when one is looked up.
 */
#include "qe/objecttyperegistry.h"

namespace qe {

ObjectTypeRegistry& ObjectTypeRegistry::GetInstance() {
    static ObjectTypeRegistry* registry = new ObjectTypeRegistry;  // never destroyed: used until exit
    return *registry;
}

void ObjectTypeRegistry::Register(const std::string& name, Creator creator) {
    // Registering an empty creator removes the name, just as Unregister does.
    if (creator) m_Creators[name] = std::move(creator);
    else m_Creators.erase(name);
}

void ObjectTypeRegistry::Unregister(const std::string& name) { m_Creators.erase(name); }

const ObjectTypeRegistry::Creator* ObjectTypeRegistry::Find(const std::string& name) const {
    auto it = m_Creators.find(name);
    // operator[] can leave an empty slot behind; hiding it here lets callers invoke the result
    // without testing it again.
    return it == m_Creators.end() || !it->second ? nullptr : &it->second;
}

}  // namespace qe
