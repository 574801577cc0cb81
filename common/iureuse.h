// Module iureuse of the common library: text utilities (IUUTI_), the countries and frequency
// reference files and the NET.CFG configuration model (IUCFG_), keyword/display translations
// (IUMSG_) and the file copy (IUCPY_).
//
// Conventions of the whole module:
//   - Plain functions over fixed records and buffers. A field or a line holds at most 129
//     characters and its terminator (IUCFG_TEXT_SIZE bytes); working copies of a line are
//     IUCFG_WORK_SIZE bytes.
//   - Configuration and file functions return 0 for success and -1 for failure; tests and
//     searches return 1 for true or found and 0 otherwise.
//   - Texts are NUL-terminated and live in buffers owned by the caller. No function shows a
//     message; the exits do.
//   - Every file is reached through the platform's C runtime streams (os2/dos/crt.h), so paths
//     are OS/2 names (a host path beginning with '/' works as well). NET.CFG and every other
//     file this module writes is replaced crash-safely: a failed write leaves the old file whole.
//   - Single-threaded: the globals below belong to the one dialog of an exit program.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Size of a field of the parameter record and of a line node's text (129 characters + NUL).
#define IUCFG_TEXT_SIZE 130
// Size of a working copy of a line (a line's text with room to spare).
#define IUCFG_WORK_SIZE 132
// Capacity of the countries table.
#define IUCFG_MAX_COUNTRIES 90

// ---- Text checks, hexadecimal conversion, code checksum --------------------------------------
//
// The class tests use the plain 7-bit classes: a byte of 128 or more belongs to no class. They
// stop at the first character outside the class (result 0); the empty text passes all four.

// 1 when every character is a decimal digit 0-9, else 0.
int IUUTI_StrIsNum(const char* text);
// 1 when every character is a letter A-Z or a-z, else 0.
int IUUTI_StrIsAlpha(const char* text);
// 1 when every character is a hexadecimal digit 0-9, A-F or a-f, else 0.
int IUUTI_StrIsHexa(const char* text);
// 1 when every character is a letter or a decimal digit, else 0.
int IUUTI_StrIsAlphanum(const char* text);

// Packs the hexadecimal text into bytes, two digits a byte, the first digit in the high half.
// A character that is no hexadecimal digit counts as 0 and still takes its half byte. An even
// number of digits n gives n/2 bytes followed by one cleared byte; an odd number gives (n+1)/2
// bytes, the last with 0 in its low half. out needs strlen(text)/2 + 1 bytes. Returns the
// length of the text.
int IUUTI_StringToHex(unsigned char* out, const char* text);

// Writes the len bytes as 2*len upper-case hexadecimal digits and a terminator into out
// (2*len + 1 bytes). Returns len. A len below 1 writes the empty text.
int IUUTI_HexToString(char* out, const unsigned char* bytes, int len);

// The 256-entry checksum table: CRC-8 of polynomial 0x07 (MSB first, no reflection), except
// entry 0x2F, which holds 0xCB. Codes already issued were computed with this table, so the
// entry must stay as it is.
extern const unsigned char IUUTI_crcArray[256];

// Check value of the len bytes: c = d[0], then c = IUUTI_crcArray[c] ^ d[i] for each further
// byte; written into out (3 bytes) as two upper-case hexadecimal digits ("%02X"). A len below 1
// gives "00" without reading data.
void IUUTI_ComputeCRC8(const unsigned char* data, int len, char* out);

// The code checksum test of an 18-digit workstation security code: 1 when code is exactly 18
// hexadecimal digits and its last two digits (either case) equal the check value of the first
// eight bytes (IUUTI_ComputeCRC8); 0 otherwise. Nothing is computed for a text of another
// length or with a non-hexadecimal character.
int IUUTI_CheckCodeCRC(const char* code);

// ---- Countries and frequency files -----------------------------------------------------------

struct CountryEntry {
  std::int32_t code;           // country code (field 1 of the countries file)
  char name[IUCFG_TEXT_SIZE];  // display name (field 3)
};

// Frequency figures of one country, in the order they follow the code on NET.CFG's
// country_code line.
struct FqcyInfo {
  std::int32_t fq_value;
  std::int32_t fq_first;
  std::int32_t fq_last;  // inclusive end of the range that starts at fq_first
  std::int32_t fq_rest;
};

// Countries table of the exit program, filled once while its dialog initialises.
extern CountryEntry IUCFG_countries[IUCFG_MAX_COUNTRIES];
extern int IUCFG_countriesNb;

