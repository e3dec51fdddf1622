#include "platform/win32_ui/dialog_template_writer.h"

namespace platform::ui {

void DialogTemplateWriter::Word(std::uint16_t w) {
  bytes_.push_back(static_cast<std::uint8_t>(w & 0xFF));
  bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
}

void DialogTemplateWriter::DWord(std::uint32_t d) {
  Word(static_cast<std::uint16_t>(d & 0xFFFF));
  Word(static_cast<std::uint16_t>(d >> 16));
}

void DialogTemplateWriter::String(const std::u16string& s) {
  for (char16_t c : s) Word(static_cast<std::uint16_t>(c));
  Word(0);
}

void DialogTemplateWriter::Ordinal(std::uint16_t id) {
  Word(0xFFFF);
  Word(id);
}

void DialogTemplateWriter::Align(std::size_t to) {
  while (bytes_.size() % to) bytes_.push_back(0);
}

NativeControl NativeControlOf(const ControlTemplate& c) {
  using namespace native_style;
  NativeControl n{kChild | kVisible, 0, 0, {}};
  if (c.style & CS_TAB_STOP) n.style |= kTabStop;
  if (c.style & CS_GROUP) n.style |= kGroup;
  if (c.style & CS_DISABLED) n.style |= kDisabled;
  if (c.style & CS_EX_RIGHT) n.exStyle |= kExRight;
  switch (c.kind) {
    case ControlKind::PushButton:
      n.classAtom = 0x0080;
      n.style |= (c.style & CS_DEFAULT_BUTTON) ? 0x1u /*BS_DEFPUSHBUTTON*/ : 0x0u /*BS_PUSHBUTTON*/;
      break;
    case ControlKind::GroupBox:
      n.classAtom = 0x0080;
      n.style |= 0x7u;  // BS_GROUPBOX
      break;
    case ControlKind::StaticText:
      n.classAtom = 0x0082;
      if (c.style & CS_ALIGN_RIGHT) n.style |= 0x2u;        // SS_RIGHT
      else if (c.style & CS_ALIGN_CENTER) n.style |= 0x1u;  // SS_CENTER
      if (c.style & CS_NO_PREFIX) n.style |= 0x80u;         // SS_NOPREFIX
      break;
    case ControlKind::StaticIcon:
      n.classAtom = 0x0082;
      n.style |= 0x3u;  // SS_ICON
      break;
    case ControlKind::ComboBox:
      n.classAtom = 0x0085;
      n.style |= 0x2u /*CBS_DROPDOWN*/ | 0x40u /*CBS_AUTOHSCROLL*/ | kVScroll;
      if (c.style & CS_NO_INTEGRAL_HEIGHT) n.style |= 0x400u;  // CBS_NOINTEGRALHEIGHT
      if (c.style & CS_SORTED) n.style |= 0x100u;              // CBS_SORT
      break;
    case ControlKind::Edit:
      n.classAtom = 0x0081;
      if (c.style & CS_ALIGN_RIGHT) n.style |= 0x2u;        // ES_RIGHT
      else if (c.style & CS_ALIGN_CENTER) n.style |= 0x1u;  // ES_CENTER
      if (c.style & CS_MULTI_LINE) n.style |= 0x4u;         // ES_MULTILINE
      if (c.style & CS_PASSWORD) n.style |= 0x20u;          // ES_PASSWORD
      if (c.style & CS_AUTO_VSCROLL) n.style |= 0x40u;      // ES_AUTOVSCROLL
      if (c.style & CS_AUTO_HSCROLL) n.style |= 0x80u;      // ES_AUTOHSCROLL
      if (c.style & CS_READ_ONLY) n.style |= 0x800u;        // ES_READONLY
      if (c.style & CS_WANT_RETURN) n.style |= 0x1000u;     // ES_WANTRETURN
      if (c.style & CS_BORDER) n.style |= kBorder;
      break;
    case ControlKind::ProgressBar:
      n.className = u"msctls_progress32";
      if (c.style & CS_BORDER) n.style |= kBorder;
      break;
  }
  return n;
}

std::vector<std::uint8_t> BuildDialogTemplate(const DialogTemplate& tmpl, const std::u16string& caption,
                                              const std::u16string& fontFace,
                                              const std::vector<std::u16string>& controlTexts) {
  using namespace native_style;
  DialogTemplateWriter w;
  std::uint32_t style = kPopup | kCaption | kDsModalFrame | kDsSetFont;
  if (tmpl.style & DS_SYSTEM_MENU) style |= kSysMenu;
  if (tmpl.style & DS_FOREGROUND) style |= kDsSetForeground;
  std::uint32_t exStyle = (tmpl.style & DS_APP_WINDOW) ? kExAppWindow : 0;
  // DLGTEMPLATEEX: version 1, signature 0xFFFF, help id, styles, items,
  // position and size, no menu, the standard class, caption, font.
  w.Word(1);
  w.Word(0xFFFF);
  w.DWord(0);
  w.DWord(exStyle);
  w.DWord(style);
  w.Word(static_cast<std::uint16_t>(tmpl.controls.size()));
  w.Short(0);
  w.Short(0);
  w.Short(static_cast<std::int16_t>(tmpl.width));
  w.Short(static_cast<std::int16_t>(tmpl.height));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.String(caption);
  w.Word(static_cast<std::uint16_t>(tmpl.fontPoints));
  w.Word(400);  // FW_NORMAL
  w.Word(tmpl.charset == FontCharset::Default ? 0x0100 : 0x0000);  // italic 0, charset (1 = DEFAULT_CHARSET)
  w.String(fontFace);
  std::size_t i = 0;
  for (const ControlTemplate& c : tmpl.controls) {
    NativeControl n = NativeControlOf(c);
    w.Align(4);
    w.DWord(0);  // help id
    w.DWord(n.exStyle);
    w.DWord(n.style);
    w.Short(static_cast<std::int16_t>(c.x));
    w.Short(static_cast<std::int16_t>(c.y));
    w.Short(static_cast<std::int16_t>(c.width));
    w.Short(static_cast<std::int16_t>(c.height));
    w.DWord(static_cast<std::uint32_t>(c.id));
    if (n.classAtom)
      w.Ordinal(n.classAtom);
    else
      w.String(n.className);
    if (c.kind == ControlKind::StaticIcon)
      w.Ordinal(static_cast<std::uint16_t>(c.iconId));
    else
      w.String(i < controlTexts.size() ? controlTexts[i] : std::u16string());
    w.Word(0);  // no creation data
    ++i;
  }
  return w.Bytes();
}

}  // namespace platform::ui
