// The live-entry holder without the platform entry that creates every service: the
// ThreadSanitizer builds of the network libraries link only the libraries under the entry,
// and their tests install entries of their own.
#include "kosu/entry.h"

namespace kosu {

namespace detail {

KosuEntryHolder::KosuEntryHolder() { diag::Logger::GetInstance(); }

KosuEntryHolder::~KosuEntryHolder() { Set(nullptr); }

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
