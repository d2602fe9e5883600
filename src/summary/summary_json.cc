/*
 * Turns an Accumulator's counts into the summary JSON in one pass through a JsonWriter that fills
 * the caller's buffer. SummaryWriter builds a ShownCounts from the counts and min_cell and takes
 * the derived figures from it. Each count goes through count(), which writes null wherever
 * ShownCounts hides it. write() emits the top-level members in a fixed order, and each write_*
 * section opens and closes its own objects and arrays. Lists leave out zero cells but keep hidden
 * ones, written as null.
 */
#include "src/summary/summary_json.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "src/grouper/date_bands.h"
#include "src/grouper/return_code_text.h"
#include "src/summary/json_writer.h"
#include "src/summary/shown_counts.h"

namespace rehabcmg::summary {
namespace {

// Indexed by input kind: list_of labels cell k of by_input_kind with kInputKindNames[k], so this
// order has to follow the order of those cells.
constexpr std::string_view kInputKindNames[kInputKinds] = {"record", "XML document", "table row", "items",
                                                                  "grouped row"};

class SummaryWriter {
 public:
  SummaryWriter(const Accumulator& accumulator, std::int64_t min_cell, char* out, std::size_t size)
      : shown_(accumulator.counts(), min_cell),
        c_(accumulator.counts()),
        d_(shown_.derived()),
        weights_(accumulator.weights()),
        min_cell_(min_cell),
        json_(out, size) {}

  // Within assessments, read and grouped come from the raw counts and not_grouped from the derived
  // figures; each passes through count(), so each can be null on its own.
  std::size_t write() {
    json_.begin_object();
    json_.key("format");
    json_.integer(kSummaryFormat);
    json_.key("library_version");
    json_.string(rehabcmg_version());
    json_.key("suppressed_below");
    json_.integer(min_cell_);
    json_.key("assessments");
    json_.begin_object();
    count("read", c_.read);
    count("grouped", c_.grouped);
    count("not_grouped", d_.not_grouped);
    json_.end_object();
    write_sources();
    write_kinds_and_codes();
    write_messages();
    write_dates();
    write_groups();
    write_distributions();
    write_checks();
    write_weights();
    json_.end_object();
    return json_.finish();
  }

 private:
  // A count of the summary, or null when it is hidden.
  void count(std::string_view name, const std::int64_t& cell) {
    json_.key(name);
    if (shown_.hidden(cell)) {
      json_.raw("null");
    } else {
      json_.integer(cell);
    }
  }
  void text(std::string_view name, std::string_view value) {
    json_.key(name);
    json_.string(value);
  }
  void number(std::string_view name, std::int64_t value) {
    json_.key(name);
    json_.integer(value);
  }
  void members(const StayCount& s) {
    count("assessments", s.assessments);
    count("grouped", s.grouped);
  }
  void tiers(const std::array<std::int64_t, kTierCount>& by_tier) {
    json_.key("tiers");
    json_.begin_object();
    for (int t = 0; t < kTierCount; ++t) count(kTierLetters.substr(static_cast<std::size_t>(t), 1), by_tier[t]);
    json_.end_object();
  }
  // The weighted stays, their weight sum and the case-mix index.
  void members(const WeightSum& w) {
    count("weighted_stays", w.stays);
    // shown needs stays above 0 because the index divides by stays. Zero stays keep their weight
    // sum, since zero is never hidden. A hidden nonzero stay count makes both the sum and the
    // index null.
    const bool shown = w.stays > 0 && !shown_.hidden(w.stays);
    json_.key("weight_sum");
    if (shown || w.stays == 0) {
      json_.decimal(w.micro, 6);
    } else {
      json_.raw("null");
    }
    json_.key("case_mix_index");
    if (shown) {
      // Rounded half up to 4 decimals from the exact sum, in one step.
      json_.decimal((w.micro + 50 * w.stays) / (100 * w.stays) * 100, 4);
    } else {
      json_.raw("null");
    }
  }

