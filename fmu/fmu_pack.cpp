/* Packs the unit's archive Taluvo.fmu at build time:
     fmu_pack <archive> <directory> <entry>...
   Each entry is a file under <directory>, stored under its relative name
   with '/' between its parts. The archive is the plainest zip an importer
   reads: every entry stored (method 0) with its CRC and sizes in its local
   header (no data descriptor), version 1.0 needed to extract, no ZIP64
   (every size below 4 GiB), no encryption, one disk, a fixed time stamp
   (the same files give the same archive), Unix attributes of a regular
   file. */
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t crc32_of(const std::vector<uint8_t> &data) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFU;
  for (uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

struct Bytes {
  std::vector<uint8_t> b;
  void u16(uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
};

/* 1980-01-01 00:00, the first time a zip file can tell. */
constexpr uint32_t kDosTime = 0;
constexpr uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint32_t kVersionNeeded = 10;            /* 1.0: stored entries */
constexpr uint32_t kVersionMadeBy = (3 << 8) | 20; /* Unix, 2.0 */

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fmu_pack <archive> <directory> <entry>...\n");
    return 2;
  }
  Bytes out, central;
  int count = 0;
  for (int i = 3; i < argc; i++, count++) {
    const std::string name = argv[i];
    std::ifstream in(std::string(argv[2]) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "fmu_pack: cannot read %s\n", name.c_str());
      return 1;
    }
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.size() > 0xFFFF || data.size() >= 0xFFFFFFFFULL || out.b.size() >= 0xFFFFFFFFULL) {
      std::fprintf(stderr, "fmu_pack: %s cannot be an entry of a plain zip file\n", name.c_str());
      return 1;
    }
    const uint32_t crc = crc32_of(data);
    const uint32_t size = (uint32_t)data.size();
    const uint32_t offset = (uint32_t)out.b.size();
    const bool executable = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;

    out.u32(0x04034b50);
    out.u16(kVersionNeeded);
    out.u16(0); /* flags */
    out.u16(0); /* stored */
    out.u16(kDosTime);
    out.u16(kDosDate);
    out.u32(crc);
    out.u32(size);
    out.u32(size);
    out.u16((uint32_t)name.size());
    out.u16(0); /* no extra field */
    out.text(name);
    out.b.insert(out.b.end(), data.begin(), data.end());

    central.u32(0x02014b50);
    central.u16(kVersionMadeBy);
    central.u16(kVersionNeeded);
    central.u16(0);
    central.u16(0);
    central.u16(kDosTime);
    central.u16(kDosDate);
    central.u32(crc);
    central.u32(size);
    central.u32(size);
    central.u16((uint32_t)name.size());
    central.u16(0); /* extra field */
    central.u16(0); /* comment */
    central.u16(0); /* disk */
    central.u16(0); /* internal attributes */
    central.u32((executable ? 0100755U : 0100644U) << 16);
    central.u32(offset);
    central.text(name);
  }
  const uint32_t directory_offset = (uint32_t)out.b.size();
  const uint32_t directory_size = (uint32_t)central.b.size();
  out.b.insert(out.b.end(), central.b.begin(), central.b.end());
  out.u32(0x06054b50);
  out.u16(0); /* this disk */
  out.u16(0); /* the directory's disk */
  out.u16((uint32_t)count);
  out.u16((uint32_t)count);
  out.u32(directory_size);
  out.u32(directory_offset);
  out.u16(0); /* comment */

  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(out.b.data()), (std::streamsize)out.b.size());
  f.close();
  if (!f) {
    std::fprintf(stderr, "fmu_pack: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
