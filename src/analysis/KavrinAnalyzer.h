#pragma once

#include <atomic>
#include <cstdint>

// Output analyzer fed from the audio thread while an editor is open.
class KavrinAnalyzer
{
public:
    KavrinAnalyzer() = default;

    // Asks the audio side to clear the displays' history at its next push.
    void requestReset() noexcept { analysisResetRequest.fetch_add (1, std::memory_order_release); }

    std::atomic<std::uint32_t> analysisResetRequest { 0 };
    std::atomic<std::uint32_t> analysisResetAck { 0 };
};