  // list_of skips a cell only when it is zero by these tests, so a small nonzero cell is still
  // listed with its count as null.
  static bool empty(const StayCount& s) { return s.assessments == 0; }
  static bool empty(const WeightSum& w) { return w.stays == 0; }
  static bool empty(std::int64_t n) { return n == 0; }

  void month_label(int month) {
    char name[8];
    month_name(month, name);
    text("month", name);
  }

  // A list of the cells with assessments, each labelled by label(index); a
  // plain count is written as `member`.
  template <typename Cell, std::size_t N, typename Label>
  void list_of(std::string_view name, const std::array<Cell, N>& cells, Label label, std::string_view member = "") {
    json_.key(name);
    json_.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (empty(cells[i])) continue;
      json_.element();
      json_.begin_object();
      label(static_cast<int>(i));
      // Chosen at compile time: a bare int64 cell is written as one count under `member`, and any
      // other cell type goes through the members() overload for that type.
      if constexpr (std::is_same_v<Cell, std::int64_t>) {
        count(member, cells[i]);
      } else {
        members(cells[i]);
      }
      json_.end_object();
    }
    json_.end_array();
  }

  void source_counts(const SourceCount& s) {
    count("read", s.read);
    count("grouped", s.grouped);
    count("not_grouped", s.not_grouped);
  }

