// The widget type registry: the type names that GUI templates use as element names, each
// with a creator of a new widget of that type (empty name, layer 0, input mask 0; the
// classes add the mask bits they need). Entries are kept sorted by name (byte-wise, like
// strcmp) and found by bisection. One registry per process, made on first use; main
// thread only.
//
//   gui::RegisterWidgetTypes();
//   if (CWidgetFactory::Instance()->IsRegistered(name)) widget = CWidgetFactory::Instance()->Create(name);
#pragma once

#include "engine/gui/widget.h"

#include <loki/Functor.h>

#include <vector>

namespace mwk::gui {

class CWidgetFactory {
public:
    using Creator = Loki::Functor<CWidget*>;

    static CWidgetFactory* Instance();

    // False (and the first creator stays) when the name is already registered.
    bool Register(const CFixedString88& name, const Creator& creator);
    // Case-sensitive.
    bool IsRegistered(const CFixedString88& name) const;
    // A new widget (count 0); null when the name is not registered.
    CWidget* Create(const CFixedString88& name) const;

private:
    struct Entry {
        CFixedString88 name;
        Creator creator;
    };
    std::vector<Entry>::const_iterator Find(const CFixedString88& name) const;

    std::vector<Entry> m_Entries;
};

// Registers the toolkit's 18 built-in widget types, in their fixed order, and lets the
// GUI templates factory make default windows. Called once while the application starts.
void RegisterWidgetTypes();

}  // namespace mwk::gui
