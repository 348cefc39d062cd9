// SHA-1 of a byte range as 40 lower-case hex digits, for the environment information's
// hashed ids. The platform library computes it itself (OpenSSL) so that it needs nothing
// of the network library built on top of it.
#pragma once

#include <cstddef>
#include <string>

namespace kosu {

// Empty when the digest cannot be computed.
std::string Sha1Hex(const void* data, std::size_t size);

}  // namespace kosu
