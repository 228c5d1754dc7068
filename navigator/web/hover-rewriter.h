// Browser-mode page content of the engine set-up: the hover rewriter, which
// makes menus that open on mouse hover open on keyboard focus, and the style
// sheet that turns smooth scrolling off.
#pragma once

extern const char hover_rewriter_script[];
extern const char scroll_style_sheet[];
