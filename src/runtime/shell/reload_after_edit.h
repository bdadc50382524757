#pragma once
// Bringing the running game back in line after the author edited its data in test play,
// and the F2 copy of the last choice or of the string picture under the cursor.

// Reads the common events, the system and user databases and the tile sets again and sets
// the current map up afresh; the variable database, the variables, the pictures and the
// player's position stay. Runners that ran the replaced lists are set up again, so none
// points into them afterwards.
void ReloadAfterEdit();

// The text of the last choice (indexes 0 to 9), else of the highest string picture under
// the cursor that has shown a character, made plain, onto the clipboard. Only with both
// clipboard settings on; nothing is copied when there is no such text.
void CopyMessageTextToClipboard();
