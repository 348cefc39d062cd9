# Writes a C++ source holding the system's root certificates as one byte array.
# cmake -DINPUT=<pem file> -DOUTPUT=<cpp file> -P embed_bundle.cmake
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
else()
  set(hex "")
endif()
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from the system's root certificates. Do not edit.\n#include <cstddef>\nnamespace netlib::detail {\nextern const unsigned char kRootBundle[] = {\n${bytes}0x00};\nextern const std::size_t kRootBundleSize = ${size};\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
