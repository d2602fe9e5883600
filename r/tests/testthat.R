library(testthat)
library(rehabcmg)

test_check("rehabcmg")
