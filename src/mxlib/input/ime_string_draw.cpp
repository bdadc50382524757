#include "mxlib/input/ime_string_draw.h"

namespace MxLib {

// The layer keeps no composition string or candidate list of its own: the system's input
// method shows them in its own window, so there is never anything to draw here.
int ImeStringDraw(int, int, int, double, double, int, int) {
    return -1;
}

}  // namespace MxLib
