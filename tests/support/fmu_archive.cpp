/*
 * Takes an archive apart for the tests along two separate paths: read_central_directory decodes
 * the raw bytes itself, while list_entries and unpack go through libzip. The XML part wraps
 * libxml2 nodes in small helpers that return empty values for what is absent, and read_description
 * builds its result from them. Archive functions report failure through an ok flag or an error
 * string. Nodes belong to the XmlDoc they came from, so that object must outlive every use of
 * them.
 */
#include "fmu_archive.h"

#include <libxml/parser.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fmu_test {

namespace fs = std::filesystem;

std::string archive_path() {
  // An empty variable counts as unset, so the built-in path applies in both cases.
  const char *given = std::getenv("TALUVO_FMU");
  return given != nullptr && *given != '\0' ? given : TALUVO_TEST_FMU;
}

// Splits at commas without trimming: "a,b" gives two names, "a, b" gives a second name with a
// leading space.
std::vector<std::string> expected_platforms() {
  const char *given = std::getenv("TALUVO_FMU_PLATFORMS");
  std::vector<std::string> platforms;
  std::stringstream s(given != nullptr && *given != '\0' ? given : TALUVO_TEST_FMU_PLATFORM);
  std::string p;
  while (std::getline(s, p, ',')) platforms.push_back(p);
  return platforms;
}

namespace {

// Little-endian read without a bounds check, so callers test the size first. Bytes 34 12 give
// 0x1234.
uint16_t u16(const std::vector<uint8_t> &b, size_t at) {
  return (uint16_t)(b[at] | (b[at + 1] << 8));
}
uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
  // The high half is widened before the shift; left as uint16_t it would promote to signed int,
  // and a set top bit could overflow.
  return (uint32_t)u16(b, at) | ((uint32_t)u16(b, at + 2) << 16);
}

}  // namespace

CentralDirectory read_central_directory(const std::string &path) {
  CentralDirectory cd;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  /* The end record: the last signature 0x06054b50 (a comment may follow). */
  if (b.size() < 22) return cd;
  // The end record is 22 bytes long without its comment, so the search starts there and moves
  // back. With a 5-byte comment the signature turns up five steps later.
  size_t end = b.size() - 22;
  for (;; end--) {
    if (u32(b, end) == 0x06054b50) break;
    // Tested before the decrement, since end is unsigned and would wrap below zero.
    if (end == 0) return cd;
  }
  cd.this_disk = u16(b, end + 4);
  cd.directory_disk = u16(b, end + 6);
  const uint16_t count = u16(b, end + 10);
  size_t at = u32(b, end + 16);
  /* A ZIP64 end record or locator anywhere before the end record. */
  for (size_t i = 0; i + 4 <= end; i++) {
    const uint32_t sig = u32(b, i);
    if (sig == 0x06064b50 || sig == 0x07064b50) cd.zip64_end = true;
  }
  for (uint16_t k = 0; k < count; k++) {
    // Every early return leaves ok false but keeps the records read so far, so callers must look
    // at ok first.
    if (at + 46 > b.size() || u32(b, at) != 0x02014b50) return cd;
    CentralRecord r;
    r.version_needed = u16(b, at + 6);
    r.flags = u16(b, at + 8);
    r.method = u16(b, at + 10);
    const uint16_t name_len = u16(b, at + 28);
    const uint16_t extra_len = u16(b, at + 30);
    const uint16_t comment_len = u16(b, at + 32);
    r.disk = u16(b, at + 34);
    if (at + 46 + name_len + extra_len + comment_len > b.size()) return cd;
    r.name.assign(reinterpret_cast<const char *>(&b[at + 46]), name_len);
    // Each extra field is a 2-byte id, a 2-byte length and the data, so a field with 20 data bytes
    // advances e by 24.
    for (size_t e = at + 46 + name_len; e + 4 <= at + 46 + name_len + extra_len;) {
      const uint16_t id = u16(b, e);
      if (id == 0x0001) r.zip64_extra = true;
      e += 4 + u16(b, e + 2);
    }
    cd.records.push_back(r);
    at += 46 + name_len + extra_len + comment_len;
  }
  cd.ok = true;
  return cd;
}

std::vector<Entry> list_entries(const std::string &path, std::string *error) {
  std::vector<Entry> entries;
  int err = 0;
  // ZIP_CHECKCONS makes the open itself fail on an inconsistent archive, which then ends in the
  // error branch.
  zip_t *z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (z == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    *error = path + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return entries;
  }
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, (zip_uint64_t)i, ZIP_FL_ENC_RAW, &st) != 0) {
      *error = path + ": " + zip_strerror(z);
      // Entries gathered before the failure are still returned, so a non-empty list alone does not
      // mean success.
      break;
    }
    Entry e;
    e.name = st.name;
    e.method = st.comp_method;
    e.encryption = st.encryption_method;
    e.size = st.size;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z, (zip_uint64_t)i, 0, &opsys, &attributes);
    e.opsys = opsys;
    e.attributes = attributes;
    entries.push_back(e);
  }
  // Closes the archive without writing anything back.
  zip_discard(z);
  return entries;
}

