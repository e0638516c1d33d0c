/*
 * Parses JSON text into a juce::var by recursive descent, with a limit on how deeply objects and
 * arrays may nest. parse() builds a Reader, whose methods share one cursor and one depth count;
 * each method takes its part of the text and leaves the cursor just behind it. The top value must
 * be an object or an array, so a void result can mean nothing but failure. Text after the top
 * value is not looked at.
 */
#include "ui/shell/BoundedJsonReader.h"

#include <limits>

namespace KavrinUpdate
{
namespace
{
// One pass over the text. Every read looks at the current character before moving
// on, so it never steps past the text's terminating zero; a failure returns false
// all the way up and leaves the result unused.
class Reader
{
public:
    // Keeps a pointer into the caller's text and no copy, so the text must outlive the reader.
    Reader (juce::String::CharPointerType text, int maxDepthToUse)
        : p (text)
        , maxDepth (maxDepthToUse)
    {
    }

    juce::var readTop()
    {
        skipWhitespace();
        juce::var result;
        bool ok = false;
        if (matchIf ('{'))
            ok = readObject (result);
        else if (matchIf ('['))
            ok = readArray (result);
        // A failed read may have filled part of the result, so it is dropped as a whole.
        return ok ? result : juce::var();
    }

private:
    void skipWhitespace() { p = p.findEndOfWhitespace(); }
    bool matchIf (juce::juce_wchar c)
    {
        // Callers never pass zero, so at the end of the text this fails and the cursor stays on
        // the terminator.
        if (*p != c)
            return false;
        ++p;
        return true;
    }
    // The first letter has already been taken by readValue(). What follows the word is left to the
    // container: in [truex] the word matches, then readArray() meets the x and fails.
    bool matchWord (const char* rest)
    {
        for (; *rest != 0; ++rest)
            if (! matchIf ((juce::juce_wchar) *rest))
                return false;
        return true;
    }

    bool readValue (juce::var& out)
    {
        skipWhitespace();
        const auto c = *p;
        // Digits are handled before the cursor moves on, because readNumber() has to start at the
        // first one.
        if (c >= '0' && c <= '9')
            return readNumber (false, out);
        if (c == 0)
            return false;
        ++p;
        switch (c)
        {
            case '{': return readObject (out);
            case '[': return readArray (out);
            case '"':
            case '\'':
            {
                // The closing quote must be the same as the opening one, so 'a"b' reads as a"b.
                // Member names are stricter and take double quotes alone.
                juce::String text;
                if (! readString (c, text))
                    return false;
                out = text;
                return true;
            }
            // Spaces between the sign and the digits are accepted: "- 5" reads as -5.
            case '-': skipWhitespace(); return readNumber (true, out);
            case 't': out = true; return matchWord ("rue");
            case 'f': out = false; return matchWord ("alse");
            case 'n': out = juce::var(); return matchWord ("ull");
            default: return false;
        }
    }

    // After the opening quote; ends after the closing one. A backslash takes the
    // next character as it is unless it names a control character or starts four
    // hexadecimal digits; a zero character (the end of the text, or \u0000) fails.
    bool readString (juce::juce_wchar quote, juce::String& out)
    {
        // 256 is the starting size; the stream grows for longer strings.
        juce::MemoryOutputStream buffer (256);
        for (;;)
        {
            auto c = *p;
            if (c == 0)
                return false;
            ++p;
            if (c == quote)
                break;
            if (c == '\\')
            {
                c = *p;
                if (c == 0)
                    return false;
                ++p;
                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'u':
                    {
                        c = 0;
                        for (int i = 0; i < 4; ++i)
                        {
                            const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
                            if (digit < 0)
                                return false;
                            ++p;
                            c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digit);
                        }
                        break;
                    }
                    // Covers the escaped quote, backslash and slash, which stand for themselves.
                    default: break;
                }
                if (c == 0)
                    return false;
            }
            buffer.appendUTF8Char (c);
        }
        out = buffer.toUTF8();
        return true;
    }

