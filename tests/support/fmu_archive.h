/* The native side of the test importer: the archive taken apart with the
   zip library, its entries as the central directory records them, and the
   description read with the XML parser. Not in the cross builds. */
#ifndef TALUVO_TEST_FMU_ARCHIVE_H
#define TALUVO_TEST_FMU_ARCHIVE_H

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fmu_import.h"

namespace fmu_test {

/* The archive of this build's unit, or the one TALUVO_FMU names. */
std::string archive_path();
/* The platform folders whose library the archive must hold: this build's,
   or the comma-separated list TALUVO_FMU_PLATFORMS names. */
std::vector<std::string> expected_platforms();

/* An entry as the zip library reads it. */
struct Entry {
  std::string name;
  uint16_t method = 0;     /* compression */
  uint16_t encryption = 0; /* 0: none */
  uint8_t opsys = 0;       /* system that wrote the attributes */
  uint32_t attributes = 0; /* external attributes */
  uint64_t size = 0;
};

/* An entry's record in the central directory, read byte by byte. */
struct CentralRecord {
  std::string name;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t disk = 0;
  bool zip64_extra = false;
};

/* The central directory of a zip file: its records, whether a ZIP64 end
   record or locator is present, and the disk numbers of the end record
   (both 0 for an archive that is neither split nor spanned). */
struct CentralDirectory {
  bool ok = false;
  std::vector<CentralRecord> records;
  bool zip64_end = false;
  uint16_t this_disk = 0, directory_disk = 0;
};
CentralDirectory read_central_directory(const std::string &path);

/* The entries of an archive (empty with `error` set when it cannot be
   opened or fails the library's consistency check). */
std::vector<Entry> list_entries(const std::string &path, std::string *error);

/* Unpacks every entry into `dir`; an entry whose name would leave `dir`
   (absolute, "..", a backslash) is refused. "" on success. */
std::string unpack(const std::string &archive, const std::string &dir);

/* A parsed XML document. */
struct XmlDoc {
  explicit XmlDoc(const std::string &path);
  ~XmlDoc();
  XmlDoc(const XmlDoc &) = delete;
  XmlDoc &operator=(const XmlDoc &) = delete;
  xmlDocPtr doc = nullptr;
  xmlNodePtr root() const;
};

/* The element children of a node. */
std::vector<xmlNodePtr> elements(xmlNodePtr node);
std::string node_name(xmlNodePtr node);
/* An attribute's value and whether it is there. */
bool has_attribute(xmlNodePtr node, const char *name);
std::string attribute(xmlNodePtr node, const char *name);
/* The names of a node's attributes, in order. */
std::vector<std::string> attribute_names(xmlNodePtr node);

/* The description an importer takes from the document. */
Description read_description(const XmlDoc &doc);

}  // namespace fmu_test

#endif
