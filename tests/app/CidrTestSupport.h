#pragma once

#include "app/Cidr.h"

#include <vector>

namespace cidrtest {

// The complement by its definition: each block removed in turn from every remaining block of the
// whole space. The reference for the fast complement, in tests and in the benchmark.
inline std::vector<VektamorCIDR> naiveComplement(const std::vector<VektamorCIDR>& blocks, bool ipv6) {
    std::vector<VektamorCIDR> result{VektamorCIDR::wholeSpace(ipv6)};
    for (const auto& x : blocks) {
        if (x.isIPv6() != ipv6)
            continue;
        std::vector<VektamorCIDR> next;
        for (const auto& r : result) {
            auto pieces = VektamorCIDR::subtracting(x, r);
            next.insert(next.end(), pieces.begin(), pieces.end());
        }
        result = std::move(next);
    }
    return result;
}

} // namespace cidrtest
