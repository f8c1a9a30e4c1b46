// Reading the session journal for the report, matching it to a run log, and adding the
// points it priced beyond the log's summaries.
#include "report/run_journal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/journal_format.h"
#include "report/run_files.h"

namespace designopt {

namespace {

// The journal format's refusal, for a resume, said of the file the report reads.
std::string reportRefusal(std::string refusal, const std::string& name) {
  // A journal cut off inside its header: designopt's words for it are about resuming.
  if (refusal.rfind("Nothing to resume: ", 0) == 0) return name + " holds nothing of a run yet";
  const std::string prefix = "Cannot resume: ";
  if (refusal.rfind(prefix, 0) == 0) refusal.erase(0, prefix.size());
  while (!refusal.empty() && (refusal.back() == '\n' || refusal.back() == '.')) refusal.pop_back();
  const std::size_t at = refusal.find(kJournalFileName);
  if (at != std::string::npos) refusal.replace(at, std::strlen(kJournalFileName), name);
  return refusal;
}

std::string damagedAt(const std::string& name, int line) {
  return name + " is damaged at line " + std::to_string(line);
}

// A point of the log (written with "%lf") and the exact design the journal priced.
bool samePricing(const PricedPoint& logged, const JournalPricing& priced) {
  if (logged.x.size() != priced.x.size()) return false;
  const auto close = [](double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
  };
  for (std::size_t j = 0; j < priced.x.size(); ++j) {
    if (!close(logged.x[j], priced.x[j])) return false;
  }
  return close(logged.cost, priced.cost);
}

// Byte offset of the start of each line (line k + 1 starts at offsets[k]).
std::vector<std::size_t> lineOffsets(const std::string& text) {
  std::vector<std::size_t> offsets{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') offsets.push_back(i + 1);
  }
  return offsets;
}

// The number of the iteration whose pricings the log has not summarised yet.
int iterationInProgress(const DesignRecord& d) {
  if (const IterationRecord* it = unsummarisedIteration(d)) return it->number;
  return d.iterations.empty() ? 1 : d.iterations.back().number + 1;
}

// Puts the journal's pricings that the log has not summarised into the design, in
// place of what the log holds of them (the added points of an iteration cut short).
void addPricingsInProgress(DesignRecord& d, const std::vector<JournalPricing>& costed) {
  const IterationRecord* open = unsummarisedIteration(d);
  std::size_t summarisedCount = 0;
  std::size_t openCount = 0;
  for (const PricedPoint& p : d.priced) {
    if (open != nullptr && p.iteration == open->number) {
      ++openCount;
    } else {
      ++summarisedCount;
    }
  }
  // The log may be ahead of the journal it was read after: nothing then to add.
  if (costed.size() < summarisedCount + openCount || costed.size() == summarisedCount) return;
  for (std::size_t i = 0; i < summarisedCount; ++i) {
    if (!samePricing(d.priced[i], costed[i])) return;
  }
  // Every design must be one of the design's variables (a journal edited by hand may
  // hold another).
  for (std::size_t i = summarisedCount; i < costed.size(); ++i) {
    if (costed[i].x.size() != static_cast<std::size_t>(d.n)) return;
  }
  d.priced.resize(summarisedCount);
  const int iteration = iterationInProgress(d);
  for (std::size_t i = summarisedCount; i < costed.size(); ++i) {
    PricedPoint p;
    p.iteration = iteration;
    p.number = static_cast<int>(i) + 1;
    p.x = costed[i].x;
    p.cost = costed[i].cost;
    p.kind = PointKind::InProgress;
    p.feasibility = Feasibility::Unknown;
    p.outsideRanges = variablesOutsideRanges(d, p.x);
    d.priced.push_back(p);
  }
}

}  // namespace

bool readRunJournal(const std::string& bytes, const std::string& name, RunJournal& journal,
                    std::string& refusal) {
  journal = RunJournal{};
  // The designopt that wrote the journal, from its second line: the report reads any
  // designopt's journal of its format.
  const std::size_t first = bytes.find('\n');
  const std::size_t second = first == std::string::npos ? first : bytes.find('\n', first + 1);
  std::string writer =
      second == std::string::npos ? "" : bytes.substr(first + 1, second - first - 1);
  if (writer.rfind("designopt ", 0) == 0) writer.erase(0, std::strlen("designopt "));
  ParsedJournal parsed;
  std::string why;
  if (!parseJournal(bytes, writer, parsed, why)) {
    refusal = reportRefusal(why, name);
    return false;
  }
  journal.writer = "designopt " + writer;
  journal.finished = parsed.finished;
  journal.size = parsed.completeSize;

  for (const JournalRecord& r : parsed.records) {
    JournalOpening* opening = journal.openings.empty() ? nullptr : &journal.openings.back();
    if (r.kind == "log-open") {
      JournalOpening o;
      if (!parseLogOpen(r.text, o.startSize, o.logName)) {
        refusal = damagedAt(name, r.line);
        return false;
      }
      journal.openings.push_back(o);
    } else if (r.kind == "log-flush" && opening != nullptr) {
      long produced = 0;
      std::string hash;
      if (!parseLogFlush(r.text, produced, hash)) {
        refusal = damagedAt(name, r.line);
        return false;
      }
      opening->flushes.emplace_back(produced, hash);
    } else if (r.kind == "design" || r.kind == "cut-list") {
      JournalPricing pricing;
      CutList list;
      const bool read = r.kind == "design" ? parseDesignRecord(r.text, pricing.x)
                                           : parseCutListRecord(r.text, list);
      // A design is priced, and a cut made, only in a design the run logs.
      if (!read || opening == nullptr) {
        refusal = damagedAt(name, r.line);
        return false;
      }
      if (r.kind == "design") {
        opening->pricings.push_back(pricing);
      } else {
        opening->cutList = list;
      }
      opening->atCutList = r.kind == "cut-list";
    } else if (r.kind == "cost" && opening != nullptr && !opening->pricings.empty() &&
               !opening->pricings.back().costed) {
      // "not-found" and "no-cost": the same design is priced again.
      JournalPricing& pricing = opening->pricings.back();
      pricing.costed = r.text != "not-found" && r.text != "no-cost" &&
                       parseExactNumber(r.text, pricing.cost);
    } else if ((r.kind == "answer" || r.kind == "key") && opening != nullptr) {
      // An answer that is no number leaves the run at the cut list: it asks again.
      if (r.text != "int not-a-number") opening->atCutList = false;
    }
  }
  return true;
}

JournalMatch matchJournalToLog(const RunJournal& journal, const std::string& logName,
                               const std::string& logBytes, std::string& why) {
  const std::string name = fileNameOf(logName);
  std::vector<std::string> others;
  bool named = false;
  for (const JournalOpening& o : journal.openings) {
    if (o.logName != name) {
      if (std::find(others.begin(), others.end(), o.logName) == others.end()) {
        others.push_back(o.logName);
      }
      continue;
    }
    named = true;
    const long size = static_cast<long>(logBytes.size());
    if (size < o.startSize) {
      why = "the run log " + name + " is shorter than when the run opened it";
      return JournalMatch::OtherRun;
    }
    // The last flush the log is long enough for; none yet: nothing written so far.
    long produced = 0;
    std::string hash = checksumText(kChecksumStart);
    for (const auto& [bytes, sum] : o.flushes) {
      if (o.startSize + bytes > size) break;
      produced = bytes;
      hash = sum;
    }
    const std::uint64_t actual =
        checksum(kChecksumStart, logBytes.substr(static_cast<std::size_t>(o.startSize),
                                                 static_cast<std::size_t>(produced)));
    if (checksumText(actual) != hash) {
      why = "the run log " + name + " does not hold what the run wrote to it";
      return JournalMatch::OtherRun;
    }
  }
  if (named) return JournalMatch::SameRun;
  if (journal.openings.empty()) {
    if (!journal.finished) return JournalMatch::NotOpened;
    why = "its run opened no run log";
    return JournalMatch::OtherRun;
  }
  why = "its run wrote ";
  for (std::size_t k = 0; k < others.size(); ++k) {
    why += (k == 0 ? "" : k + 1 == others.size() ? " and " : ", ") + others[k];
  }
  why += ", not " + name;
  return JournalMatch::OtherRun;
}

void addJournalProgress(RunLogRecord& record, const std::string& logName,
                        const std::string& logBytes, const RunJournal& journal,
                        RunProgress& progress) {
  progress.fromJournal = true;
  progress.finished = journal.finished;
  progress.journalBytes = journal.size;
  const std::string name = fileNameOf(logName);
  const std::vector<std::size_t> offsets = lineOffsets(logBytes);
  const auto headerOffset = [&](const DesignRecord& d) {
    const std::size_t line = static_cast<std::size_t>(std::max(d.line, 1)) - 1;
    return line < offsets.size() ? offsets[line] : logBytes.size();
  };
  const bool live = !journal.finished && !journal.openings.empty();
  if (live && journal.openings.back().logName != name) {
    progress.elsewhere = journal.openings.back().logName;
  }

  std::size_t nextDesign = 0;
  for (std::size_t k = 0; k < journal.openings.size(); ++k) {
    const JournalOpening& o = journal.openings[k];
    if (o.logName != name) continue;
    // The design this opening wrote: the log's first from where the log then ended.
    std::size_t d = nextDesign;
    while (d < record.designs.size() &&
           headerOffset(record.designs[d]) < static_cast<std::size_t>(o.startSize)) {
      ++d;
    }
    if (d >= record.designs.size()) break;  // its header is not in the log yet
    nextDesign = d + 1;
    DesignRecord& design = record.designs[d];
    std::vector<JournalPricing> costed;
    for (const JournalPricing& p : o.pricings) {
      if (p.costed) costed.push_back(p);
    }
    addPricingsInProgress(design, costed);
    if (!live || k + 1 != journal.openings.size()) continue;

    // The run's current design, and what the run is at there.
    progress.currentDesign = static_cast<int>(d);
    progress.currentIteration = design.iterations.empty() ? 1 : design.iterations.back().number;
    for (const PricedPoint& p : design.priced) {
      progress.currentIteration = std::max(progress.currentIteration, p.iteration);
    }
    if (!o.pricings.empty() && !o.pricings.back().costed) {
      progress.pricing = true;
      progress.pricingX = o.pricings.back().x;
    }
    if (o.atCutList && o.cutList.n == design.n) {
      progress.atCutList = true;
      progress.cutList = o.cutList;
      progress.listedPoints.assign(o.cutList.values.size(), {});
      for (std::size_t e = 0; e < o.cutList.values.size(); ++e) {
        for (std::size_t i = 0; i < costed.size(); ++i) {
          if (costed[i].cost == o.cutList.values[e]) {
            progress.listedPoints[e].push_back(static_cast<int>(i) + 1);
          }
        }
      }
    }
  }
}

}  // namespace designopt
