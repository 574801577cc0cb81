#include "host/diff.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kvhost {

namespace {

struct Line {
  std::string text;  // with its line end, if any
  bool has_end() const { return !text.empty() && text.back() == '\n'; }
};

std::vector<Line> Split(const std::string& s) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::size_t end = nl == std::string::npos ? s.size() : nl + 1;
    lines.push_back({s.substr(start, end - start)});
    start = end;
  }
  return lines;
}

enum class Op { Keep, Del, Add };
struct Edit {
  Op op;
  std::size_t a, b;  // index into old (Keep, Del) and new (Keep, Add)
};

// Myers' greedy shortest edit script. The stored frontiers cost O(D^2) memory, where D is the
// number of changed lines; installation files differ in a few lines, so this stays small.
std::vector<Edit> Script(const std::vector<Line>& a, const std::vector<Line>& b) {
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  const long max = n + m;
  std::vector<long> v(2 * static_cast<std::size_t>(max) + 2, 0);
  std::vector<std::vector<long>> trace;
  const long off = max + 1;
  long found_d = -1;
  for (long d = 0; d <= max && found_d < 0; ++d) {
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      long x;
      if (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) x = v[off + k + 1];
      else x = v[off + k - 1] + 1;
      long y = x - k;
      while (x < n && y < m && a[x].text == b[y].text) { ++x; ++y; }
      v[off + k] = x;
      if (x >= n && y >= m) { found_d = d; break; }
    }
  }
  std::vector<Edit> edits;
  long x = n, y = m;
  for (long d = found_d; d > 0; --d) {
    const std::vector<long>& pv = trace[d];
    long k = x - y;
    long prev_k = (k == -d || (k != d && pv[off + k - 1] < pv[off + k + 1])) ? k + 1 : k - 1;
    long prev_x = pv[off + prev_k], prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) { --x; --y; edits.push_back({Op::Keep, std::size_t(x), std::size_t(y)}); }
    if (x == prev_x) { --y; edits.push_back({Op::Add, std::size_t(x), std::size_t(y)}); }
    else { --x; edits.push_back({Op::Del, std::size_t(x), std::size_t(y)}); }
  }
  while (x > 0 && y > 0) { --x; --y; edits.push_back({Op::Keep, std::size_t(x), std::size_t(y)}); }
  std::reverse(edits.begin(), edits.end());
  return edits;
}

void Emit(std::string& out, char mark, const Line& line) {
  out += mark;
  std::string t = line.text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (!t.empty() && t.back() == '\r') t.pop_back();
  out += t;
  out += '\n';
  if (!line.has_end()) out += "\\ No newline at end of file\n";
}

std::string Range(std::size_t start, std::size_t count) {
  // A range of no lines names the line before it, as diff -u does.
  char buf[48];
  if (count == 1) std::snprintf(buf, sizeof buf, "%zu", start + 1);
  else std::snprintf(buf, sizeof buf, "%zu,%zu", count == 0 ? start : start + 1, count);
  return buf;
}

enum class Ends { None, Lf, CrLf, Mixed };

// How the lines of text end: all LF, all CR LF, both, or no line end at all.
Ends EndsOf(const std::string& text) {
  bool lf = false, crlf = false;
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
  return lf && crlf ? Ends::Mixed : crlf ? Ends::CrLf : lf ? Ends::Lf : Ends::None;
}

// text with every CR LF as LF.
std::string LfOnly(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

std::string FileDiff(const std::string& old_text, const std::string& new_text, const std::string& name,
                     const std::string& old_label, const std::string& new_label) {
  if (old_text == new_text) return "";
  Ends before = EndsOf(old_text), after = EndsOf(new_text);
  if (old_text.empty() || before == after || before == Ends::None || after == Ends::None)
    return UnifiedDiff(old_text, new_text, old_label, new_label);
  const char* become = after == Ends::CrLf ? "CR LF" : after == Ends::Lf ? "LF" : "a mix of CR LF and LF";
  return name + ": line ends become " + become + "\n" +
         UnifiedDiff(LfOnly(old_text), LfOnly(new_text), old_label, new_label);
}

std::string UnifiedDiff(const std::string& old_text, const std::string& new_text,
                        const std::string& old_label, const std::string& new_label, int context) {
  if (old_text == new_text) return "";
  std::vector<Line> a = Split(old_text), b = Split(new_text);
  std::vector<Edit> e = Script(a, b);
  std::string out = "--- " + old_label + "\n+++ " + new_label + "\n";
  const std::size_t ctx = static_cast<std::size_t>(std::max(context, 0));
  std::size_t i = 0;
  while (i < e.size()) {
    if (e[i].op == Op::Keep) { ++i; continue; }
    // A hunk: from ctx kept lines before the first change through ctx kept lines after the
    // last change that is closer than 2 * ctx kept lines to the one before it.
    std::size_t begin = i >= ctx ? i - ctx : 0;
    while (begin < i && e[begin].op != Op::Keep) ++begin;
    std::size_t end = i;
    for (;;) {
      while (end < e.size() && e[end].op != Op::Keep) ++end;
      std::size_t keep = end;
      while (keep < e.size() && e[keep].op == Op::Keep) ++keep;
      if (keep < e.size() && keep - end <= 2 * ctx) { end = keep; continue; }
      end = std::min(end + ctx, keep);
      break;
    }
    std::size_t a_start = e[begin].a, b_start = e[begin].b, a_count = 0, b_count = 0;
    for (std::size_t k = begin; k < end; ++k) {
      if (e[k].op != Op::Add) ++a_count;
      if (e[k].op != Op::Del) ++b_count;
    }
    out += "@@ -" + Range(a_start, a_count) + " +" + Range(b_start, b_count) + " @@\n";
    for (std::size_t k = begin; k < end; ++k) {
      if (e[k].op == Op::Keep) Emit(out, ' ', a[e[k].a]);
      else if (e[k].op == Op::Del) Emit(out, '-', a[e[k].a]);
      else Emit(out, '+', b[e[k].b]);
    }
    i = end;
  }
  return out;
}

}  // namespace kvhost
