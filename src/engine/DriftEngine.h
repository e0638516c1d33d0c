#pragma once

// Tape and vinyl transport wobble through an interpolated modulated delay.
class DriftEngine
{
public:
    DriftEngine() = default;

    double sampleRate = 44100.0;
};
