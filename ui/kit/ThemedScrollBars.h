// The slim scroll bar every scrolling surface of the app shows, in the theme's colours.
#pragma once

class QAbstractScrollArea;

namespace tavlen {

// Draws the area's vertical scroll bar as a slim themed handle on no track, now and after every
// change of appearance.
void followThemeInScrollBars(QAbstractScrollArea& area);

}  // namespace tavlen