// Reads the countries file at path (text mode; ';' in the first column starts a comment, empty
// lines are skipped; entry lines "CODE XX,Name") into table, which has room for
// IUCFG_MAX_COUNTRIES entries, and sets *count to the number of entries stored. Reading stops
// once the table is full (the rest of the file is ignored; success). Returns 0 on success; -1
// when the file cannot be opened (table and *count untouched), when an entry line is malformed
// or longer than 131 characters, when a line holds a NUL byte, or when the file cannot be read;
// the entries before the fault stay stored and counted. A last line without a line end is read
// as any other line.
int IUCFG_ReadCountriesFile(const char* path, CountryEntry* table, int* count);

// Looks code up in the binary frequency file at path (its layout: common/frequency_file_format.h)
// and fills *record from the first record with that code, among the records the header counts
// that the file holds whole. The file is opened for update ("r+b") as the original exits
// did, so a read-only file counts as missing. Returns 0 when found; -2 when no record carries
// the code (*record untouched); -1 when the file cannot be opened or read, is shorter than its
// header, or its records cannot be held in memory.
int IUCFG_GetFqcyInfo(const char* path, int code, FqcyInfo* record);

// ---- Display-name translations and file copy -------------------------------------------------
//
// Each compares text, ignoring case, with the rows of its table in order; at the first match it
// overwrites text with the row's replacement and returns 0; with no match it returns -1 and
// leaves text unchanged. text must have room for 22 bytes (frame type) or 17 (mobility).

// "TokenRing" -> "Others", "Ethernet" -> "OS/2 Ethernet bridged".
int IUMSG_TransFrameTypeFromEng(char* text);
// "Others" -> "TokenRing", "OS/2 Ethernet bridged" -> "Ethernet".
int IUMSG_TransFrameTypeToEng(char* text);
// "Off" -> "Disabled", "Low_Sensitivity" -> "Low sensitivity",
// "High_Sensitivity" -> "High sensitivity".
int IUMSG_TransMobilityTypeFromEng(char* text);
// "Disabled" -> "Off", "Low sensitivity" -> "Low_Sensitivity",
// "High sensitivity" -> "High_Sensitivity".
int IUMSG_TransMobilityTypeToEng(char* text);

// Copies the file source to destination byte for byte (binary, in pieces of 1024 bytes),
// replacing an existing destination. Returns 0 when the whole copy is in place; -1 when the
// source cannot be opened (no destination is created), the destination cannot be opened (a
// read-only file, a folder, a device), or a read, write or close fails. On -1 the destination
// is as it was before the call: the copy is written to a temporary file and only takes the
// destination's name once it is complete and synced. The copy is always a new file (the mode
// of a file this process creates, this process its owner): a destination that is a symbolic
// link is replaced by it, and the file the link pointed to stays untouched.
int IUCPY_CopyFile(const char* source, const char* destination);

// ---- NET.CFG line list -----------------------------------------------------------------------

// One node of the line list. text holds the characters exactly as read, its newline included.
// A physical line of more than 129 characters (newline counted) is held in consecutive nodes:
// only the last piece ends with the newline. A node may also be empty or hold several lines.
//
// Ownership: the list owns its nodes, released by IUCFG_FreeList. The nodes a file is read into
// come from chunks of many nodes (common/iureuse_impl.h); any other node is one std::malloc'ed
// block: a caller that links nodes of its own into a list allocates them with std::malloc (or
// uses InsertLine).
struct IUCFG_LINE {
  char text[IUCFG_TEXT_SIZE];
  IUCFG_LINE* next;
};

// Head of the NET.CFG line list of the exit program; null (the empty list) at start.
extern IUCFG_LINE* IUCFG_net;

// Reads the text file at path into the list *head, one node per line (pieces of at most 129
// characters for longer lines), in text mode (each CR LF becomes one newline; a lone CR stays).
// The file is read once, whole. Nodes already in the list are reused; nodes beyond the file's
// last line are released. Returns 0 when the file was read (an empty file leaves the list as
// it was); -1 when the file cannot be opened (list unchanged), a node cannot be allocated, the
// file cannot be read to its end, or it holds a NUL byte (text that no line can hold, which
// would be lost when the file is written back). After a -1 the list holds the lines read so
// far and is well formed.
int IUCFG_ReadFileToList(const char* path, IUCFG_LINE** head);

