#include "kosu/entry.h"

namespace kosu {

namespace detail {
KosuEntryHolderState& EntryHolderState() {
    static KosuEntryHolderState state;
    return state;
}
}  // namespace detail

std::shared_ptr<Entry> GetKosu() { return detail::EntryHolderState().entry; }

}  // namespace kosu
