#include <gtest/gtest.h>

#include "ui/shell/BoundedJsonReader.h"

using KavrinUpdate::BoundedJsonReader;

namespace
{
// The value with the type of every part spelled out, so that an int and a double
// of the same size, or a string "1" and a number 1, do not compare equal.
juce::String describe (const juce::var& v)
{
    if (v.isVoid())
        return "none";
    if (auto* array = v.getArray())
    {
        juce::String text = "[";
        for (const auto& element : *array)
            text << describe (element) << ",";
        return text + "]";
    }
    if (auto* object = v.getDynamicObject())
    {
        juce::String text = "{";
        for (const auto& property : object->getProperties())
            text << property.name.toString().quoted() << ":" << describe (property.value) << ",";
        return text + "}";
    }
    const char* type = v.isString()   ? "string"
                       : v.isInt()    ? "int"
                       : v.isInt64()  ? "int64"
                       : v.isDouble() ? "double"
                       : v.isBool()   ? "bool"
                                      : "other";
    return juce::String (type) + " " + v.toString().quoted();
}

juce::String nested (int levels, const juce::String& open, const juce::String& inner, const juce::String& close)
{
    return juce::String::repeatedString (open, levels) + inner + juce::String::repeatedString (close, levels);
}

// Parses on a thread whose stack is far too small for a reader that recursed once
// per bracket of a long run, so such a reader would bring the test down.
class SmallStackParse : private juce::Thread
{
public:
    explicit SmallStackParse (const juce::String& textToParse)
        : juce::Thread ("small-stack parse", 256 * 1024)
        , text (textToParse)
    {
        startThread();
        finished = waitForThreadToExit (20000);
    }

    bool finished = false;
    juce::var result;

private:
    void run() override { result = BoundedJsonReader::parse (text, 32); }

    const juce::String text;
};
} // namespace

TEST (BoundedJsonReader, ReadsWhatTheFrameworksReaderReads)
{
    const char* texts[] = {
        R"({"product": "the-orvane", "latestStable": "1.0.5"})",
        // The framework's leniencies: single-quoted values, a trailing comma,
        // text after the top-level value, any character after a backslash.
        R"({"product": 'the-orvane', "latestStable": 'v1.0.5',})",
        R"([1, 2,])",
        R"(  {"a": 1}  and then anything at all { [ ")",
        R"({"a": "x\"y", "b": 'it\'s', "c": "\u0041\n\t\/\\\x\a\b\f\r", "d": "raw	tab"})",
        R"({"pro\u0064uct": "the-orvane", "a": 1, "a": "later"})",
        R"({"n": [0, 7, 007, -2, - 3, 2147483647, 2147483648, -2147483648, 9007199254740993, 1.5, -1.5e3, 2., 1E2]})",
        R"({"k": [true, false, null, [], {}, [[]], {"x": {}}]})",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", '\xc3\xa9']",
        " \t\r\n[ \t\r\n1 \t\r\n, \t\r\n{ \"a\" \t: \t2 } ] ",
        // Nothing or no object or array at the top.
        "",
        "   ",
        R"("just a string")",
        "12",
        "true",
        // Malformed.
        R"({'product': 1})",
        R"({"": 1})",
        R"({"a" 1})",
        R"({"a": 1 "b": 2})",
        R"({"a":})",
        R"({"a": 1)",
        R"([1 2])",
        R"([,])",
        R"(["unterminated)",
        R"(["ends in a backslash\)",
        R"(["\u00zz"])",
        R"(["\u12"])",
        R"(["\u0000"])",
        R"([tru])",
        R"([nul])",
        R"([fals])",
        R"([1x])",
        R"([1.5.5])",
        R"([+1])",
        R"([.5])",
        R"({"a": {"b": [1, 2}]})",
    };
    for (const auto* text : texts)
    {
        const auto utf8 = juce::String::fromUTF8 (text);
        EXPECT_EQ (describe (BoundedJsonReader::parse (utf8, 32)), describe (juce::JSON::parse (utf8))) << text;
    }
}

TEST (BoundedJsonReader, RefusesNestingBeyondItsLimitWithoutEnteringIt)
{
    // Objects and arrays count alike: 32 levels are read, 33 are not.
    EXPECT_EQ (describe (BoundedJsonReader::parse (nested (32, "[", "1", "]"), 32)),
               describe (juce::JSON::parse (nested (32, "[", "1", "]"))));
    EXPECT_EQ (describe (BoundedJsonReader::parse (nested (16, "[{\"a\":", "1", "}]"), 32)),
               describe (juce::JSON::parse (nested (16, "[{\"a\":", "1", "}]"))));
    EXPECT_TRUE (BoundedJsonReader::parse (nested (33, "[", "1", "]"), 32).isVoid());
    EXPECT_TRUE (BoundedJsonReader::parse (nested (33, "{\"a\":", "1", "}"), 32).isVoid());
    EXPECT_TRUE (BoundedJsonReader::parse ("[" + nested (16, "{\"a\":[", "1", "]}"), 32).isVoid());
    EXPECT_TRUE (BoundedJsonReader::parse (nested (3, "[", "1", "]"), 2).isVoid());

    // Sixteen kilobytes of brackets behind a string that holds the other kind of
    // quote, or behind a minus sign that would take a quote for a digit: none of
    // them may make the reader go down the brackets.
    const auto brackets = juce::String::repeatedString ("[", 16379);
    for (const char* head : { "['\"',", "[\"'\",", "[-\",", "['\\'',", "{\"a\":'\"',\"b\":" })
    {
        SmallStackParse parse (juce::String (head) + brackets);
        ASSERT_TRUE (parse.finished) << head;
        EXPECT_TRUE (parse.result.isVoid()) << head;
    }
}