  // The assessments of each input named, those of the rest together.
  void write_sources() {
    const SourceTally& sources = c_.sources;
    number("source_count", sources.source_count());
    // order holds kept slot positions so they can be sorted without moving the tally. The
    // comparison uses the source index each slot stands for, so by_source comes out in ascending
    // source index, whatever order the sources were kept in.
    std::array<std::size_t, kKeptSources> order{};
    for (std::size_t i = 0; i < sources.kept(); ++i) order[i] = i;
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sources.kept()),
              [&](std::size_t a, std::size_t b) { return sources.index(a) < sources.index(b); });
    json_.key("by_source");
    json_.begin_array();
    for (std::size_t i = 0; i < sources.kept(); ++i) {
      json_.element();
      json_.begin_object();
      number("source", sources.index(order[i]));
      text("name", sources.name(order[i]));
      source_counts(sources.counts(order[i]));
      json_.end_object();
    }
    json_.end_array();
    json_.key("other_sources");
    json_.begin_object();
    number("sources", sources.source_count() - static_cast<std::int64_t>(sources.kept()));
    source_counts(sources.other());
    json_.end_object();
  }

  void write_kinds_and_codes() {
    list_of("by_input_kind", c_.by_input_kind, [&](int k) { text("input_kind", kInputKindNames[k]); }, "assessments");
    list_of(
        "by_return_code", c_.by_return_code,
        [&](int code) {
          const bool known = code < kReturnCodeSlots - 1;  // the last slot: a number no code has
          json_.key("return_code");
          if (known) {
            json_.integer(code);
          } else {
            json_.raw("null");
          }
          // The overflow slot gets return_code_text(-1), while its return_code key is null.
          text("text", return_code_text(known ? code : -1));
        },
        "assessments");
  }

  void write_messages() {
    const MessageTally& m = c_.messages;
    json_.key("unusable_messages");
    json_.begin_object();
    number("kept_distinct", static_cast<std::int64_t>(kKeptMessages));
    json_.key("messages");
    json_.begin_array();
    // Only the messages that ShownCounts lets through are listed, in its order. Their counts are
    // written with integer() rather than count(), so none is nulled here.
    for (std::size_t i = 0; i < shown_.messages_shown(); ++i) {
      const std::size_t at = shown_.message(i);
      json_.element();
      json_.begin_object();
      text("message", m.text(at));
      json_.key("assessments");
      json_.integer(m.count(at));
      json_.end_object();
    }
    json_.end_array();
    json_.key("other_messages");
    const std::int64_t other = shown_.other_messages();
    // Null when ShownCounts hides the messages, or when the pooled rest is between 1 and min_cell
    // - 1; 0 is written as 0. With min_cell 11, a rest of 7 becomes null and 12 stays 12.
    if (shown_.messages_hidden() || (other > 0 && other < min_cell_)) {
      json_.raw("null");
    } else {
      json_.integer(other);
    }
    json_.end_object();
  }

  void write_dates() {
    list_of("by_rule_set", c_.by_rule_set, [&](int r) {
      // A slot below kRuleSetCount is labelled with its date band's version; kRuleSetNone gives
      // "none" and any other slot "unrecognised".
      text("rule_set", r < kRuleSetCount ? date_bands[r].version : r == kRuleSetNone ? "none" : "unrecognised");
    });
    json_.key("by_discharge_month");
    json_.begin_object();
    list_of("months", c_.by_month, [&](int month) { month_label(month); });
    json_.key("unknown");
    json_.begin_object();
    members(c_.month_unknown);
    json_.end_object();
    json_.key("outside");
    json_.begin_object();
    members(c_.month_outside);
    json_.end_object();
    json_.end_object();
    list_of("by_fiscal_year", c_.by_fiscal_year, [&](int year) { number("fiscal_year", kFirstFiscalYear + year); });
  }

  // Writes 0 to 99 as two zero-padded digits, so 5 becomes "05". The view points into `buffer`, so
  // a caller that reuses one buffer must write each name before it makes the next.
  static std::string_view ric_name(int ric, char (&buffer)[3]) {
    buffer[0] = static_cast<char>('0' + ric / 10);
    buffer[1] = static_cast<char>('0' + ric % 10);
    buffer[2] = '\0';
    return {buffer, 2};
  }

  void write_groups() {
    json_.key("by_tier");
    json_.begin_object();
    for (int t = 0; t < kTierCount; ++t) count(kTierLetters.substr(static_cast<std::size_t>(t), 1), d_.tier[t]);
    json_.end_object();
    json_.key("by_ric");
    json_.begin_array();
    char ric[3];
    // RIC slots are read from 1, so slot 0 is never listed. A RIC with no derived stays is left
    // out; a hidden one is listed with null.
    for (int r = 1; r <= kRicCount; ++r) {
      if (d_.ric[r] == 0) continue;
      json_.element();
      json_.begin_object();
      text("ric", ric_name(r, ric));
      count("stays", d_.ric[r]);
      tiers(d_.ric_tier[r]);
      json_.end_object();
    }
    json_.end_array();
    json_.key("by_cmg");
    json_.begin_array();
    for (int cmg = 0; cmg < kCmgCount; ++cmg) {
      if (d_.cmg[cmg] == 0) continue;
      json_.element();
      json_.begin_object();
      text("cmg", cmg_name(cmg));
      json_.key("ric");
      if (cmg_ric(cmg) == 0) {
        json_.raw("null");
      } else {
        json_.string(ric_name(cmg_ric(cmg), ric));
      }
      count("stays", d_.cmg[cmg]);
      tiers(c_.by_cmg_tier[cmg]);
      json_.end_object();
    }
    json_.end_array();
    count("unrecognised_results", c_.unrecognised_results);
  }

  // One histogram: the bins with stays, then those outside the bins.
  template <std::size_t N>
  void bins(const std::array<std::int64_t, N>& counts, std::string_view from_name, int width, bool with_to) {
    json_.key("bins");
    json_.begin_array();
    // The last of the N slots holds the values outside the bins, so the loop stops one short. Bin
    // b runs from b*width to (b+1)*width: with width 5, bin 2 runs from 10 to 15.
    for (std::size_t b = 0; b + 1 < N; ++b) {
      if (counts[b] == 0) continue;
      json_.element();
      json_.begin_object();
      number(from_name, static_cast<std::int64_t>(b) * width);
      if (with_to) number("to", static_cast<std::int64_t>(b + 1) * width);
      count("stays", counts[b]);
      json_.end_object();
    }
    json_.end_array();
    count("outside", counts[N - 1]);
  }

  void write_distributions() {
    json_.key("motor_score");
    json_.begin_object();
    number("bin_width", kMotorBinWidth);
    json_.key("scorings");
    json_.begin_array();
    char ric[3];
    for (int s = 0; s < kScorings; ++s) {
      json_.element();
      json_.begin_object();
      text("scoring", s == 0 ? "weighted" : "section GG");
      json_.key("by_ric");
      json_.begin_array();
      for (int r = 1; r <= kRicCount; ++r) {
        if (d_.motor_ric[s][r] == 0) continue;
        json_.element();
        json_.begin_object();
        text("ric", ric_name(r, ric));
        count("stays", d_.motor_ric[s][r]);
        bins(c_.motor[s][r], "from", kMotorBinWidth, true);
        json_.end_object();
      }
      json_.end_array();
      json_.end_object();
    }
    json_.end_array();
    json_.end_object();
    json_.key("cognitive_score");
    json_.begin_object();
    bins(c_.cognitive, "score", 1, false);
    json_.end_object();
    json_.key("age");
    json_.begin_object();
    bins(c_.age, "age", 1, false);
    json_.end_object();
  }

  void write_checks() {
    json_.key("checks");
    json_.begin_object();
    count("checked", c_.checked);
    count("with_warnings", c_.with_warnings);
    count("warnings", c_.warnings);
    list_of("by_kind", c_.by_warning_kind, [&](int k) { text("kind", k < kWarningKinds ? checks::kKinds[k] : "other"); },
            "warnings");
    list_of("by_item", c_.by_warning_item, [&](int i) { text("item", i < kFieldCount ? xml_field_map[i].name : "other"); },
            "warnings");
    json_.end_object();
  }

  void write_weights() {
    json_.key("weights");
    // With no weight table the whole weights member is null, not an object of zeros.
    if (weights_ == nullptr) {
      json_.raw("null");
      return;
    }
    json_.begin_object();
    text("key", weights_->key() == WeightKey::rule_set      ? "rule_set"
                : weights_->key() == WeightKey::fiscal_year ? "fiscal_year"
                                                            : "none");
    number("rows", weights_->rows());
    number("rows_of_other_cmgs", weights_->rows_unused());
    members(c_.weighted);
    count("missing_weights", c_.missing_weights);
    json_.key("missing");
    json_.begin_array();
    for (int cmg = 0; cmg < kCmgCount; ++cmg) {
      for (int t = 0; t < kTierCount; ++t) {
        if (c_.missing_weight[cmg][t] == 0) continue;
        json_.element();
        json_.begin_object();
        text("cmg", cmg_name(cmg));
        text("tier", kTierLetters.substr(static_cast<std::size_t>(t), 1));
        count("stays", c_.missing_weight[cmg][t]);
        json_.end_object();
      }
    }
    json_.end_array();
    char ric[3];
    // The label calls share one ric buffer; each name is written before the next one is made.
    list_of("by_ric", c_.weighted_by_ric, [&](int r) { text("ric", ric_name(r, ric)); });
    list_of("by_discharge_month", c_.weighted_by_month, [&](int month) { month_label(month); });
    list_of("by_fiscal_year", c_.weighted_by_fiscal_year,
                  [&](int year) { number("fiscal_year", kFirstFiscalYear + year); });
    json_.end_object();
  }

  // Declared before d_ because d_ is bound to shown_.derived() in the initializer list, which runs
  // in declaration order. If shown_ were declared after d_, d_ would be bound to an object not yet
  // built.
  ShownCounts shown_;
  const Counts& c_;
  const Derived& d_;
  const WeightTable* weights_;
  std::int64_t min_cell_;
  JsonWriter json_;
};

}  // namespace

std::size_t write_summary_json(const Accumulator& accumulator, std::int64_t min_cell, char* out, std::size_t size) {
  // A min_cell of 0 or less falls back to kDefaultMinCell, 11.
  return SummaryWriter(accumulator, min_cell <= 0 ? kDefaultMinCell : min_cell, out, size).write();
}

}  // namespace rehabcmg::summary
