// TEMPORARY, to be deleted when the display adapters draw the picture: a
// crude view of the text screen (one block pattern per character, the sixteen
// colours) for the window while platform::display draws only black.
#pragma once

#include "platform/display.hpp"

namespace host {

// Draws the text screen into `frame`, 8 x 16 pixels a cell, the cursor as an
// underline while `blink_on`.
void preview_text(platform::display::Frame& frame, bool blink_on);

}  // namespace host
