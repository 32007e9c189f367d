#pragma once
// Seams for tests only: the programs never call these.

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::testing {

// Makes the data source accept the pack with this id and SHA-256 instead of
// the build's own, until ResetEngineForTests.
void SetPackIdentity(std::string id, std::string sha256);

// Forgets the test identity, the opened pack, every cached data set, the
// pack's version records (NationalMax::Versions), the package data folder
// override and the installed data provider, and sets the open and table
// counters to 0, so one test program can open several packs in turn.
// Every correction manager and geoid model returns to unloaded, without its
// last cells and the remembered PatchJGD event cells; the semi-dynamic grid
// returns to unloaded and the POS2JGD version map empties. The start-up's
// test steps and call count, and the earthquake lookup's excluded areas,
// bounds and kept event data sets are forgotten too (EngineService::Ready,
// once completed, stays so). The application data folder override (VelkorDesktop)
// is left as it is.
void ResetEngineForTests();

// How many times the pack file was opened (successfully or not) since the
// last reset.
std::int64_t PackOpenCount();

// How many times PackedDataSource::OpenTable was called since the last reset.
std::int64_t OpenTableCount();

// How many data sets the data source holds in its cache.
std::size_t CachedDataSetCount();

}  // namespace engine::testing
