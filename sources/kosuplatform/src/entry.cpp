#include "kosu/entry.h"

namespace kosu {

namespace detail {

KosuEntryHolder::KosuEntryHolder() {
    // The logger must outlive the holder: the holder may still report at process exit.
    diag::Logger::GetInstance();
}

KosuEntryHolder::~KosuEntryHolder() {
    std::shared_ptr<Entry> entry = Get();
    if (!entry) return;
    createCount = 0;
    KOSU_LOG(diag::LL_ERROR, "kosu::detail::KosuEntryHolder::~KosuEntryHolder") << "Kosu was not destroyed properly. Destroying it now";
    if (shutdown) shutdown(*entry);
    Set(nullptr);
}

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
    // The old entry, when this was its last owner, goes outside the lock.
}

KosuEntryHolder& EntryHolderState() {
    static KosuEntryHolder holder;
    return holder;
}

}  // namespace detail

std::shared_ptr<Entry> GetKosu() { return detail::EntryHolderState().Get(); }

}  // namespace kosu
