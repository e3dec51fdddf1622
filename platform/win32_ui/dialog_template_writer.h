#pragma once
// A dialog template as the system's in-memory layout (an extended dialog
// template, DLGTEMPLATEEX, followed by one DLGITEMTEMPLATEEX per control,
// each aligned to 4 bytes). Built from the tool's own templates with the
// window and control styles the templates' traits name; the system then
// lays the dialog out in dialog units of the template's font.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

class DialogTemplateWriter {
 public:
  void Word(std::uint16_t w);
  void DWord(std::uint32_t d);
  void Short(std::int16_t s) { Word(static_cast<std::uint16_t>(s)); }
  // A zero-terminated UTF-16 string.
  void String(const std::u16string& s);
  // An ordinal in place of a string (0xFFFF, then the number).
  void Ordinal(std::uint16_t id);
  void Align(std::size_t to);
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Window style bits used below (the system's values).
namespace native_style {
inline constexpr std::uint32_t kPopup = 0x80000000u, kChild = 0x40000000u, kVisible = 0x10000000u,
                               kDisabled = 0x08000000u, kCaption = 0x00C00000u, kBorder = 0x00800000u,
                               kVScroll = 0x00200000u, kSysMenu = 0x00080000u, kGroup = 0x00020000u,
                               kTabStop = 0x00010000u;
inline constexpr std::uint32_t kDsSetFont = 0x40u, kDsModalFrame = 0x80u, kDsSetForeground = 0x200u;
inline constexpr std::uint32_t kExAppWindow = 0x00040000u, kExRight = 0x00001000u, kExClientEdge = 0x00000200u;
}  // namespace native_style

// The native style, extended style and class of one control.
struct NativeControl {
  std::uint32_t style;
  std::uint32_t exStyle;
  std::uint16_t classAtom;   // 0x0080 button, 0x0081 edit, 0x0082 static, 0x0085 combo box; 0: className
  std::u16string className;  // when classAtom is 0
};
NativeControl NativeControlOf(const ControlTemplate& c);

// The whole template. texts: UTF-16 form of each control's text (in
// template order) and of the caption and font face.
std::vector<std::uint8_t> BuildDialogTemplate(const DialogTemplate& tmpl, const std::u16string& caption,
                                              const std::u16string& fontFace,
                                              const std::vector<std::u16string>& controlTexts);

}  // namespace platform::ui
