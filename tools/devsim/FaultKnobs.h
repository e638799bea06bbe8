// Misbehaviour a simulated device can be given, so tests can see how the
// program copes with lost, late, cut or wrong replies.
#pragma once

#include <cstdint>
#include <optional>

struct FaultKnobs {
    double drop = 0.0;                  // probability 0..1 of ignoring a request
    int delayMs = 0;                    // every reply is sent this much later
    std::optional<int> truncateTo;      // replies are cut to this many bytes
    std::optional<uint8_t> wrongType;   // replies carry this packet type instead
    bool silent = false;                // never answers anything
};
