// Which of a list of texts came first with its value: for the checks of
// the whole run, which name the area that had a message base or an echo
// tag first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvo::check {

// For each key, the index of the first key equal to it: its own index when
// no key before it is equal.
//
// Why a table of its own: the plain way (an ordered map of the keys, below)
// makes a node for every key and compares long equal heads ("D:\MAX\MSG\")
// again and again.  Open addressing over the keys' hashes in its place
// (with the keys made in one buffer) took kelvo-check from 247.6M to
// 237.5M instructions on the 10000-area bench set, 2.4M of them in this
// table (callgrind).
std::vector<uint32_t> FirstEqual(std::span<const std::string_view> keys);

// The same by an ordered map: the plain version, kept as FirstEqual's test
// oracle.
std::vector<uint32_t> FirstEqualPlain(std::span<const std::string_view> keys);

}  // namespace kelvo::check
