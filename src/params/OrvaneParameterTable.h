/*
 * Holds the plugin's parameters in one compile-time table and turns raw host values into values
 * the engine can use. A row ties a slot number to what the host is shown and to the rule by which
 * the engine reads that slot. The reading templates take the slot as a template argument, find its
 * row during compilation and pass the raw value with that row's limits to ParameterSanitiser, so a
 * reader that does not suit the rule fails to build. Row order is the host's order and slot order
 * is the pointer tables' order; the two are independent because rows are looked up by slot. The
 * table is constant, and callers supply the raw values.
 */
#pragma once

#include "params/ParameterSanitiser.h"

#include <cmath>
#include <cstddef>

// Positions in the processor's raw-value pointer tables: one row of globals, and
// one row per stage. The processor takes these names as its own (P::gFocusHz,
// P::sResonance); the table below says which parameter fills each slot.
struct OrvaneParameterSlots
{
    // Global and stage slots are separate enum types although both count from 0. The type selects
    // the right overload of rowOf and spec, and a template's auto Slot carries it along, so slot 0
    // as gFocusHz and slot 0 as sEnabled lead to different rows.
    enum GlobalParam
    {
        gFocusHz = 0,
        gSpread,
        // Third slot here but last row of the table: a slot's position says nothing about the
        // host's order, so a new parameter can be appended to the table while its slot sits beside
        // related ones.
        gMotionIntensityPercent,
        gDriveScope,
        gModScope,
        gGlobalDrive,
        gGlobalModRateHz,
        gGlobalModDepthHz,
        gGlobalMotionSource,
        gGlobalMotionAmount,
        gM2Scope,
        gGlobalM2Enabled,
        gGlobalM2Source,
        gGlobalM2RateHz,
        gGlobalM2FrequencyDepthHz,
        gGlobalM2MotionAmount,
        gGlobalModTempoSync,
        gGlobalModSyncDivision,
        gGlobalM2TempoSync,
        gGlobalM2SyncDivision,
        gSidechainEnabled,
        gSidechainInputSource,
        gSidechainLevelDb,
        gSidechainThresholdDb,
        gSidechainAttackMs,
        gSidechainReleaseMs,
        gPluginBypass,
        gMixPercent,
        gOutputTrimDb,
        // The bypass raw value once more, beside the parameter object the host is given.
        gBypassParameterObject,
        gDriftEnabled,
        gDriftAmount,
        gDriftRateHz,
        gDriftFlutter,
        gDriftStereo,
        gDriftMode,
        gDriftMix,
        // Must stay last, since its value is the number of slots before it: 37, one more than the
        // 36 global rows, because the bypass parameter serves two slots.
        kNumGlobalParamPointers
    };

    // One stage's row of raw values uses these positions, whatever the stage; the stage number is
    // not part of a slot. Both naming forms of stage parameter share this one numbering.
    enum StageParam
    {
        sEnabled = 0,
        sOctaveOffset,
        sResonance,
        sDrive,
        sModRateHz,
        sModDepthHz,
        sFilterMode,
        sGainDb,
        sCombFeedback,
        sCombDamping,
        sFormantVowel,
        sFormantAmount,
        sStereoSkewOctaves,
        sMotionSource,
        sMotionTarget,
        sMotionAmount,
        sM2Enabled,
        sM2Source,
        sM2RateHz,
        sM2Target,
        sM2FrequencyDepthHz,
        sM2MotionAmount,
        sMixPercent,
        sM1TempoSync,
        sM1SyncDivision,
        sM2TempoSync,
        sM2SyncDivision,
        sSidechainEnabled,
        sSidechainTarget,
        sSidechainDepthPercent,
        sM1PhaseOffsetDegrees,
        sM2PhaseOffsetDegrees,
        // Must stay last so that it equals the number of stage slots, 32; everySlotHasOneRow
        // counts up to it, so a slot placed after it would go unchecked.
        kNumStageParamPointers
    };
};

