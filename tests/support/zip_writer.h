#pragma once
// Builds ZIP archives byte by byte, including what ordinary tools refuse to write: NUL and
// CP437 names, the UTF-8 flag on bytes that are not UTF-8, any mode bits, declared sizes
// and CRCs that lie, ZIP64 records, and large declared sizes without data.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

struct ZipFile {
  std::string name;  // raw name bytes
  std::string data;  // uncompressed content
  bool deflate = false;
  bool utf8_flag = false;
  std::uint8_t host = 3;                   // version-made-by host: 3 Unix, 0 MS-DOS, 10 NTFS
  std::optional<std::uint32_t> unix_mode;  // high 16 bits of the external attributes
  std::uint32_t dos_attributes = 0;        // low bits of the external attributes
  std::optional<std::uint64_t> declared_size;  // the uncompressed size written (else data.size())
  std::optional<std::uint32_t> crc;            // else the real CRC-32
  bool zip64_extra = false;  // sizes through the ZIP64 extra field (automatic above 4 GiB)
};

namespace zip_detail {
inline void put16(std::string& o, std::uint32_t v) {
  o.push_back(static_cast<char>(v & 0xFF));
  o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}
inline void put64(std::string& o, std::uint64_t v) {
  put32(o, static_cast<std::uint32_t>(v));
  put32(o, static_cast<std::uint32_t>(v >> 32));
}
inline std::string raw_deflate(std::string_view data) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}
}  // namespace zip_detail

// `zip64_end`: write the ZIP64 end record and locator, with the classic end record's
// fields set to their "see ZIP64" values.
inline std::string build_zip(const std::vector<ZipFile>& files, bool zip64_end = false) {
  using namespace zip_detail;
  std::string out;
  std::string central;
  for (const auto& f : files) {
    const std::string payload = f.deflate ? raw_deflate(f.data) : f.data;
    const std::uint64_t size = f.declared_size.value_or(f.data.size());
    const std::uint32_t crc =
        f.crc.value_or(static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(f.data.data()), f.data.size())));
    const bool wide = f.zip64_extra || size > 0xFFFFFFFEULL || payload.size() > 0xFFFFFFFEULL;
    const std::uint16_t flags = f.utf8_flag ? 0x0800 : 0;
    const std::uint16_t method = f.deflate ? 8 : 0;
    std::string extra;
    if (wide) {
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, payload.size());
    }
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, wide ? 45 : 20);
    put16(out, flags);
    put16(out, method);
    put32(out, 0);  // time, date
    put32(out, crc);
    put32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(payload.size()));
    put32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(f.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += f.name;
    out += extra;
    out += payload;

    put32(central, 0x02014b50);
    put16(central, (static_cast<std::uint32_t>(f.host) << 8) | 45);
    put16(central, wide ? 45 : 20);
    put16(central, flags);
    put16(central, method);
    put32(central, 0);
    put32(central, crc);
    put32(central, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(payload.size()));
    put32(central, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    put16(central, static_cast<std::uint32_t>(f.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, (f.unix_mode.value_or(0) << 16) | f.dos_attributes);
    put32(central, offset);
    central += f.name;
    central += extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += central;
  if (zip64_end) {
    const std::uint64_t record = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, files.size());
    put64(out, files.size());
    put64(out, central.size());
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(files.size()));
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(files.size()));
  put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_offset));
  put16(out, 0);
  return out;
}

}  // namespace orvane::test
