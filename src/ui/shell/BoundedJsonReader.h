#pragma once

#include <juce_core/juce_core.h>

namespace KavrinUpdate
{
// Reads JSON text from an untrusted source into a juce::var, accepting the same
// text as juce::JSON::parse (objects, arrays, strings in double or single quotes,
// numbers, true, false and null; text after the top-level object or array is
// ignored) and giving the same values, except that it refuses text whose objects
// and arrays nest deeper than maxDepth. The framework's reader recurses once per
// level without a bound, so a few kilobytes of brackets exhaust a thread's stack;
// this reader's recursion is bounded by maxDepth.
//
// Where the framework's reader takes any character after a minus sign as the
// first digit of a number (and so reads past the end of the text when the minus
// sign comes last), this one wants a digit.
class BoundedJsonReader
{
public:
    // The value of the text's top-level object or array; a void var when the text
    // is empty, malformed or nests too deeply.
    static juce::var parse (const juce::String& text, int maxDepth);
};
} // namespace KavrinUpdate