    // At the first digit. Integers read as int when below 2^31 and as int64 above;
    // a fraction or exponent reads the whole number as a double.
    bool readNumber (bool isNegative, juce::var& out)
    {
        const auto start = p;
        if (*p < '0' || *p > '9')
            return false;

        juce::int64 value = 0;
        bool overflowed = false;
        for (;;)
        {
            const auto c = *p;
            if (c >= '0' && c <= '9')
            {
                const auto digit = (juce::int64) (c - '0');
                // Tests before multiplying, so the sum itself cannot overflow. With value at
                // 922337203685477580, a digit 7 still fits and gives the largest int64, while an 8
                // sets the flag.
                if (value > (std::numeric_limits<juce::int64>::max() - digit) / 10)
                    overflowed = true;
                else
                    value = value * 10 + digit;
                ++p;
                continue;
            }
            // Goes back to the first digit so that the whole number is read again: 1.5 stops at
            // the point with value 1, then reads as 1.5. Integers too large for int64 take the
            // same way and lose precision instead of failing.
            if (c == 'e' || c == 'E' || c == '.' || overflowed)
            {
                p = start;
                const auto asDouble = juce::CharacterFunctions::readDoubleValue (p);
                out = isNegative ? -asDouble : asDouble;
                return true;
            }
            // The character that ends the number is not consumed, because the container still has
            // to see it. Anything else, as in 12x, fails.
            if (c == 0 || c == ',' || c == '}' || c == ']' || juce::CharacterFunctions::isWhitespace (c))
                break;
            return false;
        }
        const auto signedValue = isNegative ? -value : value;
        // The size is judged without the sign: 2147483647 becomes an int and 2147483648 an int64,
        // and so does -2147483648, although it would fit an int.
        out = (value >> 31) != 0 ? juce::var (signedValue) : juce::var ((int) signedValue);
        return true;
    }

    // After the opening brace. A later member of the same name replaces an earlier one.
    bool readObject (juce::var& out)
    {
        // With a limit of 2, [[1]] passes and [[[1]]] fails at the third bracket. This also bounds
        // the recursion and so the stack. Failures need not restore the count, since the whole
        // parse ends with them.
        if (++depth > maxDepth)
            return false;
        auto* object = new juce::DynamicObject();
        // The var shares ownership of the object from here on, so the early returns below do not
        // leak it.
        out = juce::var (object);
        for (;;)
        {
            skipWhitespace();
            // Reached at the start and again after a comma, so both {} and a trailing comma, as in
            // {"a":1,}, are accepted.
            if (matchIf ('}'))
                break;
            if (! matchIf ('"'))
                return false;
            juce::String name;
            if (! readString ('"', name) || name.isEmpty())
                return false;
            skipWhitespace();
            if (! matchIf (':'))
                return false;
            juce::var value;
            if (! readValue (value))
                return false;
            object->setProperty (name, value);
            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                break;
            return false;
        }
        --depth;
        return true;
    }

    // After the opening bracket.
    bool readArray (juce::var& out)
    {
        if (++depth > maxDepth)
            return false;
        out = juce::Array<juce::var>();
        // Points at the array inside out, so out must not be reassigned while the loop adds to it.
        auto* array = out.getArray();
        for (;;)
        {
            skipWhitespace();
            if (matchIf (']'))
                break;
            // A comma with no value before it fails here: [1,] gives one element, but [,] is
            // rejected.
            juce::var value;
            if (! readValue (value))
                return false;
            array->add (value);
            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;
            return false;
        }
        --depth;
        return true;
    }

    juce::String::CharPointerType p;
    const int maxDepth;
    int depth = 0;
};
} // namespace

juce::var BoundedJsonReader::parse (const juce::String& text, int maxDepth)
{
    // The reader lives for this one expression, while the caller's text is still there; the result
    // holds its own copies of the strings.
    return Reader (text.getCharPointer(), maxDepth).readTop();
}
} // namespace KavrinUpdate
