// What the exported summary handles hold: weights read once, and an
// accumulator with the weights it was made with, so that summaries made with
// different weights are never merged.
#pragma once

#include "rehabcmg/rehabcmg.h"
#include "src/summary/accumulator.h"
#include "src/summary/weight_table.h"

struct rehabcmg_weights {
  rehabcmg::summary::WeightTable table;
};

struct rehabcmg_summary {
  explicit rehabcmg_summary(const rehabcmg_weights* given)
      : accumulator(given == nullptr ? nullptr : &given->table), weights(given) {}
  rehabcmg::summary::Accumulator accumulator;
  const rehabcmg_weights* weights;
};
