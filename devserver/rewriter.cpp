/*
 * Turns input text into rewritten pieces by fixed rules. The text is split into words that each
 * remember the gap before them, one tone's function maps that list to a new one, and each
 * resulting word is joined with its gap into a piece. The tone functions share steps such as table
 * replacement and the polishing of case, doubled words and the final full stop. Blank input
 * returns early with no pieces, so the tone functions get at least one word.
 */
#include "devserver/rewriter.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace tavlen::devserver {
namespace {

struct Word {
    std::string separator;  // "" for the first word, else " " or the line breaks before it
    std::string text;
};

using Words = std::vector<Word>;
using Replacements = std::map<std::string, std::string, std::less<>>;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

Words splitWords(std::string_view input) {
    Words words;
    std::size_t lineBreaks = 0;
    std::size_t i = 0;
    while (i < input.size()) {
        if (isSpace(input[i])) {
            lineBreaks += input[i] == '\n' ? 1 : 0;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < input.size() && !isSpace(input[i])) {
            ++i;
        }
        // A gap without line breaks becomes one space, one break stays one, and two or more become
        // a blank line, so "a \n\n\n b" gives "a" and "\n\nb". Leading whitespace is dropped
        // because the first word gets no separator, trailing whitespace because no word follows
        // it.
        std::string separator = words.empty() ? "" : lineBreaks == 0 ? " " : lineBreaks == 1 ? "\n" : "\n\n";
        words.push_back({std::move(separator), std::string(input.substr(start, i - start))});
        lineBreaks = 0;
    }
    return words;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for the negative values that
    // bytes above 0x7f have where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool endsSentence(const std::string& text) {
    return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

void setFirstLetterCase(std::string& text, bool upper) {
    if (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        text[0] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
}

// Swaps words found in the table, keeping trailing punctuation and an initial capital.
Words replaceWords(const Words& words, const Replacements& table) {
    Words result;
    for (const Word& word : words) {
        // For "Thanks," end is 5 and bare is "Thanks". A word of punctuation alone gives an empty
        // bare, which is in no table, so bare[0] below is read only when there is a letter or
        // other character to read.
        const std::size_t end = word.text.find_last_not_of(".,!?;:");
        const std::string bare = word.text.substr(0, end == std::string::npos ? 0 : end + 1);
        const auto found = table.find(lowered(bare));
        if (found == table.end()) {
            result.push_back(word);
            continue;
        }
        // A replacement may be several words: "Thanks," becomes "Thank" and "you,". The first
        // takes the old word's gap and capital, the last its punctuation. Table values must hold
        // at least one word for front() and back() to be valid.
        Words replacement = splitWords(found->second);
        if (std::isupper(static_cast<unsigned char>(bare[0]))) {
            setFirstLetterCase(replacement.front().text, true);
        }
        replacement.front().separator = word.separator;
        replacement.back().text += word.text.substr(bare.size());
        result.insert(result.end(), replacement.begin(), replacement.end());
    }
    return result;
}

// Capital letters at sentence starts, "I" on its own, no word doubled, a full stop at the end.
Words polished(const Words& words) {
    Words result;
    for (const Word& word : words) {
        // Compared with the last word kept, ignoring case but not punctuation: "the The the"
        // shrinks to one word, while "no, no" stays.
        if (!result.empty() && lowered(result.back().text) == lowered(word.text)) {
            continue;
        }
        Word fixed = word;
        const std::string lower = lowered(fixed.text);
        if (lower == "i" || lower.rfind("i'", 0) == 0) {
            setFirstLetterCase(fixed.text, true);
        }
        if (result.empty() || endsSentence(result.back().text)) {
            setFirstLetterCase(fixed.text, true);
        }
        result.push_back(std::move(fixed));
    }
    if (!result.empty() && !endsSentence(result.back().text)) {
        result.back().text += '.';
    }
    return result;
}

Words casual(const Words& words) {
    static const Replacements table = {
        {"hello", "hey"},   {"greetings", "hi"},   {"therefore", "so"},
        {"however", "but"}, {"regards", "cheers"}, {"purchase", "buy"},
        {"assist", "help"}, {"require", "need"},   {"approximately", "about"},
    };
    Words result = replaceWords(words, table);
    if (!result.empty() && lowered(result.front().text) != "i") {
        setFirstLetterCase(result.front().text, false);
    }
    // The size check keeps a lone "." from being emptied into a word without text.
    if (!result.empty() && result.back().text.size() > 1 && result.back().text.back() == '.') {
        result.back().text.pop_back();
    }
    return result;
}

Words professional(const Words& words) {
    static const Replacements table = {
        {"hi", "hello"},       {"hey", "hello"},      {"thanks", "thank you"},
        {"gonna", "going to"}, {"wanna", "want to"},  {"yeah", "yes"},
        {"stuff", "material"}, {"kinda", "somewhat"}, {"asap", "as soon as possible"},
    };
    return polished(replaceWords(words, table));
}

Words concise(const Words& words) {
    static const std::set<std::string, std::less<>> fillers = {
        "really", "very",   "just",      "basically", "actually",
        "quite",  "simply", "literally", "totally",   "honestly",
    };
    Words kept;
    for (const Word& word : words) {
        // The whole word is compared, punctuation included, so "really," stays.
        if (fillers.count(lowered(word.text)) == 0) {
            kept.push_back(word);
            // The word now in front may have followed a dropped filler: without this, "Just go"
            // would start with a space.
            if (kept.size() == 1) {
                kept.front().separator.clear();
            }
        }
    }
    // When every word is a filler, the input is kept rather than answering with nothing.
    return polished(kept.empty() ? words : kept);
}

Words improvedPrompt(const Words& words) {
    Words result{{"", "Task:"}};
    for (Word word : polished(words)) {
        // polished() leaves its first word without a separator; here that word follows "Task:" and
        // needs a space.
        if (result.size() == 1) {
            word.separator.assign(1, ' ');
        }
        result.push_back(std::move(word));
    }
    const Words closing = {{"\n", "Answer"}, {" ", "clearly,"}, {" ", "step"}, {" ", "by"}, {" ", "step."}};
    result.insert(result.end(), closing.begin(), closing.end());
    return result;
}

}  // namespace

std::optional<Tone> toneFromRawValue(std::string_view rawValue) {
    // The std::less<> comparator lets find() take the string_view without building a string.
    static const std::map<std::string, Tone, std::less<>> tones = {
        {"improvePrompt", Tone::improvePrompt},
        {"fixGrammar", Tone::polish},
        {"professional", Tone::professional},
        {"casual", Tone::casual},
        {"concise", Tone::concise},
    };
    const auto found = tones.find(rawValue);
    return found == tones.end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> rewritePieces(Tone tone, std::string_view input) {
    const Words words = splitWords(input);
    if (words.empty()) {
        return {};
    }
    Words output;
    switch (tone) {
        case Tone::improvePrompt:
            output = improvedPrompt(words);
            break;
        case Tone::polish:
            output = polished(words);
            break;
        case Tone::professional:
            output = professional(words);
            break;
        case Tone::casual:
            output = casual(words);
            break;
        case Tone::concise:
            output = concise(words);
            break;
    }
    std::vector<std::string> pieces;
    pieces.reserve(output.size());
    for (const Word& word : output) {
        pieces.push_back(word.separator + word.text);
    }
    return pieces;
}

std::int64_t characterCount(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character in UTF-8 and are skipped, so "é" (0xc3 0xa9)
    // counts once.
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
}

std::int64_t wordCount(std::string_view text) {
    return static_cast<std::int64_t>(splitWords(text).size());
}

}  // namespace tavlen::devserver
