#pragma once
// A saved state is its version (4 bytes) and a zlib stream of its body. The
// host tests that change fields of a state unpack the body, patch it at its
// offsets and pack it again.
#include <zlib.h>

#include <string>

// The body of a state's zlib stream; empty when it does not unpack.
inline std::string Inflate(const std::string& packed) {
  std::string body(1 << 16, '\0');
  for (;;) {
    uLongf size = body.size();
    const int status = uncompress(reinterpret_cast<Bytef*>(body.data()), &size,
                                  reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    if (status == Z_OK) {
      body.resize(size);
      return body;
    }
    if (status != Z_BUF_ERROR) return {};
    body.resize(body.size() * 2);
  }
}

// The zlib stream of a body; empty on failure.
inline std::string Deflate(const std::string& body) {
  std::string packed(compressBound(body.size()), '\0');
  uLongf size = packed.size();
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &size,
               reinterpret_cast<const Bytef*>(body.data()), body.size()) != Z_OK)
    return {};
  packed.resize(size);
  return packed;
}
