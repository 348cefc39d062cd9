// The ThreadSanitizer build has no platform entry and none of the services it would make:
// a plain holder stands in, so that a test can set an entry of its own.
#include "kosu/entry.h"

namespace kosu {
namespace detail {

KosuEntryHolder::KosuEntryHolder() = default;
KosuEntryHolder::~KosuEntryHolder() = default;

std::shared_ptr<Entry> KosuEntryHolder::Get() const {
    std::lock_guard<std::mutex> lock(m_EntryMutex);
    return m_Entry;
}

void KosuEntryHolder::Set(std::shared_ptr<Entry> value) {
    std::shared_ptr<Entry> old;
    {
        std::lock_guard<std::mutex> lock(m_EntryMutex);
        old.swap(m_Entry);
        m_Entry = std::move(value);
    }
}

KosuEntryHolder& EntryHolderState() {
    static KosuEntryHolder holder;
    return holder;
}

}  // namespace detail

std::shared_ptr<Entry> GetKosu() { return detail::EntryHolderState().Get(); }

}  // namespace kosu
