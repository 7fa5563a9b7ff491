// Builds ZIP archives for tests with libzip: entries with any name, content, maker system
// and external attributes, so hostile and odd archives are as easy to make as normal ones.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamsel::testing {

struct ZipEntry {
  std::string name;  // as stored, e.g. "top/src/main.c" or "top/../x"
  std::string data;
  // The maker system and the external attributes. By default a Unix file with mode 0644
  // (or 0755 for a folder, a name ending in "/").
  uint8_t opsys = ZIP_OPSYS_UNIX;
  uint32_t attributes = 0;
  bool useDefaultAttributes = true;

  static ZipEntry file(std::string name, std::string data, unsigned unixMode = 0100644) {
    return {std::move(name), std::move(data), ZIP_OPSYS_UNIX, uint32_t(unixMode) << 16, false};
  }
  static ZipEntry folder(std::string name, unsigned unixMode = 0040755) {
    return {std::move(name), "", ZIP_OPSYS_UNIX, uint32_t(unixMode) << 16, false};
  }
  static ZipEntry link(std::string name, std::string target) {
    return {std::move(name), std::move(target), ZIP_OPSYS_UNIX, uint32_t(0120777) << 16, false};
  }
  // An entry as an MS-DOS or Windows archiver writes it: attribute 0x10 marks a folder.
  static ZipEntry dos(std::string name, std::string data, uint32_t attributes) {
    return {std::move(name), std::move(data), ZIP_OPSYS_DOS, attributes, false};
  }
};

// Writes the archive to path, entries in the given order; throws on failure.
inline void makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open " + path);
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!src) throw std::runtime_error("zip_source_buffer");
    zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (i < 0) {
      zip_source_free(src);
      throw std::runtime_error("zip_file_add " + e.name + ": " + zip_strerror(za));
    }
    uint32_t attr = e.attributes;
    if (e.useDefaultAttributes) attr = uint32_t(!e.name.empty() && e.name.back() == '/' ? 0040755 : 0100644) << 16;
    if (zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, e.opsys, attr) < 0)
      throw std::runtime_error("zip_file_set_external_attributes");
  }
  if (zip_close(za) < 0) {
    std::string msg = zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error("zip_close: " + msg);
  }
}

// The archive's bytes, for serving.
inline std::string zipBytes(const std::string& scratch, const std::vector<ZipEntry>& entries) {
  makeZip(scratch, entries);
  std::string out;
  if (FILE* f = std::fopen(scratch.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace tamsel::testing
