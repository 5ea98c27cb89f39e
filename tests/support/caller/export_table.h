// The export table (core/export_table.h) as data, for every test that must
// cover all exports: a list of its own elsewhere could miss one unnoticed.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct TableExport {
  unsigned ordinal;
  const char* name;
  unsigned argumentBytes;
};

inline const std::vector<TableExport>& ExportTable() {
  static const std::vector<TableExport> table = {
#define PYLIX_EXPORT(ordinal, name, bytes) {ordinal, #name, bytes},
#include "core/export_table.h"
#undef PYLIX_EXPORT
  };
  return table;
}

}  // namespace testing_support
