// The program's help tables and subtables by resource id.
#include "os2/help/helptable.h"

#include <cstdio>
#include <map>

namespace os2::help {

namespace {

// Kept by value: a registration may name its table as a temporary.
std::map<USHORT, HelpTableTemplate>& Tables() {
  static std::map<USHORT, HelpTableTemplate> t;
  return t;
}

std::map<USHORT, HelpSubTableTemplate>& SubTables() {
  static std::map<USHORT, HelpSubTableTemplate> t;
  return t;
}

}  // namespace

HelpTableResource::HelpTableResource(const HelpTableTemplate& table) {
  if (!Tables().emplace(table.id, table).second)
    std::fprintf(stderr, "os2 help: help table %u is defined twice; the first one counts\n", table.id);
}

HelpSubTableResource::HelpSubTableResource(const HelpSubTableTemplate& table) {
  if (!SubTables().emplace(table.id, table).second)
    std::fprintf(stderr, "os2 help: help subtable %u is defined twice; the first one counts\n", table.id);
}

const HelpTableTemplate* FindHelpTable(USHORT id) {
  auto it = Tables().find(id);
  return it == Tables().end() ? nullptr : &it->second;
}

const HelpSubTableTemplate* FindHelpSubTable(USHORT id) {
  auto it = SubTables().find(id);
  return it == SubTables().end() ? nullptr : &it->second;
}

}  // namespace os2::help
