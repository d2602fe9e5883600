#include "src/grouper/rule_book.h"

#include "src/grouper/classification/cmg_table_gg.h"
#include "src/grouper/classification/cmg_table_weighted.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"

namespace rehabcmg {
namespace {

using classification::bound_of;
using classification::CmgBound;

// The tables in the form the searches read, built at compile time.
constexpr auto kIcd9 = tiering::build_single_code_index(std::span(tiering::icd9_tier_rows));
constexpr auto kIcd10 = tiering::build_single_code_index(std::span(tiering::icd10_tier_rows));
constexpr auto kIcd10Companions = tiering::build_companion_index(
    std::span(tiering::icd10_pair_rows), std::span(tiering::icd10_conditional_rows));

constexpr auto kWeightedCmgs = classification::build_cmg_index(
    std::span(classification::cmg_table_weighted),
    [](const classification::WeightedCmgRow& row) { return bound_of(row.cognitive_low, row.cognitive_high); },
    [](const classification::WeightedCmgRow& row) { return bound_of(row.age_low, row.age_high); });
constexpr auto kSectionGgCmgs = classification::build_cmg_index(
    std::span(classification::cmg_table_gg),
    [](const classification::GgCmgRow&) { return CmgBound{false, 0, 0}; },
    [](const classification::GgCmgRow& row) { return bound_of(row.age_low, row.age_high); });

static_assert(static_cast<int>(CodeSystem::icd9_cm) == 0 && static_cast<int>(CodeSystem::icd10_cm) == 1);
static_assert(static_cast<int>(Scoring::weighted) == 0 && static_cast<int>(Scoring::section_gg) == 1);

constexpr RuleBook kRuleBook{
    date_bands,
    {{tiering::table_of(kIcd9), {}}, {tiering::table_of(kIcd10), tiering::table_of(kIcd10Companions)}},
    {classification::table_of(kWeightedCmgs), classification::table_of(kSectionGgCmgs)},
};

// The ranges each scoring's CMG table answers for: weighted motor scores in
// tenths of a point, cognitive scores and ages; Section GG motor scores at ten
// times the whole-point score (no cognitive score).
constexpr classification::CmgDomain kCmgDomains[] = {
    {120, 840, 5, 35, 0, 140},
    {180, 1040, 0, 0, 0, 140},
};

// Every band's rule set finds exactly one CMG row for every score and age in
// its table's domain.
constexpr bool every_band_has_its_cmg_rows(const RuleBook& book) {
  for (const DateBand& band : book.bands) {
    if (!classification::cmg_rows_partition(book.cmg_table(band.scoring), band.rule_set,
                                            kCmgDomains[static_cast<int>(band.scoring)])) {
      return false;
    }
  }
  return true;
}
static_assert(every_band_has_its_cmg_rows(kRuleBook));

}  // namespace

const RuleBook& rule_book() { return kRuleBook; }

}  // namespace rehabcmg
