// Widget creators by type name (the element names of GUI templates).
#pragma once

#include "engine/gui/widget.h"

#include <functional>
#include <map>
#include <string>

namespace mwk::gui {

using WidgetCreator = std::function<CWidgetRef()>;

class CWidgetTypeRegistry {
public:
    static CWidgetTypeRegistry& Instance();
    void Register(const std::string& type, WidgetCreator creator);
    bool Has(const std::string& type) const { return m_Creators.count(type) != 0; }
    // A new widget of that type, null for an unknown one.
    CWidgetRef Create(const std::string& type) const;

private:
    std::map<std::string, WidgetCreator> m_Creators;
};

// Registers the toolkit's built-in widget types and lets the GUI templates factory make
// default windows.
void RegisterWidgetTypes();

}  // namespace mwk::gui
