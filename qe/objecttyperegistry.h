// The process-wide map from an object type name (a record's "ctype") to the creator of the
// game's class for it. The game fills it at start-up; a scene asks it for every record
// that names a ctype. A creator returns a new, unconfigured object of the kind of the
// records that name it (an image class for image records and so on). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace qe {

class CScene;
class CSceneObject;

class ObjectTypeRegistry {
public:
    using Creator = std::function<CSceneObject*(CScene*)>;

    // Made on first use and kept for the whole run.
    static ObjectTypeRegistry& GetInstance();

    // Assigns (or replaces) the creator of a name.
    void Register(const std::string& name, Creator creator);
    // The creator slot of a name, made empty when missing: registry["name"] = creator.
    Creator& operator[](const std::string& name) { return m_Creators[name]; }
    void Unregister(const std::string& name);
    // The creator of a name, or null (also for an empty slot).
    const Creator* Find(const std::string& name) const;
    bool IsRegistered(const std::string& name) const { return Find(name) != nullptr; }

private:
    std::map<std::string, Creator> m_Creators;
};

}  // namespace qe
