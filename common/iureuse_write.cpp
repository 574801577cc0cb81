// Writing the parameter record back into the NET.CFG line list as the adapter section.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/iureuse.h"
#include "common/iureuse_impl.h"

namespace {

constexpr std::size_t kPieceMax = IUCFG_TEXT_SIZE - 1;

// Room for the longest formatted parameter line: the 17-character keyword column, a value of
// 129 characters, four 32-bit numbers with their blanks and the newline.
constexpr std::size_t kFormattedMax = 256;

// Nodes holding text in pieces of at most 129 characters (one empty node for an empty text),
// linked to each other; *last receives the last one. Null when a node cannot be allocated, and
// then nothing stays allocated.
IUCFG_LINE* NewChain(const char* text, IUCFG_LINE** last) {
  IUCFG_LINE* first = nullptr;
  IUCFG_LINE** link = &first;
  std::size_t left = std::strlen(text);
  do {
    auto* node = static_cast<IUCFG_LINE*>(std::malloc(sizeof(IUCFG_LINE)));
    if (node == nullptr) {
      while (first != nullptr) {
        IUCFG_LINE* next = first->next;
        std::free(first);
        first = next;
      }
      return nullptr;
    }
    const std::size_t n = left < kPieceMax ? left : kPieceMax;
    std::memcpy(node->text, text, n);
    node->text[n] = '\0';
    node->next = nullptr;
    *link = node;
    link = &node->next;
    *last = node;
    text += n;
    left -= n;
  } while (left > 0);
  return first;
}

// Clears whatever still points at a node that is being released: the line reference that held
// it, and the section's last-line pointer (which moves back to the line before it).
void Forget(const IUCFG_LINE* gone, IUCFG_LINE* before, IUCFG_PARAM_LINES* refs) {
  if (refs != nullptr) {
    IUCFG_LINE** all[] = {&refs->network_id,   &refs->country_code, &refs->station_name,
                          &refs->encoded_name, &refs->compression,  &refs->data_masking,
                          &refs->mobility,     &refs->node_address};
    for (IUCFG_LINE** r : all) {
      if (*r == gone) *r = nullptr;
    }
  }
  if (IUCFG_endParam == gone) IUCFG_endParam = before;
}

// A line longer than 129 characters is held in several nodes. When its first node gets a new
// text, the other pieces are no lines of their own: they go with the old text.
void DropContinuation(IUCFG_LINE* line, IUCFG_PARAM_LINES* refs) {
  bool more = iureuse::ContinuedByNext(line);
  while (more && line->next != nullptr) {
    IUCFG_LINE* piece = line->next;
    more = iureuse::ContinuedByNext(piece);
    line->next = piece->next;
    Forget(piece, line, refs);
    iureuse::ReleaseNode(piece);
  }
}

// Unlinks line (the successor of prev) together with the pieces that continue it, and releases
// them. Returns the node that now follows prev.
IUCFG_LINE* ReleaseLine(IUCFG_LINE* prev, IUCFG_LINE* line, IUCFG_PARAM_LINES* refs) {
  DropContinuation(line, refs);
  prev->next = line->next;
  Forget(line, prev, refs);
  iureuse::ReleaseNode(line);
  return prev->next;
}

// Gives node the text in place of its old line (the pieces that continued it are released);
// what does not fit goes into new nodes directly after it. -1, and nothing changed, when a node
// cannot be allocated.
int ReplaceText(IUCFG_LINE* node, const char* text, IUCFG_PARAM_LINES* refs) {
  IUCFG_LINE* rest = nullptr;
  IUCFG_LINE* restLast = nullptr;
  const std::size_t len = std::strlen(text);
  if (len > kPieceMax) {
    rest = NewChain(text + kPieceMax, &restLast);
    if (rest == nullptr) return -1;
  }
  DropContinuation(node, refs);
  const std::size_t n = len < kPieceMax ? len : kPieceMax;
  std::memcpy(node->text, text, n);
  node->text[n] = '\0';
  if (rest != nullptr) {
    restLast->next = node->next;
    node->next = rest;
  }
  return 0;
}

// Removes the "node address" lines at the top of the section of header; see
// RemoveNodeAddressLines. refs (may be null) loses the pointers to the lines removed.
void RemoveNodeAddress(IUCFG_LINE* header, IUCFG_PARAM_LINES* refs) {
  IUCFG_LINE* prev = iureuse::LastPiece(header);
  IUCFG_LINE* line = prev->next;
  while (line != nullptr && iureuse::ContinuesSection(line)) {
    char keyword[IUCFG_WORK_SIZE];
    char value[IUCFG_WORK_SIZE];
    if (!ParseParamLine(line->text, keyword, value)) break;
    // Exactly the spelling this program writes: a hand-written NODE ADDRESS line stays.
    if (std::strcmp(keyword, "node address") == 0) {
      line = ReleaseLine(prev, line, refs);
    } else {
      prev = iureuse::LastPiece(line);
      line = prev->next;
    }
  }
}

// One parameter line: the keyword column of 17 characters, the value, the newline. The record's
// fields are read to at most 129 characters even if one has lost its terminator.
void FormatLine(char* out, const char* column, const char* value) {
  std::snprintf(out, kFormattedMax, "%s%.129s\n", column, value);
}

// Writes the line of one parameter: in place when the section has it, else directly under
// the header (and the reference then points at the new line).
int PutLine(const char* text, IUCFG_LINE** ref, IUCFG_LINE** head, IUCFG_LINE* anchor,
            IUCFG_PARAM_LINES* refs) {
  if (*ref != nullptr) return ReplaceText(*ref, text, refs);
  IUCFG_LINE* line = InsertLine(text, head, anchor);
  if (line == nullptr) return -1;
  *ref = line;
  return 0;
}

}  // namespace

