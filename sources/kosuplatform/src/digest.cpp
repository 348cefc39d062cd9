/*
 * Turns a byte range into the lowercase hexadecimal text of its SHA-1 digest through OpenSSL, two
 * characters per byte, or into an empty string when OpenSSL reports failure.
 */
#include "kosu/digest.h"

#include <openssl/evp.h>

namespace kosu {

std::string Sha1Hex(const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

}  // namespace kosu
