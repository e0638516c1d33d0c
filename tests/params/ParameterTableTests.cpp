#include "params/OrvaneParameterTable.h"

#include <gtest/gtest.h>

#include <limits>

using namespace OrvaneParameters;

// The engine takes a raw value by its own limits and fallback. Where they are not the
// layout's range and default, that must be on purpose, with the reason in the table;
// a difference without one is a slip in one of the two.
TEST (ParameterTable, EngineLimitsDifferFromTheLayoutOnlyWithAReason)
{
    for (const auto& spec : kTable)
    {
        const auto& e = spec.engine;
        const bool sameRange = e.low == spec.range.start && e.high == spec.range.end;
        const bool sameFallback = e.fallback == spec.defaultValue;

        bool differs = false;
        switch (e.rule)
        {
            case Rule::clamp:
            case Rule::index:
            case Rule::clampedIndex: differs = ! sameRange || ! sameFallback; break;
            case Rule::finite: differs = true; break; // no limits at all
            case Rule::positiveIsOne: differs = true; break;
            case Rule::flag: differs = false; break;
            case Rule::readElsewhere: differs = ! sameFallback; break;
        }

        EXPECT_EQ (differs, e.why != nullptr) << spec.id;
        // A step that reads its own parameter falls back to the default.
        if (e.rule == Rule::readElsewhere)
        {
            EXPECT_TRUE (sameFallback) << spec.id;
        }
    }
}

// Sanitising by the table: one slot of each rule, with the values a host or a broken
// state can send.
TEST (ParameterTable, RawValuesAreTakenByTheRuleOfTheirSlot)
{
    using S = OrvaneParameterSlots;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EXPECT_EQ (number<S::sResonance> (100.0f), 100.0f); // beyond the control, within the filters
    EXPECT_EQ (number<S::sResonance> (nan), 0.3f);
    EXPECT_EQ (scaledNumber<S::sMixPercent> (150.0f, 0.01f), 1.0f);
    EXPECT_EQ (scaledNumber<S::sMixPercent> (inf, 0.01f), 1.0f);
    EXPECT_EQ (scaledNumber<S::sMixPercent> (50.0f, 0.01f), 50.0f * 0.01f);
    EXPECT_EQ (number<S::sM1PhaseOffsetDegrees> (400.0f), 400.0f);
    EXPECT_EQ (number<S::sM1PhaseOffsetDegrees> (-inf), 0.0f);
    EXPECT_TRUE (toggle<S::sEnabled> (0.5f));
    EXPECT_FALSE (toggle<S::sEnabled> (nan));
    EXPECT_EQ (index<S::sMotionSource> (7.0f), -1);
    EXPECT_EQ (index<S::sMotionSource> (6.9f), 6);
    EXPECT_EQ (index<S::gGlobalMotionSource> (7.0f), 0);
    EXPECT_EQ (index<S::sM1SyncDivision> (nan), 8);
    EXPECT_EQ (index<S::sM1SyncDivision> (1.0e30f), 24);
    EXPECT_EQ (index<S::gSidechainInputSource> (0.9f), 0);
    EXPECT_EQ (index<S::gSidechainInputSource> (3.0f), 1);
    EXPECT_EQ (index<S::gSidechainInputSource> (inf), 0);
}