// Every parameter once: its identifier, display name, kind, range, skew and
// default (what the host sees), the slot its raw value is read through, and how
// the engine makes a raw value safe. The layout, the pointer tables, the block's
// sanitising and the tests' defaults all read this table.
namespace OrvaneParameters
{
using GlobalParam = OrvaneParameterSlots::GlobalParam;
using StageParam = OrvaneParameterSlots::StageParam;

// Says how the float default is to be understood. defaultToggleOf and defaultIndexOf check it at
// compile time, so a choice's index cannot be fetched as a switch or the other way round.
enum class Kind
{
    number,
    toggle,
    choice
};

// How a parameter is named: a global by its identifier; a stage parameter as
// "stage" + N + suffix, or as prefix + N.
enum class Form
{
    global,
    // For stage 3 and suffix "_drive" this gives "stage3_drive".
    stageSuffix,
    // For stage 3 and prefix "stageSidechainTarget" this gives "stageSidechainTarget3", with the
    // number at the end.
    stagePrefix
};

// Where a stage parameter stands in the host's order: all of a stage's main set
// before the next stage's, or the same parameter of stages 1 to 8 in a row.
enum class Order
{
    // For globals, which stand at their own place in the table and are not repeated per stage.
    once,
    stageByStage,
    acrossStages
};

// Decides what Range::value means. The same number would be a skew, an interval or a centre value,
// so shape and value must be changed together.
enum class Shape
{
    linear,
    // With JUCE's skew, a factor below 1 gives the low end more of the travel: Focus runs from 20
    // to 20000 with 0.3, so half travel is 20 + 19980 x 0.5^(1/0.3), about 2000 Hz rather than
    // 10010.
    skewed,  // value: the skew
    stepped, // value: the interval
    // Drift Rate puts 0.55 at the middle of 0.05 to 3, and Motion Intensity puts 100 at the middle
    // of 0 to 150, so the default of each sits at half travel.
    centred, // value: the value at the middle of the travel
    bipolarQuadratic
};

// The value-to-text function the host shows (see OrvaneParameterLayout.h).
enum class Text
{
    plain,
    scope,
    motionRate,
    motionAmount,
    m2MotionAmount,
    percentOneDecimal,
    trimDb,
    vowel,
    skewOctaves,
    driftRate,
    stageMix,
    phaseDegrees
};

// Names the label list of a choice row; number and toggle rows keep none. The list's length has to
// agree with the count given to choiceRange in the same row, or the host could select an index
// without a label.
enum class Choices
{
    none,
    filterModes,
    motionSources,
    motion1Targets,
    motion2Targets,
    divisions,
    driftModes,
    sidechainInputs
};

// How the engine takes a raw value (ParameterSanitiser): limited with a fallback
// for non-finite values, only made finite, read as a switch, or as an index that
// is either kept in range or replaced when outside it.
enum class Rule
{
    clamp,         // clampOr (raw, low, high, fallback)
    finite,        // finiteOr (raw, fallback)
    flag,          // raw >= 0.5
    index,         // indexOr (raw, low, high, fallback): outside gives fallback
    clampedIndex,  // clampedIndex (raw, low, high, fallback): NaN gives fallback
    positiveIsOne, // 1 when finite and its whole part is above 0, else 0
    // The readers number, scaledNumber, toggle and index all refuse this rule at compile time; the
    // step that reads such a slot gets its replacement value from fallbackOf.
    readElsewhere  // taken by the step that runs it, with its own fallback
};

// The builders below fill this by position, so the order of the fields must not change without
// changing them too. The span is in the parameter's own units, not the host's 0 to 1.
struct Range
{
    Shape shape = Shape::linear;
    float start = 0.0f;
    float end = 1.0f;
    // Meaning set by shape; linear and bipolarQuadratic have no use for it and leave it at 0.
    float value = 0.0f;
};

// These builders can share their names with the Shape enumerators because an enum class keeps its
// names in its own scope.
constexpr Range linear (float start, float end) { return { Shape::linear, start, end, 0.0f }; }
constexpr Range skewed (float start, float end, float skew) { return { Shape::skewed, start, end, skew }; }
constexpr Range stepped (float start, float end, float interval) { return { Shape::stepped, start, end, interval }; }
constexpr Range centred (float start, float end, float centre) { return { Shape::centred, start, end, centre }; }
// Takes only the end and derives the start as its negative, which keeps the symmetry that
// makeBipolarQuadraticRange depends on: 2 gives -2 to 2.
constexpr Range bipolarQuadratic (float end) { return { Shape::bipolarQuadratic, -end, end, 0.0f }; }

// Which fields count depends on the rule: clamp and the two index rules use low, high and
// fallback, finite uses only fallback, and flag and positiveIsOne use none of them. Index limits
// are stored as floats and cast back to int by the reader, which is exact for numbers this small.
struct EngineRule
{
    Rule rule = Rule::flag;
    float low = 0.0f;
    float high = 0.0f;
    float fallback = 0.0f;
    // Why the engine's limits or fallback differ from the layout's range and default
    // (null where they do not).
    const char* why = nullptr;
};

// The limits are given separately from the row's Range, and no check compares the two. When a
// range changes, change the limits in the same row as well, unless they differ on purpose, as for
// the stage resonance.
constexpr EngineRule clampTo (float low, float high, float fallback, const char* why = nullptr)
{
    return { Rule::clamp, low, high, fallback, why };
}
// The zeros for low and high are placeholders and not limits. This is why scaledNumber accepts
// only the clamp rule: it would otherwise squeeze each value to 0.
constexpr EngineRule finite (float fallback, const char* why = nullptr)
{
    return { Rule::finite, 0.0f, 0.0f, fallback, why };
}
constexpr EngineRule flag() { return { Rule::flag, 0.0f, 1.0f, 0.0f, nullptr }; }
// The value for outside may itself lie outside low to high. Stage motion sources and targets use
// -1 to mean that nothing is moved, whereas the global motion sources fall back to index 0.
constexpr EngineRule indexIn (int low, int high, int outside, const char* why = nullptr)
{
    return { Rule::index, (float) low, (float) high, (float) outside, why };
}
// Only NaN takes the last argument; an index that is too large, infinity included, stops at the
// nearer end instead.
constexpr EngineRule indexClamped (int low, int high, int nanValue)
{
    return { Rule::clampedIndex, (float) low, (float) high, (float) nanValue, nullptr };
}
// Unlike the other builders this one requires a reason, since the rule does not follow from the
// row's range.
constexpr EngineRule positiveIsOne (const char* why) { return { Rule::positiveIsOne, 0.0f, 1.0f, 0.0f, why }; }
constexpr EngineRule readElsewhere (float fallback) { return { Rule::readElsewhere, 0.0f, 0.0f, fallback, nullptr }; }

// Filled by position in Detail::global and Detail::stage, so a field added or moved here must be
// added or moved in both. Rows are constant expressions, and for that each member has to remain
// usable at compile time.
struct Spec
{
    Form form = Form::global;
    Order order = Order::once;
    // Holds a GlobalParam or a StageParam as a plain int, so it is ambiguous by itself: 3 is both
    // gDriveScope and sDrive. Check form before comparing it, as rowOf does.
    int slot = 0;
    // JUCE's value tree state finds parameters by identifier, so changing one cuts saved states
    // off from their values.
    const char* id = "";   // the identifier; for a stage its suffix or prefix
    // Stage texts start with a space because they follow the number directly: " Drive" becomes
    // "Stage 3 Drive".
    const char* name = ""; // the display name; for a stage the text after "Stage N"
    Kind kind = Kind::number;
    Range range;
    float defaultValue = 0.0f; // a number's value, a switch's 0 or 1, a choice's index
    Text text = Text::plain;
    const char* label = "";
    Choices choices = Choices::none;
    EngineRule engine;
};

namespace Detail
{
// Fixes the form and order that belong to a global, and takes a GlobalParam so that a stage slot
// does not compile here.
constexpr Spec global (GlobalParam slot, const char* id, const char* name, Kind kind, Range range, float def,
                       EngineRule engine, Text text = Text::plain, const char* label = "",
                       Choices choices = Choices::none)
{
    return { Form::global, Order::once, slot, id, name, kind, range, def, text, label, choices, engine };
}

// The form passed in must be one of the two stage forms. With Form::global the row would count
// among the globals, its stage slot would have no row, and the assertion on everySlotHasOneRow
// would stop the build.
constexpr Spec stage (Form form, Order order, StageParam slot, const char* id, const char* name, Kind kind, Range range,
                      float def, EngineRule engine, Text text = Text::plain, const char* label = "",
                      Choices choices = Choices::none)
{
    return { form, order, slot, id, name, kind, range, def, text, label, choices, engine };
}

constexpr Range toggleRange = linear (0.0f, 1.0f);
// Indices count from 0, so the last one is count - 1: the 7 motion sources give a range of 0 to 6.
constexpr Range choiceRange (int count) { return linear (0.0f, (float) (count - 1)); }
} // namespace Detail

// About log2 0.8: a stage sits at 0.8 x Focus while Spread is 1.
constexpr float kDefaultOctaveOffset = -0.321928f;
// "1/4" in the tempo-sync division list.
constexpr int kDefaultDivisionIndex = 8;

// These counts set the host's ranges, but the engine's limits are written as numbers in the rows,
// such as indexIn (0, 9, 0) for the 10 filter modes. A longer label list therefore needs a new
// count here and a new upper limit in each row that uses the list.
constexpr int kNumFilterModes = 10;
constexpr int kNumMotionSources = 7;
constexpr int kNumMotion1Targets = 5;
// The first five targets are the same as Motion 1's, followed by the rate and depth of Motion 1
// itself.
constexpr int kNumMotion2Targets = 7;
// Four bar lengths plus dotted, straight and triplet for the seven note values from 1/2 to 1/128:
// 4 + 7 x 3 = 25. Bars take 0 to 3 and the halves 4 to 6, so dotted 1/4 is 7 and straight 1/4 is
// 8, the default index above.
constexpr int kNumDivisions = 25;

// In the host's order of the parameters.
inline constexpr Spec kTable[] = {
    // clang-format off
    Detail::global (OrvaneParameterSlots::gFocusHz, "focusHz", "Focus", Kind::number, skewed (20.0f, 20000.0f, 0.3f), 1000.0f, clampTo (20.0f, 20000.0f, 1000.0f)),
    Detail::global (OrvaneParameterSlots::gSpread, "spread", "Spread", Kind::number, linear (0.25f, 4.0f), 1.0f, clampTo (0.25f, 4.0f, 1.0f)),
    Detail::global (OrvaneParameterSlots::gDriveScope, "driveScope", "Drive Scope", Kind::toggle, Detail::toggleRange, 0.0f, flag(), Text::scope),
    Detail::global (OrvaneParameterSlots::gModScope, "modScope", "Mod Scope", Kind::toggle, Detail::toggleRange, 0.0f, flag(), Text::scope),
    Detail::global (OrvaneParameterSlots::gGlobalDrive, "globalDrive", "Global Drive", Kind::number, skewed (1.0f, 8.0f, 0.5f), 1.0f, clampTo (1.0f, 8.0f, 1.0f)),
    Detail::global (OrvaneParameterSlots::gGlobalModRateHz, "globalModRateHz", "Global Mod Rate", Kind::number, skewed (0.02f, 256.0f, 0.2f), 2.0f, clampTo (0.02f, 256.0f, 2.0f), Text::motionRate),
    Detail::global (OrvaneParameterSlots::gGlobalModDepthHz, "globalModDepthHz", "Global Mod Depth", Kind::number, skewed (0.0f, 4000.0f, 0.4f), 0.0f, clampTo (0.0f, 4000.0f, 0.0f)),
    Detail::global (OrvaneParameterSlots::gGlobalMotionSource, "globalMotionSource", "Global Motion Source", Kind::choice, Detail::choiceRange (kNumMotionSources), 0.0f, indexIn (0, 6, 0), Text::plain, "", Choices::motionSources),
    Detail::global (OrvaneParameterSlots::gGlobalMotionAmount, "globalMotionAmount", "Global Motion Amount", Kind::number, bipolarQuadratic (1.0f), 0.0f, clampTo (-1.0f, 1.0f, 0.0f), Text::motionAmount),
    Detail::global (OrvaneParameterSlots::gM2Scope, "m2Scope", "M2 Scope", Kind::toggle, Detail::toggleRange, 0.0f, flag(), Text::scope),
    Detail::global (OrvaneParameterSlots::gGlobalM2Enabled, "globalM2Enabled", "Global M2 Enabled", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gGlobalM2Source, "globalM2Source", "Global M2 Source", Kind::choice, Detail::choiceRange (kNumMotionSources), 0.0f, indexIn (0, 6, 0), Text::plain, "", Choices::motionSources),
    Detail::global (OrvaneParameterSlots::gGlobalM2RateHz, "globalM2RateHz", "Global M2 Rate", Kind::number, skewed (0.02f, 256.0f, 0.2f), 0.25f, clampTo (0.02f, 256.0f, 0.25f), Text::motionRate),
    Detail::global (OrvaneParameterSlots::gGlobalM2FrequencyDepthHz, "globalM2FrequencyDepthHz", "Global M2 Frequency Depth", Kind::number, skewed (0.0f, 4000.0f, 0.4f), 0.0f, clampTo (0.0f, 4000.0f, 0.0f)),
    Detail::global (OrvaneParameterSlots::gGlobalM2MotionAmount, "globalM2MotionAmount", "Global M2 Motion Amount", Kind::number, bipolarQuadratic (1.0f), 0.0f, clampTo (-1.0f, 1.0f, 0.0f), Text::m2MotionAmount),
    Detail::global (OrvaneParameterSlots::gPluginBypass, "pluginBypass", "Bypass", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gMixPercent, "mixPercent", "Filter Mix", Kind::number, stepped (0.0f, 100.0f, 0.1f), 100.0f, readElsewhere (100.0f), Text::percentOneDecimal),
    Detail::global (OrvaneParameterSlots::gOutputTrimDb, "outputTrimDb", "Output", Kind::number, stepped (-24.0f, 12.0f, 0.1f), 0.0f, readElsewhere (0.0f), Text::trimDb),

    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sEnabled, "_enabled", " Enabled", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sOctaveOffset, "_octaveOffset", " Offset (oct)", Kind::number, linear (-10.0f, 10.0f), kDefaultOctaveOffset, clampTo (-10.0f, 10.0f, kDefaultOctaveOffset)),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sResonance, "_resonance", " Resonance", Kind::number, skewed (0.3f, 50.0f, 0.267f), 1.0f, clampTo (0.3f, 20000.0f, 0.3f, "the filters hold up to 20000, so a higher Q from automation or an old state is kept; a NaN takes the gentlest Q")),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sDrive, "_drive", " Drive", Kind::number, skewed (1.0f, 8.0f, 0.5f), 1.0f, clampTo (1.0f, 8.0f, 1.0f)),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sModRateHz, "_modRateHz", " Mod Rate", Kind::number, skewed (0.02f, 256.0f, 0.2f), 2.0f, clampTo (0.02f, 256.0f, 2.0f), Text::motionRate),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sModDepthHz, "_modDepthHz", " Mod Depth", Kind::number, skewed (0.0f, 4000.0f, 0.4f), 0.0f, clampTo (0.0f, 4000.0f, 0.0f)),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sFilterMode, "_filterMode", " Filter Mode", Kind::choice, Detail::choiceRange (kNumFilterModes), 0.0f, indexIn (0, 9, 0), Text::plain, "", Choices::filterModes),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sGainDb, "_gainDb", " Gain", Kind::number, linear (-24.0f, 24.0f), 0.0f, clampTo (-24.0f, 24.0f, 0.0f)),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sCombFeedback, "_combFeedback", " Comb Feedback", Kind::number, linear (-0.95f, 0.95f), 0.5f, clampTo (-0.95f, 0.95f, 0.0f, "a NaN stops the recirculation rather than ring at the default")),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sCombDamping, "_combDamping", " Comb Damping", Kind::number, linear (0.0f, 1.0f), 0.3f, clampTo (0.0f, 1.0f, 0.0f, "a NaN leaves the loop undamped; with no feedback (its own NaN fallback) it does not ring")),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sFormantVowel, "_formantVowel", " Vowel", Kind::number, linear (0.0f, 4.0f), 0.0f, clampTo (0.0f, 4.0f, 0.0f), Text::vowel),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sFormantAmount, "_formantAmount", " Formant Amount", Kind::number, linear (0.0f, 1.0f), 1.0f, clampTo (0.0f, 1.0f, 0.0f, "a NaN passes the driven input instead of the resonators")),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sStereoSkewOctaves, "_stereoSkewOctaves", " Stereo Skew", Kind::number, bipolarQuadratic (2.0f), 0.0f, clampTo (-2.0f, 2.0f, 0.0f), Text::skewOctaves),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sMotionSource, "_motionSource", " Motion Source", Kind::choice, Detail::choiceRange (kNumMotionSources), 0.0f, indexIn (0, 6, -1, "a source outside the list moves nothing"), Text::plain, "", Choices::motionSources),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sMotionTarget, "_motionTarget", " Motion Target", Kind::choice, Detail::choiceRange (kNumMotion1Targets), 0.0f, indexIn (0, 4, -1, "a target outside the list is not moved"), Text::plain, "", Choices::motion1Targets),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sMotionAmount, "_motionAmount", " Motion Amount", Kind::number, bipolarQuadratic (1.0f), 0.0f, clampTo (-1.0f, 1.0f, 0.0f), Text::motionAmount),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2Enabled, "_m2Enabled", " M2 Enabled", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2Source, "_m2Source", " M2 Source", Kind::choice, Detail::choiceRange (kNumMotionSources), 0.0f, indexIn (0, 6, -1, "a source outside the list moves nothing"), Text::plain, "", Choices::motionSources),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2RateHz, "_m2RateHz", " M2 Rate", Kind::number, skewed (0.02f, 256.0f, 0.2f), 0.25f, clampTo (0.02f, 256.0f, 0.25f), Text::motionRate),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2Target, "_m2Target", " M2 Target", Kind::choice, Detail::choiceRange (kNumMotion2Targets), 0.0f, indexIn (0, 6, -1, "a target outside the list is not moved"), Text::plain, "", Choices::motion2Targets),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2FrequencyDepthHz, "_m2FrequencyDepthHz", " M2 Frequency Depth", Kind::number, skewed (0.0f, 4000.0f, 0.4f), 0.0f, clampTo (0.0f, 4000.0f, 0.0f)),
    Detail::stage (Form::stageSuffix, Order::stageByStage, OrvaneParameterSlots::sM2MotionAmount, "_m2MotionAmount", " M2 Motion Amount", Kind::number, bipolarQuadratic (1.0f), 0.0f, clampTo (-1.0f, 1.0f, 0.0f), Text::m2MotionAmount),

    Detail::global (OrvaneParameterSlots::gDriftEnabled, "driftEnabled", "Drift", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gDriftAmount, "driftAmount", "Drift Amount", Kind::number, stepped (0.0f, 100.0f, 0.1f), 20.0f, readElsewhere (20.0f), Text::percentOneDecimal),
    Detail::global (OrvaneParameterSlots::gDriftRateHz, "driftRateHz", "Drift Rate", Kind::number, centred (0.05f, 3.0f, 0.55f), 0.55f, readElsewhere (0.55f), Text::driftRate),
    Detail::global (OrvaneParameterSlots::gDriftFlutter, "driftFlutter", "Drift Flutter", Kind::number, stepped (0.0f, 100.0f, 0.1f), 15.0f, readElsewhere (15.0f), Text::percentOneDecimal),
    Detail::global (OrvaneParameterSlots::gDriftStereo, "driftStereo", "Drift Stereo", Kind::number, stepped (0.0f, 100.0f, 0.1f), 0.0f, readElsewhere (0.0f), Text::percentOneDecimal),
    Detail::global (OrvaneParameterSlots::gDriftMode, "driftMode", "Drift Mode", Kind::choice, Detail::choiceRange (2), 0.0f, readElsewhere (0.0f), Text::plain, "", Choices::driftModes),
    Detail::global (OrvaneParameterSlots::gDriftMix, "driftMix", "Drift Mix", Kind::number, stepped (0.0f, 100.0f, 0.1f), 100.0f, readElsewhere (100.0f), Text::percentOneDecimal),

    Detail::stage (Form::stageSuffix, Order::acrossStages, OrvaneParameterSlots::sMixPercent, "_mixPercent", " Mix", Kind::number, stepped (0.0f, 100.0f, 0.1f), 100.0f, clampTo (0.0f, 100.0f, 100.0f), Text::stageMix),
    Detail::stage (Form::stageSuffix, Order::acrossStages, OrvaneParameterSlots::sM1TempoSync, "_m1TempoSync", " M1 Sync", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::stage (Form::stageSuffix, Order::acrossStages, OrvaneParameterSlots::sM1SyncDivision, "_m1SyncDivision", " M1 Division", Kind::choice, Detail::choiceRange (kNumDivisions), (float) kDefaultDivisionIndex, indexClamped (0, 24, kDefaultDivisionIndex), Text::plain, "", Choices::divisions),
    Detail::stage (Form::stageSuffix, Order::acrossStages, OrvaneParameterSlots::sM2TempoSync, "_m2TempoSync", " M2 Sync", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::stage (Form::stageSuffix, Order::acrossStages, OrvaneParameterSlots::sM2SyncDivision, "_m2SyncDivision", " M2 Division", Kind::choice, Detail::choiceRange (kNumDivisions), (float) kDefaultDivisionIndex, indexClamped (0, 24, kDefaultDivisionIndex), Text::plain, "", Choices::divisions),

    Detail::global (OrvaneParameterSlots::gGlobalModTempoSync, "globalModTempoSync", "Global M1 Sync", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gGlobalModSyncDivision, "globalModSyncDivision", "Global M1 Division", Kind::choice, Detail::choiceRange (kNumDivisions), (float) kDefaultDivisionIndex, indexClamped (0, 24, kDefaultDivisionIndex), Text::plain, "", Choices::divisions),
    Detail::global (OrvaneParameterSlots::gGlobalM2TempoSync, "globalM2TempoSync", "Global M2 Sync", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gGlobalM2SyncDivision, "globalM2SyncDivision", "Global M2 Division", Kind::choice, Detail::choiceRange (kNumDivisions), (float) kDefaultDivisionIndex, indexClamped (0, 24, kDefaultDivisionIndex), Text::plain, "", Choices::divisions),
    Detail::global (OrvaneParameterSlots::gSidechainEnabled, "sidechainEnabled", "Sidechain Enable", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::global (OrvaneParameterSlots::gSidechainInputSource, "sidechainInputSource", "Sidechain Input", Kind::choice, Detail::choiceRange (2), 0.0f, positiveIsOne ("any index above Internal listens to the external input"), Text::plain, "", Choices::sidechainInputs),
    Detail::global (OrvaneParameterSlots::gSidechainLevelDb, "sidechainLevelDb", "Sidechain Level", Kind::number, linear (-24.0f, 24.0f), 0.0f, clampTo (-24.0f, 24.0f, 0.0f), Text::plain, "dB"),
    Detail::global (OrvaneParameterSlots::gSidechainThresholdDb, "sidechainThresholdDb", "Sidechain Threshold", Kind::number, linear (-60.0f, 0.0f), -24.0f, clampTo (-60.0f, 0.0f, -24.0f), Text::plain, "dB"),
    Detail::global (OrvaneParameterSlots::gSidechainAttackMs, "sidechainAttackMs", "Sidechain Attack", Kind::number, skewed (0.1f, 300.0f, 0.3f), 10.0f, clampTo (0.1f, 300.0f, 10.0f), Text::plain, "ms"),
    Detail::global (OrvaneParameterSlots::gSidechainReleaseMs, "sidechainReleaseMs", "Sidechain Release", Kind::number, skewed (10.0f, 1000.0f, 0.3f), 100.0f, clampTo (10.0f, 1000.0f, 100.0f), Text::plain, "ms"),

    Detail::stage (Form::stagePrefix, Order::acrossStages, OrvaneParameterSlots::sSidechainEnabled, "stageSidechainEnabled", " Sidechain Enable", Kind::toggle, Detail::toggleRange, 0.0f, flag()),
    Detail::stage (Form::stagePrefix, Order::acrossStages, OrvaneParameterSlots::sSidechainTarget, "stageSidechainTarget", " Sidechain Target", Kind::choice, Detail::choiceRange (kNumMotion1Targets), 0.0f, indexIn (0, 4, -1, "a target outside the list is not moved"), Text::plain, "", Choices::motion1Targets),
    Detail::stage (Form::stagePrefix, Order::acrossStages, OrvaneParameterSlots::sSidechainDepthPercent, "stageSidechainDepthPercent", " Sidechain Depth", Kind::number, linear (-100.0f, 100.0f), 25.0f, clampTo (-100.0f, 100.0f, 25.0f), Text::plain, "%"),
    Detail::stage (Form::stagePrefix, Order::acrossStages, OrvaneParameterSlots::sM1PhaseOffsetDegrees, "stageM1PhaseOffsetDegrees", " M1 Phase Offset", Kind::number, stepped (0.0f, 359.0f, 1.0f), 0.0f, finite (0.0f, "any finite angle is taken: the offset wraps round the circle"), Text::phaseDegrees),
    Detail::stage (Form::stagePrefix, Order::acrossStages, OrvaneParameterSlots::sM2PhaseOffsetDegrees, "stageM2PhaseOffsetDegrees", " M2 Phase Offset", Kind::number, stepped (0.0f, 359.0f, 1.0f), 0.0f, finite (0.0f, "any finite angle is taken: the offset wraps round the circle"), Text::phaseDegrees),

    Detail::global (OrvaneParameterSlots::gMotionIntensityPercent, "globalMotionIntensityPercent", "Motion Intensity", Kind::number, centred (0.0f, 150.0f, 100.0f), 100.0f, clampTo (0.0f, 150.0f, 100.0f), Text::percentOneDecimal, "%"),
    // clang-format on
};

// Taken from the array itself, so a new row is counted without further edits. At present it is 68:
// 36 global rows and 32 stage rows.
constexpr int kNumSpecs = (int) (sizeof (kTable) / sizeof (kTable[0]));
// One stage row stands for this many host parameters, which differ only in the stage number.
constexpr int kNumStages = 8;

// The slot the bypass parameter fills twice (see gBypassParameterObject).
constexpr GlobalParam slotOfBypassObject (GlobalParam slot)
{
    // Other slots pass through unchanged. Without this step a lookup of gBypassParameterObject
    // would find nothing, because no row names that slot.
    return slot == OrvaneParameterSlots::gBypassParameterObject ? OrvaneParameterSlots::gPluginBypass : slot;
}

// The row of a global slot (-1 for none).
constexpr int rowOf (GlobalParam slot)
{
    const GlobalParam filled = slotOfBypassObject (slot);
    // The form has to be tested along with the number, since stage rows reuse the same slot
    // numbers. The first match is also the only one, as the assertion below guarantees.
    for (int i = 0; i < kNumSpecs; ++i)
        if (kTable[i].form == Form::global && kTable[i].slot == filled)
            return i;
    // Reached only for values that are not real slots, such as kNumGlobalParamPointers.
    return -1;
}

// Accepts both stage forms, so a slot is found whether its identifier has the stage number in the
// middle or at the end. The row applies to all stages; the caller picks the stage by the raw
// values it passes.
constexpr int rowOf (StageParam slot)
{
    for (int i = 0; i < kNumSpecs; ++i)
        if (kTable[i].form != Form::global && kTable[i].slot == slot)
            return i;
    return -1;
}

// Every slot has exactly one row, so no slot is read from the wrong parameter.
constexpr bool everySlotHasOneRow()
{
    // Counts the rows per slot instead of stopping at the first, so a slot used twice is caught as
    // well as a slot left out. A duplicate would otherwise go unnoticed, because rowOf returns the
    // first match.
    for (int slot = 0; slot < OrvaneParameterSlots::kNumGlobalParamPointers; ++slot)
    {
        int rows = 0;
        for (int i = 0; i < kNumSpecs; ++i)
            rows += kTable[i].form == Form::global && kTable[i].slot == slot ? 1 : 0;
        // The second bypass slot must have no row of its own: slotOfBypassObject redirects each
        // lookup to gPluginBypass, so a row placed there would never be found.
        if (rows != (slot == OrvaneParameterSlots::gBypassParameterObject ? 0 : 1))
            return false;
    }
    // The stage slots have no doubled entry, so here the count has to be exactly 1 throughout.
    for (int slot = 0; slot < OrvaneParameterSlots::kNumStageParamPointers; ++slot)
    {
        int rows = 0;
        for (int i = 0; i < kNumSpecs; ++i)
            rows += kTable[i].form != Form::global && kTable[i].slot == slot ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}
// Adding an enumerator without a row, or copying a row and forgetting to change its slot, fails
// here at build time.
static_assert (everySlotHasOneRow(), "each slot is filled by exactly one parameter");

// Precondition: a named slot, not a count. For a count rowOf gives -1, and indexing the table with
// it is a compile error in a constant expression but undefined behaviour in a call made at run
// time.
constexpr const Spec& spec (GlobalParam slot) { return kTable[rowOf (slot)]; }
constexpr const Spec& spec (StageParam slot) { return kTable[rowOf (slot)]; }

// How many parameters the host sees.
constexpr int numHostParameters()
{
    int count = 0;
    // A global row adds 1 and a stage row adds 8: 36 + 32 x 8 = 292. Slots are not counted, so the
    // doubled bypass slot adds nothing.
    for (int i = 0; i < kNumSpecs; ++i)
        count += kTable[i].form == Form::global ? 1 : kNumStages;
    return count;
}

// A raw value as the engine takes it, by the rule of its slot; the rule is chosen
// when the program is built.
template <auto Slot>
inline float number (float raw) noexcept
{
    // Has to be constexpr, since the static_assert and the if constexpr below need the rule during
    // compilation; it also means no table search happens while audio runs.
    constexpr EngineRule e = spec (Slot).engine;
    static_assert (e.rule == Rule::clamp || e.rule == Rule::finite, "a number");
    // Stage resonance shows how limits can be wider than the host's range: a raw 60 stays 60
    // although the host's range ends at 50, 30000 becomes 20000, and NaN becomes 0.3. A phase
    // offset follows the other branch, so 725 degrees stays 725.
    if constexpr (e.rule == Rule::clamp)
        return ParameterSanitiser::clampOr (raw, e.low, e.high, e.fallback);
    else
        return ParameterSanitiser::finiteOr (raw, e.fallback);
}

// The same for a parameter the engine reads in other units (a percentage as a factor):
// the raw value, limits and fallback scale together.
template <auto Slot>
inline float scaledNumber (float raw, float scale) noexcept
{
    // With sMixPercent and a scale of 0.01, a raw 150 becomes 1.5 and is limited to about 1, and
    // NaN stays NaN through the multiplication and takes the scaled fallback, also about 1. The
    // scale must be positive, because a negative one would swap the lower and upper limits.
    constexpr EngineRule e = spec (Slot).engine;
    static_assert (e.rule == Rule::clamp, "a limited number");
    return ParameterSanitiser::clampOr (raw * scale, e.low * scale, e.high * scale, e.fallback * scale);
}

template <auto Slot>
inline bool toggle (float raw) noexcept
{
    static_assert (spec (Slot).engine.rule == Rule::flag, "a switch");
    // The row's limits and fallback play no part: the comparison alone decides, and NaN fails it
    // and reads as off.
    return ParameterSanitiser::flag (raw);
}

template <auto Slot>
inline int index (float raw) noexcept
{
    // The result can be -1 for stage sources and targets, so a caller must test for it before
    // using the result as an array position.
    constexpr EngineRule e = spec (Slot).engine;
    static_assert (e.rule == Rule::index || e.rule == Rule::clampedIndex || e.rule == Rule::positiveIsOne, "an index");
    // The rules differ on bad input. A stage motion source of 7 gives -1, while a division of 30
    // gives 24 and a NaN division gives 8. In the last branch the value is truncated before the
    // comparison, so 0.9 gives 0 and 1.0 gives 1, and infinity gives 0 because it is not finite.
    if constexpr (e.rule == Rule::index)
        return ParameterSanitiser::indexOr (raw, (int) e.low, (int) e.high, (int) e.fallback);
    else if constexpr (e.rule == Rule::clampedIndex)
        return ParameterSanitiser::clampedIndex (raw, (int) e.low, (int) e.high, (int) e.fallback);
    else
        return std::isfinite (raw) && std::trunc (raw) > 0.0f ? 1 : 0;
}

// The same for the slot's own entry of a row of raw values.
template <auto Slot, typename Row>
inline float numberAt (const Row& row) noexcept
{
    // The row must hold raw values in slot order and reach at least as far as this slot. Its type
    // is not tied to the slot's, so passing the globals' row with a stage slot compiles and reads
    // an unrelated parameter.
    return number<Slot> (row[(std::size_t) Slot]);
}

// Scaling happens after the entry is fetched, so the row itself stays in the parameter's own
// units.
template <auto Slot, typename Row>
inline float scaledNumberAt (const Row& row, float scale) noexcept
{
    return scaledNumber<Slot> (row[(std::size_t) Slot], scale);
}

template <auto Slot, typename Row>
inline bool toggleAt (const Row& row) noexcept
{
    return toggle<Slot> (row[(std::size_t) Slot]);
}

// As with index, the result may be the row's outside value, -1 included, and not only a valid
// position.
template <auto Slot, typename Row>
inline int indexAt (const Row& row) noexcept
{
    return index<Slot> (row[(std::size_t) Slot]);
}

// The fallback of a parameter that its own step reads.
template <auto Slot>
constexpr float fallbackOf() noexcept
{
    // Can differ from the default: stage comb feedback starts at 0.5 but falls back to 0. Use this
    // for a value that is not finite and defaultOf for a parameter nobody has moved.
    return spec (Slot).engine.fallback;
}

// In the parameter's own units, such as 1000 for Focus, and not the normalised 0 to 1 value that
// hosts exchange.
template <auto Slot>
constexpr float defaultOf() noexcept
{
    return spec (Slot).defaultValue;
}

// A switch's default as the engine holds it, and a choice's.
template <auto Slot>
constexpr bool defaultToggleOf() noexcept
{
    static_assert (spec (Slot).kind == Kind::toggle, "a switch");
    // Uses the same threshold of 0.5 as ParameterSanitiser::flag, so a default reads the same here
    // as it would arriving as a raw value.
    return spec (Slot).defaultValue >= 0.5f;
}

template <auto Slot>
constexpr int defaultIndexOf() noexcept
{
    static_assert (spec (Slot).kind == Kind::choice, "a choice");
    // The cast loses nothing, because choice defaults are stored as whole numbers: the divisions'
    // 8.0 gives 8.
    return (int) spec (Slot).defaultValue;
}
} // namespace OrvaneParameters
