// The upper bound of every wait in the broker's tests and benchmarks.
#pragma once

namespace BrokerTesting {

constexpr unsigned kBoundMs = 10000;

}  // namespace BrokerTesting
