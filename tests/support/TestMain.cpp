#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

// The framework's message manager and singletons must exist for processors,
// value trees and components; one initialiser serves the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

#if JUCE_LINUX
    // No test may touch the person's own preset folder: the default folder of a
    // test run lies in a temporary folder of its own (tests that need a folder
    // point the store at theirs).
    const auto dataHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("orvane-test-data-" + juce::String ((int) ::getpid()));
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
#endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

#if JUCE_LINUX
    dataHome.deleteRecursively();
#endif
    return result;
}