IUCFG_LINE* InsertLine(const char* text, IUCFG_LINE** head, IUCFG_LINE* after) {
  IUCFG_LINE* last = nullptr;
  IUCFG_LINE* first = NewChain(text, &last);
  if (first == nullptr) return nullptr;
  if (after != nullptr) {
    last->next = after->next;
    after->next = first;
  } else {
    last->next = *head;
    *head = first;
  }
  return first;
}

void RemoveNodeAddressLines(IUCFG_LINE* header) { RemoveNodeAddress(header, nullptr); }

int IUCFG_PutParamInList(IUCFG_PARAM_RECORD* record, IUCFG_PARAM_LINES* refs, FqcyInfo* fq,
                         IUCFG_LINE** head, IUCFG_LINE* begin) {
  if (*head == nullptr) {
    // A NET.CFG made from nothing: the section is built in front of this empty line.
    if (InsertLine("", head, nullptr) == nullptr) return -1;
  }

  const char* header = iureuse::EqualIgnoringCase(DD_Type, "TokenRing") ? "Link Driver KVRAD\n"
                                                                         : "Link Driver KVRADETH\n";
  IUCFG_LINE* anchor = begin;
  if (anchor != nullptr) {
    ReplaceText(anchor, header, refs);  // fits one node: cannot fail
  } else {
    anchor = InsertLine(header, head, nullptr);
    if (anchor == nullptr) return -1;
  }

  const bool keepAddress = record->node_address[0] != '\0';
  char line[kFormattedMax];
  FormatLine(line, " node address    ", record->node_address);
  if (keepAddress) {
    if (PutLine(line, &refs->node_address, head, anchor, refs) != 0) return -1;
  } else if (refs->node_address != nullptr) {
    RemoveNodeAddress(anchor, refs);
  }

  FormatLine(line, " mobility        ", record->mobility);
  if (PutLine(line, &refs->mobility, head, anchor, refs) != 0) return -1;
  FormatLine(line, " data_masking    ", record->data_masking);
  if (PutLine(line, &refs->data_masking, head, anchor, refs) != 0) return -1;
  FormatLine(line, " compression     ", record->compression);
  if (PutLine(line, &refs->compression, head, anchor, refs) != 0) return -1;
  FormatLine(line, " encoded_name    ", record->encoded_name);
  const int put = PutLine(line, &refs->encoded_name, head, anchor, refs);
  ::explicit_bzero(line, sizeof line);  // the security code's line
  if (put != 0) return -1;
  FormatLine(line, " station_name    ", record->station_name);
  if (PutLine(line, &refs->station_name, head, anchor, refs) != 0) return -1;
  std::snprintf(line, sizeof line, " country_code    %.129s %d %d %d %d\n", record->country_code,
                fq->fq_value, fq->fq_first, fq->fq_last, fq->fq_rest);
  if (PutLine(line, &refs->country_code, head, anchor, refs) != 0) return -1;
  FormatLine(line, " network_id      ", record->network_id);
  if (PutLine(line, &refs->network_id, head, anchor, refs) != 0) return -1;
  return 0;
}

int IUCFG_AddEnablerParm(IUCFG_LINE* list, const char* text) {
  IUCFG_LINE* header = nullptr;
  for (IUCFG_LINE* line = list; line != nullptr && header == nullptr; line = line->next) {
    if (iureuse::StartsWithIgnoringCase(line->text, "LINK DRIVER KVRAD")) header = line;
  }
  if (header == nullptr) return -1;

  static const char kPrefix[] = " enabler         ";
  const std::size_t size = sizeof kPrefix + std::strlen(text);
  char* enabler = static_cast<char*>(std::malloc(size));
  if (enabler == nullptr) return -1;
  std::snprintf(enabler, size, "%s%s", kPrefix, text);
  IUCFG_LINE* found = nullptr;  // an enabler line of the section
  // Line by line; the pieces of a long line go with it.
  IUCFG_LINE* prev = iureuse::LastPiece(header);
  for (IUCFG_LINE* line = prev->next; line != nullptr;
       prev = iureuse::LastPiece(line), line = prev->next) {
    char copy[IUCFG_WORK_SIZE];
    iureuse::CopyBounded(copy, sizeof copy, line->text);
    IUCFG_Set_Upper(copy);
    if (line->text[0] == ' ') {
      // The keyword whatever its spacing: " Enabler = ..." and " ENABLER ..." both count.
      char squeezed[IUCFG_WORK_SIZE];
      std::size_t n = 0;
      for (const char* p = copy; *p != '\0'; ++p) {
        if (*p != ' ' && *p != '\t') squeezed[n++] = *p;
      }
      squeezed[n] = '\0';
      if (std::strncmp(squeezed, "ENABLER", 7) == 0) {
        found = line;
        break;
      }
      continue;
    }
    if (std::strcmp(copy, "REM ") == 0) continue;
    break;  // the first line behind the indented ones: the enabler goes before it
  }
  const int result = found != nullptr ? ReplaceText(found, enabler, &IUCFG_paramRef)
                   : InsertLine(enabler, &list, prev) != nullptr ? 0
                                                                 : -1;
  std::free(enabler);
  return result;
}
