// Fuzz target of the NET.CFG model: any bytes as NET.CFG, read into the line list, the adapter
// section read and written, the list written and read back.
//
// The first byte chooses the record to write (bit 0: TokenRing or Ethernet; bit 1: no node
// address; bits 2-3: the mobility, "" among them; bit 4: keep the record the file holds when
// it is valid and fits). The other bytes are the file.
//
// Properties: nothing crashes or overruns; no node holds more than 129 characters; the writer
// succeeds; the file it wrote, read back, gives the record, frequency figures and frame type
// that were written (a value left empty is not compared: an empty value keeps what an earlier
// line of the section gave, and an emptied address stays on lines the writer never removes);
// writing the list read back reproduces the file byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/iureuse.h"
#include "common/iureuse_impl.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/iureuse_sample.h"

namespace {

using kvfuzz::Check;

void CheckNodes(IUCFG_LINE* list) {
  for (IUCFG_LINE* n = list; n != nullptr; n = n->next) {
    Check(::strnlen(n->text, sizeof n->text) < sizeof n->text, "a node holds 129 characters at most");
  }
}

// True when every line the writer makes from record fits one node, so that the reading gets
// each value back whole.
bool Fits(const IUCFG_PARAM_RECORD& r, const FqcyInfo& fq) {
  const char* values[] = {r.network_id,   r.station_name, r.encoded_name, r.compression,
                          r.data_masking, r.mobility,     r.node_address};
  for (const char* v : values) {
    if (17 + std::strlen(v) + 1 > 129) return false;
  }
  char line[256];
  std::snprintf(line, sizeof line, " country_code    %s %d %d %d %d\n", r.country_code,
                fq.fq_value, fq.fq_first, fq.fq_last, fq.fq_rest);
  return std::strlen(line) <= 129;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string in = kvfuzz::File("in.cfg");
  const std::string out = kvfuzz::File("out.cfg");
  kvfuzz::WriteFile(in, data + 1, size - 1);

  IUCFG_countries[0] = {1, "United States and Canada"};
  IUCFG_countries[1] = {49, "Germany"};
  IUCFG_countries[2] = {4, "Four"};
  IUCFG_countriesNb = 3;

  IUCFG_LINE* list = nullptr;
  if (IUCFG_ReadFileToList(in.c_str(), &list) != 0) {
    IUCFG_FreeList(&list);  // a NUL byte: refused
    return 0;
  }
  CheckNodes(list);

  IUCFG_InitParam(&IUCFG_param);
  IUCFG_beginParam = IUCFG_endParam = nullptr;
  IUCFG_fqcyData = FqcyInfo{9, 9, 9, 9};
  const int read = IUCFG_GetParamFromList(list, &IUCFG_beginParam, &IUCFG_endParam,
                                          &IUCFG_param, &IUCFG_paramRef, &IUCFG_fqcyData);
  Check(read == 0 || read == -1, "the reading gives 0 or -1");
  Check(read != 0 || IUCFG_CheckParam(&IUCFG_param) == 0, "a section read is valid");
  Check(IUCFG_Wireless_Section_Exist == (read == 0 ? 1 : 0), "the section flag follows the result");

  IUCFG_PARAM_RECORD record;
  FqcyInfo fq = IUCFG_fqcyData;
  if (read == 0 && (choice & 0x10) != 0 && Fits(IUCFG_param, fq)) {
    record = IUCFG_param;  // DD_Type stays as the header gave it
  } else {
    const IUCFG_PARAM_LINES refs = IUCFG_paramRef;
    IUCFG_InitParam(&record);  // which also clears the references: they are kept
    IUCFG_paramRef = refs;
    iusample::NewSection(&record, "49");
    static const char* const kMobility[] = {"Off", "Low_Sensitivity", "High_Sensitivity", ""};
    std::strcpy(record.mobility, kMobility[(choice >> 2) & 3]);
    std::strcpy(record.node_address, (choice & 2) != 0 ? "" : "40000000AB01");
    std::strcpy(DD_Type, (choice & 1) != 0 ? "TokenRing" : "Ethernet");
    fq = FqcyInfo{2, 1, 13, 0};
  }
  const std::string type = iureuse::EqualIgnoringCase(DD_Type, "TokenRing") ? "TokenRing" : "Ethernet";
  // A new section goes on top of the file; indented lines there would join it.
  const bool joins = IUCFG_beginParam == nullptr && list != nullptr && iureuse::ContinuesSection(list);

  Check(IUCFG_PutParamInList(&record, &IUCFG_paramRef, &fq, &list, IUCFG_beginParam) == 0,
        "the section is written");
  CheckNodes(list);
  Check(IUCFG_WriteListToFile(list, out.c_str()) == 0, "the list is written");
  IUCFG_FreeList(&list);

  IUCFG_LINE* back = nullptr;
  Check(IUCFG_ReadFileToList(out.c_str(), &back) == 0, "the written file reads");
  IUCFG_PARAM_RECORD got;
  IUCFG_InitParam(&got);
  IUCFG_LINE* begin = nullptr;
  IUCFG_LINE* end = nullptr;
  FqcyInfo gotFq{};
  IUCFG_PARAM_LINES refs{};
  const int again = IUCFG_GetParamFromList(back, &begin, &end, &got, &refs, &gotFq);
  if (!joins) {
    Check(again == 0, "the written section reads as valid");
    Check(type == DD_Type, "the frame type reads back");
    const struct {
      const char* written;
      const char* read;
    } fields[] = {{record.network_id, got.network_id},     {record.country_code, got.country_code},
                  {record.station_name, got.station_name}, {record.encoded_name, got.encoded_name},
                  {record.compression, got.compression},   {record.data_masking, got.data_masking},
                  {record.mobility, got.mobility},         {record.node_address, got.node_address}};
    for (const auto& f : fields) {
      if (f.written[0] != '\0') Check(std::strcmp(f.written, f.read) == 0, "a value reads back");
    }
    Check(std::memcmp(&fq, &gotFq, sizeof fq) == 0, "the frequency figures read back");
  }

  const std::string again_path = kvfuzz::File("again.cfg");
  Check(IUCFG_WriteListToFile(back, again_path.c_str()) == 0, "the list read back is written");
  Check(kvfuzz::ReadFile(out) == kvfuzz::ReadFile(again_path), "writing what was read changes nothing");
  IUCFG_FreeList(&back);
  return 0;
}
