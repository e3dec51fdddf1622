#pragma once
// A dialog template as data: the window's caption, size and traits, its
// font, and its controls in template order (which is also the tab order).
// Positions and sizes are dialog units of the template's font. Texts are
// code page 932. The types carry no toolkit dependency; platform/ui builds
// widgets from them and common/ holds the tool's four templates.

#include <cstdint>
#include <span>
#include <string>

namespace platform::ui {

// The id of a control the program never addresses; it may occur several times.
inline constexpr int kUnaddressedId = -1;

enum class ControlKind {
  PushButton,
  StaticText,
  GroupBox,     // a frame; titled when its text is not empty
  ComboBox,
  Edit,
  ProgressBar,
  StaticIcon,   // shows the icon resource named by iconId
};

// Control traits, named by what the operator sees. Where the behaviour
// depends on a particular Windows style, the comment names it.
enum ControlStyle : std::uint32_t {
  CS_TAB_STOP = 1u << 0,
  CS_GROUP = 1u << 1,              // starts a group
  CS_DEFAULT_BUTTON = 1u << 2,
  CS_DISABLED = 1u << 3,           // initially disabled
  CS_BORDER = 1u << 4,
  CS_READ_ONLY = 1u << 5,
  CS_PASSWORD = 1u << 6,           // characters shown masked (ES_PASSWORD)
  CS_MULTI_LINE = 1u << 7,         // ES_MULTILINE
  CS_AUTO_HSCROLL = 1u << 8,       // scrolls horizontally as text is typed
  CS_AUTO_VSCROLL = 1u << 9,       // scrolls vertically as text is added (ES_AUTOVSCROLL)
  CS_WANT_RETURN = 1u << 10,       // keeps line breaks (ES_WANTRETURN)
  CS_ALIGN_LEFT = 1u << 11,
  CS_ALIGN_CENTER = 1u << 12,
  CS_ALIGN_RIGHT = 1u << 13,       // for an edit: ES_RIGHT
  CS_NO_PREFIX = 1u << 14,         // "&" is no access key (SS_NOPREFIX)
  CS_DROP_DOWN = 1u << 15,         // combo with an editable field (CBS_DROPDOWN)
  CS_NO_INTEGRAL_HEIGHT = 1u << 16,  // list not sized to whole lines (CBS_NOINTEGRALHEIGHT)
  CS_SORTED = 1u << 17,            // combo list sorted (no template uses it)
  CS_EX_RIGHT = 1u << 18,          // right-aligned extended style (WS_EX_RIGHT)
};

// Window traits of a template. Every template is a modal popup with a
// caption and a modal frame; these are the traits that differ.
enum DialogStyle : std::uint32_t {
  DS_VISIBLE = 1u << 0,        // visible when created
  DS_SYSTEM_MENU = 1u << 1,    // system menu with close box
  DS_FOREGROUND = 1u << 2,     // brought to the foreground when created (DS_SETFOREGROUND)
  DS_APP_WINDOW = 1u << 3,     // shown on the task bar (WS_EX_APPWINDOW)
};

enum class FontCharset { Ansi, Default };

struct ControlTemplate {
  int id;
  ControlKind kind;
  int x, y, width, height;  // dialog units; a combo's height is with its list open
  std::uint32_t style;      // ControlStyle bits
  std::string text;         // code page 932
  int iconId = 0;           // StaticIcon only
};

struct DialogTemplate {
  int id;
  std::string caption;  // code page 932
  int width, height;    // dialog units
  std::uint32_t style;  // DialogStyle bits
  std::string fontFace;  // code page 932
  int fontPoints;
  FontCharset charset;
  std::span<const ControlTemplate> controls;  // template order = tab order

  // The control with that id, or nullptr (also for kUnaddressedId, which
  // may occur several times).
  const ControlTemplate* FindControl(int controlId) const {
    if (controlId == kUnaddressedId) return nullptr;
    for (const ControlTemplate& c : controls)
      if (c.id == controlId) return &c;
    return nullptr;
  }
};

}  // namespace platform::ui
