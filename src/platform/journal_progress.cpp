// The "design" and "cut-list" records: their texts, and recording or checking them.
#include "platform/journal_progress.h"

#include <cstdlib>
#include <sstream>

#include "platform/journal_format.h"
#include "platform/session_journal.h"

namespace designopt {

namespace {

// Adds each value as two fields, "%.17g" then "%a", with a blank before each unless text is still
// empty.
void appendNumbers(std::string& text, const std::vector<double>& values) {
  for (const double v : values) {
    if (!text.empty()) text += ' ';
    text += exactNumberText(v);
  }
}

// Splits on any run of whitespace, so repeated blanks give no empty fields.
std::vector<std::string> fieldsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// The number written as "%.17g %a" at fields[at], from its exact bits at fields[at + 1].
bool exactAt(const std::vector<std::string>& fields, std::size_t at, double& value) {
  // Only the second field of the pair, the exact bits, is parsed; the %.17g field is skipped.
  return at + 1 < fields.size() && parseExactNumber(fields[at + 1], value);
}

bool exactRun(const std::vector<std::string>& fields, std::size_t& at, std::size_t count,
              std::vector<double>& values) {
  // Each value takes two fields, so at advances by 2; on failure the values not yet read stay
  // zero.
  values.assign(count, 0.0);
  for (std::size_t k = 0; k < count; ++k, at += 2) {
    if (!exactAt(fields, at, values[k])) return false;
  }
  return true;
}

bool wholeCount(const std::string& field, int& count) {
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  // Accepts only a whole decimal field from 0 to 100000.
  if (end == field.c_str() || *end != '\0' || v < 0 || v > 100000) return false;
  count = static_cast<int>(v);
  return true;
}

// Records `text` as a `kind` record, or checks it against the replayed record.
void recordOrCheck(const char* kind, const std::string& text) {
  // When replaying, nothing is written again; a different text goes to replayDiverged with what
  // this run would have written.
  if (const JournalRecord* r = replayNext(kind)) {
    if (r->text != text) replayDiverged(*r, std::string("the ") + kind + " " + text);
    return;
  }
  recordEntry(kind, text);
}

}  // namespace

std::string designRecordText(const std::vector<double>& x) {
  std::string text;
  appendNumbers(text, x);
  return text;
}

bool parseDesignRecord(const std::string& text, std::vector<double>& x) {
  const std::vector<std::string> fields = fieldsOf(text);
  // A design is pairs of fields, one per coordinate; an odd count or no fields at all is refused.
  if (fields.empty() || fields.size() % 2 != 0) return false;
  std::size_t at = 0;
  return exactRun(fields, at, fields.size() / 2, x);
}

std::string cutListRecordText(const CutList& list) {
  // Begins with n and the number of values; lower and upper bounds follow interleaved, one pair
  // per coordinate.
  std::string text = std::to_string(list.n) + " " + std::to_string(list.values.size());
  for (std::size_t j = 0; j < list.lower.size() && j < list.upper.size(); ++j) {
    appendNumbers(text, {list.lower[j], list.upper[j]});
  }
  appendNumbers(text, list.coefs);
  appendNumbers(text, {list.modelMin});
  appendNumbers(text, list.values);
  return text;
}

bool parseCutListRecord(const std::string& text, CutList& list) {
  const std::vector<std::string> fields = fieldsOf(text);
  int np = 0;
  if (fields.size() < 2 || !wholeCount(fields[0], list.n) || !wholeCount(fields[1], np) ||
      list.n < 1 || list.n > 100) {
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(list.n);
  // The count of terms of a full quadratic in n variables: n=2 gives 6.
  const std::size_t m = (n + 1) * (n + 2) / 2;
  // Every count must be exact: for n=2 and 3 values, 2 + 2*(4 + 6 + 1 + 3) = 30 fields.
  if (fields.size() != 2 + 2 * (2 * n + m + 1 + static_cast<std::size_t>(np))) return false;
  std::size_t at = 2;
  std::vector<double> frame;
  if (!exactRun(fields, at, 2 * n, frame)) return false;
  list.lower.clear();
  list.upper.clear();
  for (std::size_t j = 0; j < n; ++j) {
    list.lower.push_back(frame[2 * j]);
    list.upper.push_back(frame[2 * j + 1]);
  }
  std::vector<double> minimum;
  if (!exactRun(fields, at, m, list.coefs) || !exactRun(fields, at, 1, minimum)) return false;
  list.modelMin = minimum[0];
  return exactRun(fields, at, static_cast<std::size_t>(np), list.values);
}

bool journalTakesProgress() {
  const JournalMode mode = journalMode();
  // Only these two modes record or check progress; in any other mode design and cut-list calls do
  // nothing.
  return mode == JournalMode::Recording || mode == JournalMode::Replaying;
}

void journalPricedDesign(const std::vector<double>& x) {
  if (!journalTakesProgress()) return;
  recordOrCheck("design", designRecordText(x));
}

void journalCutList(const CutList& list) {
  if (!journalTakesProgress()) return;
  recordOrCheck("cut-list", cutListRecordText(list));
}

}  // namespace designopt