// Writes the text of every node of list (null: the empty list) in order, unchanged, to the file
// at path in text mode (each newline becomes CR LF), in one write, replacing the file
// crash-safely. Returns 0
// when the whole file was written; -1 when it cannot be opened for writing (a read-only file
// included) or any write, flush or close fails, and then the previous file is whole.
int IUCFG_WriteListToFile(IUCFG_LINE* list, const char* path);

// The same as IUCFG_WriteListToFile, but the new file gets the permission bits perm instead of
// the previous file's mode (os2_fopen_mode: owner and group stay those of the previous file,
// which keeps its own mode), and with overReadOnly a read-only file is replaced too. For a
// NET.CFG that comes to hold a security code, or that the security exit rewrites whatever its
// attribute.
int IUCFG_WriteListToFileWithMode(IUCFG_LINE* list, const char* path, mode_t perm, bool overReadOnly);

// Releases every node of the list *head and sets *head to null.
void IUCFG_FreeList(IUCFG_LINE** head);

// 1 when the text of some node begins with find, compared ignoring case (leading blanks are not
// skipped; an empty find matches any node); 0 otherwise.
int IUCFG_LocateStringInList(IUCFG_LINE* list, const char* find);

// Upper-cases text in place: a-z become A-Z, every other byte stays.
void IUCFG_Set_Upper(char* text);

// ---- Wireless parameter record ---------------------------------------------------------------

// The adapter's parameters, one field per parameter line of the adapter section.
struct IUCFG_PARAM_RECORD {
  char network_id[IUCFG_TEXT_SIZE];    // "network_id": 5-8 letters or digits
  char country_code[IUCFG_TEXT_SIZE];  // "country_code": decimal code of a loaded country
  char station_name[IUCFG_TEXT_SIZE];  // "station_name": 5-8 letters or digits
  char encoded_name[IUCFG_TEXT_SIZE];  // "encoded_name": 18-digit security code
  char compression[IUCFG_TEXT_SIZE];   // "compression": Yes or No
  char data_masking[IUCFG_TEXT_SIZE];  // "data_masking": None, Auth or Encr
  char mobility[IUCFG_TEXT_SIZE];      // "mobility": Off, Low_Sensitivity, High_Sensitivity
  char node_address[IUCFG_TEXT_SIZE];  // "node address": 12 hex digits, or empty for none
};

// For each parameter, the line of the adapter section that holds it, or null. The pointers
// point into the line list and own nothing.
struct IUCFG_PARAM_LINES {
  IUCFG_LINE* network_id;
  IUCFG_LINE* country_code;
  IUCFG_LINE* station_name;
  IUCFG_LINE* encoded_name;
  IUCFG_LINE* compression;
  IUCFG_LINE* data_masking;
  IUCFG_LINE* mobility;
  IUCFG_LINE* node_address;
};

extern IUCFG_PARAM_RECORD IUCFG_param;     // the parameters being edited
extern IUCFG_PARAM_LINES IUCFG_paramRef;   // the lines that hold them
extern char DD_Type[IUCFG_TEXT_SIZE];      // "TokenRing" (KVRAD), "Ethernet" (KVRADETH) or ""
extern FqcyInfo IUCFG_fqcyData;            // numbers found on the country_code line
extern int IUCFG_Wireless_Section_Exist;   // 1 after a reading found a valid section
extern IUCFG_LINE* IUCFG_beginParam;       // header line of the adapter section, or null
extern IUCFG_LINE* IUCFG_endParam;         // last line of the adapter section

// Sets *record to the defaults (every field empty, compression "Yes", data_masking "Encr"),
// clears all eight pointers of the global IUCFG_paramRef and empties the global DD_Type,
// whatever record is given.
void IUCFG_InitParam(IUCFG_PARAM_RECORD* record);

// 0 when *record satisfies every rule of a complete adapter section (names of 5 to 8 letters or
// digits, a decimal country code found in IUCFG_countries, an 18-digit security code with a
// valid check value, compression Yes/No, data masking None/Auth/Encr, the all-zero code only
// with None), -1 at the first rule it breaks. Changes nothing.
int IUCFG_CheckParam(const IUCFG_PARAM_RECORD* record);

// ---- Reading the adapter section -------------------------------------------------------------

