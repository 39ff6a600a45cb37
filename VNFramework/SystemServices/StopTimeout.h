// How long a stopper waits for a thread it has asked to end.
#pragma once

namespace VN {

constexpr unsigned kThreadStopTimeoutMs = 60000;

}  // namespace VN
