#pragma once
// A small deterministic rewriter, one rule set per tone. Its output is a list of pieces streamed
// one by one: the first word, then each further word with the space or line break before it, so
// that joining the pieces gives the whole text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::devserver {

enum class Tone { improvePrompt, polish, professional, casual, concise };

// From the tone's raw value ("improvePrompt", "fixGrammar", "professional", "casual", "concise").
std::optional<Tone> toneFromRawValue(std::string_view rawValue);

std::vector<std::string> rewritePieces(Tone tone, std::string_view input);

// Unicode code points of UTF-8 text, and its words (runs of non-whitespace).
std::int64_t characterCount(std::string_view text);
std::int64_t wordCount(std::string_view text);

}  // namespace tavlen::devserver