std::string unpack(const std::string &archive, const std::string &dir) {
  std::string error;
  // Listing first applies the consistency check that the second open omits. Both opens number the
  // entries alike, so i serves as index in each.
  const std::vector<Entry> entries = list_entries(archive, &error);
  if (!error.empty()) return error;
  int err = 0;
  zip_t *z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return archive + ": cannot be opened";
  for (zip_uint64_t i = 0; i < entries.size() && error.empty(); i++) {
    const std::string &name = entries[i].name;
    const fs::path rel(name);
    bool safe = !name.empty() && name[0] != '/' && name.find('\\') == std::string::npos;
    // Compares whole path components: "a/../b" is refused, "a..b" is accepted.
    for (const fs::path &part : rel) safe = safe && part != "..";
    if (!safe) {
      error = "refusing the entry " + name + ", which would leave the directory";
      break;
    }
    const fs::path target = fs::path(dir) / rel;
    if (name.back() == '/') {
      fs::create_directories(target);
      continue;
    }
    // Parent folders are created here because an archive need not carry directory entries of its
    // own.
    fs::create_directories(target.parent_path());
    zip_file_t *f = zip_fopen_index(z, i, 0);
    std::ofstream out(target, std::ios::binary);
    if (f == nullptr || !out) {
      error = "cannot unpack " + name;
    } else {
      char buf[65536];
      zip_int64_t got;
      while ((got = zip_fread(f, buf, sizeof buf)) > 0) out.write(buf, got);
      // zip_fread returns 0 at the end of the entry and a negative value on a read error.
      if (got < 0 || !out) error = "cannot unpack " + name;
    }
    if (f != nullptr) zip_fclose(f);
    if (name.size() > 3 && (name.compare(name.size() - 3, 3, ".so") == 0)) {
      fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add);
    }
  }
  zip_discard(z);
  return error;
}

XmlDoc::XmlDoc(const std::string &path) {
  // On failure doc stays null, root() then gives null and elements() an empty list.
  // XML_PARSE_NONET forbids network access while parsing.
  doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
}

XmlDoc::~XmlDoc() {
  if (doc != nullptr) xmlFreeDoc(doc);
}

xmlNodePtr XmlDoc::root() const { return doc != nullptr ? xmlDocGetRootElement(doc) : nullptr; }

std::vector<xmlNodePtr> elements(xmlNodePtr node) {
  std::vector<xmlNodePtr> v;
  if (node == nullptr) return v;
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
    // Skips text nodes, such as the whitespace between tags, and comments.
    if (c->type == XML_ELEMENT_NODE) v.push_back(c);
  }
  return v;
}

std::string node_name(xmlNodePtr node) {
  return node != nullptr ? reinterpret_cast<const char *>(node->name) : "";
}

bool has_attribute(xmlNodePtr node, const char *name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar *>(name)) != nullptr;
}

std::string attribute(xmlNodePtr node, const char *name) {
  // xmlGetProp returns an allocated copy, which must be released with xmlFree. A missing attribute
  // and an empty one both yield "", so has_attribute is needed to tell them apart.
  xmlChar *v = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
  if (v == nullptr) return "";
  std::string s = reinterpret_cast<const char *>(v);
  xmlFree(v);
  return s;
}

std::vector<std::string> attribute_names(xmlNodePtr node) {
  std::vector<std::string> names;
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    names.push_back(reinterpret_cast<const char *>(a->name));
  }
  return names;
}

Description read_description(const XmlDoc &xml) {
  Description d;
  const xmlNodePtr root = xml.root();
  d.guid = attribute(root, "guid");
  for (xmlNodePtr e : elements(root)) {
    const std::string n = node_name(e);
    if (n == "CoSimulation") d.model_identifier = attribute(e, "modelIdentifier");
    if (n == "LogCategories") {
      for (xmlNodePtr c : elements(e)) d.categories.push_back(attribute(c, "name"));
    }
    if (n != "ModelVariables") continue;
    for (xmlNodePtr sv : elements(e)) {
      ScalarVariable v;
      v.name = attribute(sv, "name");
      v.vr = (fmi2ValueReference)std::strtoul(attribute(sv, "valueReference").c_str(), nullptr, 10);
      // An absent attribute takes the default that FMI 2.0 defines for it.
      v.causality = has_attribute(sv, "causality") ? attribute(sv, "causality") : "local";
      v.variability =
          has_attribute(sv, "variability") ? attribute(sv, "variability") : "continuous";
      const std::vector<xmlNodePtr> type = elements(sv);
      // The first child element names the data type and carries the start value, as in a Real
      // element with start="1.0".
      if (!type.empty()) {
        v.type = node_name(type[0]);
        v.has_start = has_attribute(type[0], "start");
        v.start = attribute(type[0], "start");
      }
      // Stored before the push_back, so the size is the index the variable is about to get: 0 for
      // the first.
      d.by_name[v.name] = d.variables.size();
      d.variables.push_back(v);
    }
  }
  return d;
}

}  // namespace fmu_test
