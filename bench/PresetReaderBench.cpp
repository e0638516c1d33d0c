/*
 * Times the parsing and decoding of preset text, and a whole restore and save of plug-in state.
 * Each benchmark builds its input before the timed loop, and the parse and decode cases report
 * bytes per second, so different sizes can be compared. The state text comes from a real
 * processor's own save.
 */
#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "presets/OrvanePresets.h"
#include "presets/PluginStateBlock.h"

#include <functional>
#include <string>

// What outside text costs to screen and parse, at the size limit and in the
// shapes that make a parser work hardest. Each must stay linear in the size.
namespace
{
// Repeats whole pieces between head and tail without passing the limit. With a limit of 100, a
// head of 3, a tail of 4 and pieces of 10, nine fit and the text is 97 bytes. The piece must not
// be empty, or the loop would not end.
std::string fillToLimit (const std::string& head, const std::string& piece, const std::string& tail)
{
    std::string text = head;
    const auto room = (size_t) OrvanePresets::kMaxDocumentBytes - head.size() - tail.size();
    while (text.size() + piece.size() <= head.size() + room)
        text += piece;
    return text + tail;
}

std::string savedStateText()
{
    TheOrvaneAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Drops the two four-byte integers in front of the text and the zero byte behind it: a block
    // of 109 bytes gives 100 characters.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

void parse (benchmark::State& state, const std::string& text)
{
    const auto decoded = OrvanePresets::decodeUtf8Bytes (text.data(), text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize (OrvanePresets::parseUntrustedXml (*decoded));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}

void BM_Parse_SavedState (benchmark::State& state) { parse (state, savedStateText()); }

void BM_Parse_LimitOfSiblings (benchmark::State& state) { parse (state, fillToLimit ("<r>", "<e a=\"1\"/>", "</r>")); }

void BM_Parse_LimitOfCommentsAndCData (benchmark::State& state)
{
    parse (state, fillToLimit ("<r>", "<!-- <e><e> --><![CDATA[<e>&]]>", "</r>"));
}

void BM_Parse_LimitOfDistinctNamesRefused (benchmark::State& state)
{
    std::string text ("<r>");
    // The 16 spare bytes hold the last element, four characters plus its digits, and the four-byte
    // closing tag.
    for (int i = 0; text.size() < (size_t) OrvanePresets::kMaxDocumentBytes - 16; ++i)
        text += "<e" + std::to_string (i) + "/>";
    parse (state, text + "</r>");
}

void BM_Decode_LimitOfUtf16 (benchmark::State& state)
{
    std::string bytes ("\xff\xfe");
    // Each byte becomes a 16-bit unit, low byte first, so 400,000 bytes grow to 800,002 with the
    // byte order mark.
    for (const auto c : fillToLimit ("<r>", "<e>\xe2\x80\x94</e>", "</r>").substr (0, 400000))
        bytes += { c, '\0' };
    for (auto _ : state)
        benchmark::DoNotOptimize (OrvanePresets::decodeDocumentBytes (bytes.data(), bytes.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
}

// A whole restore, and the save after it, of a block filled to the limit
// with children the plug-in does not know.
void BM_RestoreAndSave_LimitOfUnknownChildren (benchmark::State& state)
{
    auto text = savedStateText();
    // The closing root tag is cut off and added again as the tail, so the new children land inside
    // the root.
    text = fillToLimit (text.substr (0, text.rfind ("</PARAMETERS>")), "<x/>", "</PARAMETERS>");
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Trims the block to the bytes written; getSize would otherwise count spare capacity too.
    out.flush();

    TheOrvaneAudioProcessor processor;
    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }
}
} // namespace

BENCHMARK (BM_Parse_SavedState)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Parse_LimitOfSiblings)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Parse_LimitOfCommentsAndCData)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Parse_LimitOfDistinctNamesRefused)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Decode_LimitOfUtf16)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreAndSave_LimitOfUnknownChildren)->Unit (benchmark::kMillisecond);
