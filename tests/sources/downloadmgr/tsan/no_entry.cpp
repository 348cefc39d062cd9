// The ThreadSanitizer build has no platform entry: the services it would make are not built.
#include "kosu/entry.h"

namespace kosu {
std::shared_ptr<Entry> GetKosu() { return nullptr; }
}  // namespace kosu
