library(testthat)
library(tidra)
test_check("tidra")
