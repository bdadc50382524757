#pragma once
// The debug window's dialog template and its controls.
#define TARQ_DEBUG_DIALOG 103
#define TARQ_DEBUG_TEXT 1001
#define TARQ_DEBUG_HINT 1003
#define TARQ_DEBUG_SAVE 1005
