#pragma once
// The input method's composition string and candidate list, drawn at the text cursor of the
// active key-input field.
namespace MxLib {

// -1 when the input method is not enabled and open or holds no composition; else 0.
int ImeStringDraw(int x, int y, int extend, double extendX, double extendY, int pageSize, int drawCandidates);

}  // namespace MxLib
