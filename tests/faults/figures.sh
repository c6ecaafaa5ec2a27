#!/bin/sh
# Sums the figures the fault suite's tests print, from the output of
#   ctest --preset dev -L faults -V        or   build/dev/tests/velmor_faults
# read on standard input:
#   ctest --preset dev -L faults -V | tests/faults/figures.sh
awk '
  /\[ figures  \] / && !/all tests of this process/ {
    tests++
    for (i = 1; i <= NF; i++) {
      if (split($i, pair, "=") == 2 && pair[2] ~ /^[0-9]+$/) {
        if (!(pair[1] in sum)) order[++names] = pair[1]
        sum[pair[1]] += pair[2]
      }
    }
  }
  END {
    printf "tests=%d", tests
    for (i = 1; i <= names; i++) printf " %s=%d", order[i], sum[order[i]]
    printf "\n"
  }'
