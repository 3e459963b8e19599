// tidra's value types: the schema of a season (its inputs, limits, stage
// values and thresholds, tidra/schema.h) and the record of the rules' path.
// Included by tidra/procedure.h; the layers below the library (the data
// part, the outputs, the rules) use these types without the library call.
#pragma once

#include "tidra/schema.h"

namespace tidra {

// How each rule reached its limit, recorded by the rules as they ran: the
// value after every stage, in the rules' order, and the branch each stage
// took. A stage that did not apply leaves the value as it was; the
// quantities of a stage that was not reached are 0.
enum class reduction_branch : unsigned char {
  not_needed,   // the TAC was not below the floor
  floored,      // the TAC was raised to the floor
  blended,      // sardine, Bobs_s from EC_s to Bstar: the floor blended in by biomass
  exceptional,  // sardine, Bobs_s below EC_s: no floor; exceptional circumstances follow
};

// The formula value and the bounds around it, in their order.
struct bounds_steps {
  double formula = 0;
  bool raised_to_min = false;
  double after_min = 0;
  bool raised_to_floor = false;  // the earlier TAC as a floor (revised and final anchovy TACs)
  double after_floor = 0;
  bool capped_at_max = false;
  double bounded = 0;  // the TAC before the constraints that follow
};

// The maximum reduction against last year's TAC.
struct reduction_steps {
  bool from_tier = false;  // last year's TAC above the tier: the floor comes from the tier
  double floor = 0;        // (1 - maxred) times last year's TAC, or times the tier
  reduction_branch branch = reduction_branch::not_needed;
  double weight = 0;  // blended: (Bobs_s - EC_s) / (Bstar - EC_s), the floor's share
  double after = 0;
};

// A linear move between two values by biomass across a band of width Delta.
struct band_steps {
  bool applied = false;
  double weight = 0;  // (biomass - EC_a) / Delta: the share of the constrained value
  double after = 0;
};

// The exceptional-circumstances scaling: ((ratio - 0.25) / 0.75)^2, 0 below a quarter.
struct exceptional_steps {
  bool applied = false;
  double ratio = 0;                  // biomass / threshold, or I(NRec_bc_a) / I(NRec_star)
  double index = 0, index_star = 0;  // anchovy rules: I(NRec_bc_a) and I(NRec_star)
  double NRec_star = 0;              // anchovy rules: the recruitment that projects to EC_a
  double after = 0;
};

// The biomass projection of the revised and final anchovy TACs.
struct projection_steps {
  double recruits_unclipped = 0;  // Bproj0_a before it is kept from going below 0
  bool clipped = false;
  double recruits = 0;  // Bproj0_a
  double biomass = 0;   // Bproj_a
};

struct sardine_tac_steps {
  bounds_steps bounds;  // formula: Bobs_s x beta
  reduction_steps reduction;
  exceptional_steps ec;      // after: the scaled TAC TAC_EC_s
  double after_rule = 0;     // after the sardine rule: half the scaled TAC under exceptional circumstances
  bool topped_up = false;    // the revised anchovy rule's top-up under sardine exceptional circumstances
  bool full_top_up = false;  // NRecobs_s above Crit_Rec: lam is 1.2
  double lam = 0, top_up = 0;
  double final_value = 0;
};

struct initial_anchovy_steps {
  bounds_steps bounds;
  reduction_steps reduction;
  band_steps band;  // EC_a < Bobs_a < EC_a + Delta: the reduction limit eased in
  exceptional_steps ec;
  double final_value = 0;
  double TAB = 0;  // gamma x TAC1_a + TAB_rh
};

struct revised_anchovy_steps {
  double NRec_bc = 0, index = 0;  // the back-calculated recruitment and I(NRec_bc_a)
  bounds_steps bounds;            // floor: the initial TAC
  reduction_steps reduction;
  bool increase_capped = false;  // at the initial TAC + maxinc1_a
  double after_increase = 0;
  projection_steps projection;
  band_steps band;
  exceptional_steps ec;
  bool floored = false;  // lifted back to the initial TAC
  double final_value = 0;
  bool lambda_from_gamma = false;  // gamma > r_y
  double lambda = 0;
  double TAB = 0;
};

struct final_anchovy_steps {
  double index = 0;
  bounds_steps bounds;           // floor: the revised TAC
  bool increase_capped = false;  // at the revised TAC + maxinc2_a
  double after_increase = 0;
  projection_steps projection;
  // The increase band: 0 with Bproj_a at or below B1, 1 between B1 and B2
  // (the increase widened), 2 from B2 on (the full maxinc2_a).
  int increase_band = 0;
  double B1 = 0, B2 = 0;  // the band's ends: EC_a + Delta + 500 and + 1000
  double D = 0;           // the increase allowed before the band
  double after_increase_band = 0;
  band_steps band;
  exceptional_steps ec;
  bool floored = false;  // lifted back to the revised TAC
  double final_value = 0;
  bool lambda_from_gamma = false;
  double lambda = 0;
  double X = 0;  // lambda x (TAC3_a - TAC2_a)
  bool capped_by_TAB_ads = false;
  double increment = 0;  // temp
  double TAB = 0;
};

struct rule_steps {
  int y = 0;                   // the current-year index
  double gamma = 0, r_y = 0;   // the two bycatch ratios
  double Delta = 0;            // the width of the bands above EC_a
  double EC_a_plus_Delta = 0;  // the top of those bands
  sardine_tac_steps sardine_tac;
  initial_anchovy_steps initial_anchovy;
  revised_anchovy_steps revised_anchovy;
  final_anchovy_steps final_anchovy;
};

}  // namespace tidra
