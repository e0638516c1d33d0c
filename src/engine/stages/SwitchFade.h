#pragma once

// A discrete stage setting that crossfades on change: the value in effect, the
// value it fades from and the samples left of the fade.
template <typename ValueType>
struct SwitchFade
{
    ValueType current {};
    ValueType from {};
    int remaining = 0;

    // A new value starts (or restarts) the fade from the value in effect.
    void change (ValueType newValue, int length) noexcept
    {
        if (newValue != current)
        {
            from = current;
            remaining = length;
            current = newValue;
        }
    }

    // Takes a value with no fade.
    void settle (ValueType value) noexcept
    {
        current = value;
        remaining = 0;
    }

    // Weight of the value in effect; the old value gets 1 minus it.
    float weight (int length) const noexcept
    {
        return remaining > 0 ? 1.0f - (float) remaining / (float) length : 1.0f;
    }

    bool isRunning() const noexcept { return remaining > 0; }

    void countDown() noexcept
    {
        if (remaining > 0)
            --remaining;
    }
};