// Finds the first header "LINK DRIVER KVRAD" or "LINK DRIVER KVRADETH" (any case, beginning in
// the first column, words separated by blanks or tabs, anything after the driver name ignored)
// and the lines that follow it while they begin with a blank, ';', newline, tab or CR (or are
// empty; the pieces of a long line go with the line). Returns 1 and sets *begin to the header, *end to the section's last line (the header
// when nothing follows) and DD_Type to "TokenRing" (KVRAD) or "Ethernet" (KVRADETH); returns 0
// and changes nothing when the list has no header.
int IUCFG_GetSectionFromList(IUCFG_LINE* list, IUCFG_LINE** begin, IUCFG_LINE** end);

// Splits the first line of text into keyword and value, both buffers of IUCFG_WORK_SIZE bytes
// (each receives at most 129 characters). Leading blanks and newlines are skipped; the keyword
// ends at a blank (except the blank of "node address"), '=' or newline, and a backslash
// restarts it; blanks, '=' and newlines before the value are skipped; the value runs to and
// includes the newline. Returns 1 for a parameter line, 0 for a line without a keyword ended by
// blank, '=' or newline, and for a REM keyword or one that begins with ';'.
int ParseParamLine(const char* text, char* keyword, char* value);

// Reads the adapter section of list into *record, *refs and *fq (see the header comment of
// IUCFG_GetSectionFromList for the section). Sets IUCFG_Wireless_Section_Exist to 0 first.
// Without a section: -1 and nothing changes. Otherwise *begin, *end and DD_Type are set, each
// parameter line found sets its pointer in *refs (a keyword met twice: the later line wins; the
// second and later pieces of a long line are no parameter lines of their own), and
// the numbers of the country_code line go into *fq. When the values read pass IUCFG_CheckParam,
// all eight fields are copied into *record, IUCFG_Wireless_Section_Exist becomes 1 and the
// result is 0; else the result is -1 and *record is unchanged.
int IUCFG_GetParamFromList(IUCFG_LINE* list, IUCFG_LINE** begin, IUCFG_LINE** end,
                           IUCFG_PARAM_RECORD* record, IUCFG_PARAM_LINES* refs, FqcyInfo* fq);

// 1 when some line begins with "LINK DRIVER KVRAD" (any case, single blanks, any text after
// it), 0 otherwise.
int IUCFG_ScanWLSection(IUCFG_LINE* list);

// ---- Writing the adapter section -------------------------------------------------------------

// Writes *record into the list *head as the adapter section whose header is begin (null: a new
// section is put at the very top of the list, and an empty list first gets one empty node). The
// header is rewritten from DD_Type ("TokenRing", any case: "Link Driver KVRAD", else
// "Link Driver KVRADETH"); each parameter line referenced in *refs is replaced in place, the
// others are inserted directly under the header (refs updated); with an empty node_address the
// lines "node address" at the top of the section are removed instead. Parameter lines have the
// keyword in a 17-character column; the country_code line carries the four numbers of *fq.
// A line too long for one node is kept whole in consecutive nodes, and a line that was read in
// several pieces is replaced whole. Returns 0, or -1 when a node cannot be allocated (the steps
// done before stay, the list is well formed). begin is taken by value: a new header does not
// set the caller's pointer.
int IUCFG_PutParamInList(IUCFG_PARAM_RECORD* record, IUCFG_PARAM_LINES* refs, FqcyInfo* fq,
                         IUCFG_LINE** head, IUCFG_LINE* begin);

// Writes " enabler         " followed by text (which carries its own newline) into the first
// adapter section (first line beginning with "LINK DRIVER KVRAD", any case): an indented enabler
// line is replaced; else the line goes after the section's indented lines (REM lines passed
// over), or at the end of the list. Returns 0; -1 when the list has no adapter header or a node
// cannot be allocated, and then the list is unchanged.
int IUCFG_AddEnablerParm(IUCFG_LINE* list, const char* text);

// Internal to the section writer, declared for its tests.

// Allocates a node holding text (a text longer than 129 characters is kept whole in
// consecutive nodes) and links it directly after `after`, or at the head of *head when after is
// null. Returns the (first) new node, or null when a node cannot be allocated (list unchanged).
IUCFG_LINE* InsertLine(const char* text, IUCFG_LINE** head, IUCFG_LINE* after);

// Removes and releases the lines of keyword exactly "node address" (lower case, one blank) that
// follow header inside its section, walking up to the first line that is no parameter line
// (blank line, comment, REM) or the end of the section; lines of a following section are never
// touched. A removed line read in several pieces is removed whole.
void RemoveNodeAddressLines(IUCFG_LINE* header);
