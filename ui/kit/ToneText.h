// The colour a tone's words are drawn in: the "Latest" badge, the current tone's name and number.
// It is the tone's tint moved in lightness within its own hue, darker in light and lighter in
// dark, just far enough to read at 4.5:1 on every page surface, bare or under the tone's own wash.
// Symbols and fills that carry no words keep the vivid tint.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/CTTheme.h"

namespace tavlen {

const DynamicColor& toneText(RewriteTone tone);

}  // namespace tavlen
