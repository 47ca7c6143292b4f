// Fuzz seeds from the cases: with QUILLET_RECORD_CORPUS=DIR, every plain conversion
// a case runs (input through a pipe, output captured, no more than a mode and
// -NoDTD on the command line) is also written to DIR as a fuzz input
// (fuzz/seed_format.h). fuzz/make_corpus records fuzz/seeds/ this way.
#pragma once

#include "child_process.h"

void record_seed(const run_options& options);
