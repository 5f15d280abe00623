// How a control of a dialog description appears on the screen: the platform's control
// kind for each registered class and the design facts read from its properties.
#pragma once

#include <optional>
#include <string>

#include "platform/form_window.h"
#include "script/text.h"
#include "ui/form_description.h"

namespace zev {

// The kind that shows a registered class; a combo box in drop-down-list style
// (Style = csDropDownList) is a DropDownList. Nothing for a class that is not registered.
std::optional<ControlKind> ControlKindOf(const FormObject& object);

// Whether controls of this kind hold other controls of the description.
bool IsContainerKind(ControlKind kind);

// A colour of a description: a number (0x00BBGGRR) or one of the named colours; nothing
// for the system colours (the platform's own look applies) and for unknown names.
std::optional<uint32_t> ColourOf(const FormValue& value);

// The font properties of an object (Font.Name, Font.Height or Font.Size, Font.Style,
// Font.Color); unset fields keep the parent's font.
ControlFont FontOf(const FormObject& object);

// The picture data of a Picture.Data (or Glyph.Data) property: the bytes of the BMP,
// ICO or PNG file inside the stored record, which begins with the picture class's name
// (and for bitmaps a length); empty when no known picture format is found.
std::string PictureBytes(std::string_view stored);

// The design facts of a control, its id and parent set by the caller.
ControlLayout LayoutOf(const FormObject& object, ControlKind kind);

}  // namespace zev
