# The benchmark's own copies of the rules in plain R (bench/r_rules.R), held
# to tac() bit for bit on generated seasons, those in exceptional
# circumstances included, so that a benchmark never times rules that are not
# tidra's; with kit::exp's values in place of R's exp, as the benchmark
# checks them. Run from the top of the tree with the package installed:
# Rscript packages/r/tests/bench-rules.R BUILD
library(tidra)
source("bench/r_rules.R")
build <- commandArgs(trailingOnly = TRUE)[1]
kit_exp <- kit_exp_values(build)
set.seed(20260102)
n <- 20000
seasons <- generated_seasons(n)
# A third with the sardine below EC_s or the anchovy near or below EC_a.
seasons$Bobs_s[1:3000] <- runif(3000, 0, 600)
seasons$Bobs_a[3001:7000] <- runif(4000, 0, 500)
failures <- 0
for (example in c("normal-season", "low-biomass-season")) {
  k <- read_constraints(file.path("examples", example, "TIDRA_Constraints.dat"))
  expected <- tac(seasons, k, stages = TRUE)
  stopifnot(all(is.na(expected$error)))
  cat(sprintf("%s: %d seasons, %d with sardine and %d with anchovy exceptional circumstances\n", example, n,
              sum(expected$EC_sardine), sum(expected$EC_anchovy_initial | expected$EC_anchovy_revised |
                                              expected$EC_anchovy_final)))
  vectorised <- base_r_rules(as.list(k), seasons, exp = kit_exp)
  for (limit in names(vectorised)) {
    bad <- which(vectorised[[limit]] != expected[[limit]] | is.na(vectorised[[limit]]))
    if (length(bad)) {
      failures <- failures + 1
      cat(sprintf("FAIL: the vectorised rules give %s %.17g in season %d, tac() %.17g\n", limit,
                  vectorised[[limit]][bad[1]], bad[1], expected[[limit]][bad[1]]))
    }
  }
  kl <- as.list(k)
  scalar <- kit_exp_of_calls(function(exp) lapply(seq_len(2000), function(i) scalar_r_rules(kl, unlist(seasons[i * 10L, ]), exp)),
                             kit_exp)
  for (i in seq_len(2000)) {
    got <- scalar[[i]]
    want <- unlist(expected[i * 10L, limit_names()])
    if (!identical(unname(got), unname(want))) {
      failures <- failures + 1
      cat(sprintf("FAIL: the scalar rules differ from tac() in season %d: %s\n", i * 10L,
                  paste(names(got)[got != want], collapse = ", ")))
      break
    }
  }
}
if (failures) quit(status = 1)
cat("ok: the benchmark's plain-R rules give tac()'s limits bit for bit\n")
